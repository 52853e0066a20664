// POSIX implementation of the benchmark's process services: fork and exec in
// a process group of the child's own, so that ending a helper also ends
// anything it started, and waitpid polling for bounded waits. A helper also
// dies with the benchmark: hub helpers spin, and one left behind by a killed
// benchmark would keep a core busy for good.
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <time.h>
#include <unistd.h>

#include "os/bench_os.h"

namespace tavo::bench {

struct Child::Impl {
    pid_t pid = -1;
    bool done = false;
    int code = -1;
};

static int decode_status(int st) {
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return -1;
}

Child::Child(const std::string &exe, const std::vector<std::string> &args, const std::string &cwd,
             const std::string &out_path, const std::string &err_path, int cpu)
    : impl_(new Impl) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(exe.c_str()));
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
#ifdef __linux__
        prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
        if (getppid() != parent) _exit(125);  // the benchmark is already gone
#ifdef __linux__
        if (cpu >= 0 && cpu < CPU_SETSIZE) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            sched_setaffinity(0, sizeof(set), &set);
        }
#else
        (void)cpu;
#endif
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in >= 0) dup2(in, 0);
        if (out >= 0) dup2(out, 1);
        if (err >= 0) dup2(err, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    impl_->pid = pid;
    if (pid < 0) impl_->done = true;
}

Child::~Child() {
    if (impl_->pid > 0 && !impl_->done) kill();
}

bool Child::started() const { return impl_->pid > 0; }

bool Child::finished() {
    if (impl_->done) return true;
    int st = 0;
    if (waitpid(impl_->pid, &st, WNOHANG) == impl_->pid) {
        impl_->code = decode_status(st);
        impl_->done = true;
    }
    return impl_->done;
}

bool Child::wait(int timeout_ms) {
    struct timespec step = {0, 1000000};  // 1 ms
    for (int waited = 0;; ++waited) {
        if (finished()) return true;
        if (waited >= timeout_ms) return false;
        nanosleep(&step, nullptr);
    }
}

void Child::kill() {
    if (impl_->pid <= 0 || impl_->done) return;
    ::kill(-impl_->pid, SIGKILL);
    ::kill(impl_->pid, SIGKILL);
    int st = 0;
    waitpid(impl_->pid, &st, 0);
    impl_->code = decode_status(st);
    impl_->done = true;
}

int Child::exit_code() const { return impl_->code; }

uint32_t Child::pid() const { return impl_->pid > 0 ? uint32_t(impl_->pid) : 0; }

std::string program_dir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return ".";
    std::string path(buf, size_t(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string exe_name(const std::string &base) { return base; }

int cpu_count() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 0;
}

const char *os_name() { return "linux"; }

}  // namespace tavo::bench

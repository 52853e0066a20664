// POSIX children: fork and exec in a process group of the child's own, so
// that ending the child also ends anything it started, and waitpid polling
// for bounded waits.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <time.h>
#include <unistd.h>

#include <chrono>

#include "tavo_os/process.h"

// Starts a program with fork and execve, and follows it through a small record of process id,
// ended flag and exit code. The constructor prepares the argument and environment arrays before
// forking. The ended flag is set when the child has been reaped or could not be forked, and
// finished, wait, kill and the destructor consult it so that a reaped process id is not waited for
// or signalled again.
extern char **environ;

namespace tavo::os {

struct Child::Impl {
    pid_t pid = -1;
    bool done = false;
    int code = -1;
};

namespace {

// Folds both ways of ending into one number: exit(3) gives 3, and death by SIGKILL, signal 9,
// gives 128 + 9 = 137.
int decode_status(int st) {
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return -1;
}

}  // namespace

Child::Child(const std::string &exe, const std::vector<std::string> &args, const ChildOptions &opt)
    : impl_(new Impl) {
    std::vector<std::string> envs;
    if (!opt.replace_env) {
        for (char **e = environ; *e; ++e) {
            std::string kv(*e);
            auto eq = kv.find('=');
            // An inherited variable that opt.env also sets is skipped, so the child gets one entry
            // for that name, with the caller's value.
            if (eq != std::string::npos && opt.env.count(kv.substr(0, eq))) continue;
            envs.push_back(kv);
        }
    }
    for (auto &kv : opt.env) envs.push_back(kv.first + "=" + kv.second);
    std::vector<char *> argv, envp;
    argv.push_back(const_cast<char *>(exe.c_str()));
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // Pointers are taken once envs is complete, because a growing vector may move its strings. The
    // arrays are also ready before fork, so the child need not allocate memory, which could hang
    // on a lock held by another thread at the fork.
    for (auto &e : envs) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
#ifdef __linux__
        if (opt.end_with_parent) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The death signal covers a parent that dies after prctl; this check catches one that
            // died between fork and prctl.
            if (getppid() != parent) _exit(125);  // the parent is already gone
        }
        if (opt.cpu >= 0 && opt.cpu < CPU_SETSIZE) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(opt.cpu, &set);
            sched_setaffinity(0, sizeof(set), &set);
        }
#else
        (void)parent;
#endif
        int in = open("/dev/null", O_RDONLY);
        // The output files are opened before chdir, so relative paths count from the caller's
        // directory, whereas a relative exe is resolved after it, from opt.cwd.
        int out = open(opt.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(opt.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in >= 0) dup2(in, 0);
        if (out >= 0) dup2(out, 1);
        if (err >= 0) dup2(err, 2);
        if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(126);
        execve(exe.c_str(), argv.data(), envp.data());
        // Reached when execve fails. The fork has succeeded by then, so started() is true and the
        // failure shows as exit code 127.
        _exit(127);
    }
    impl_->pid = pid;
    // A failed fork counts as ended, so finished() and wait() return true at once and the exit
    // code stays -1.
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

// Polls about once a millisecond. The child is checked before the clock, so a timeout of 0 still
// makes one check.
bool Child::wait(int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    struct timespec step = {0, 1000000};  // 1 ms
    for (;;) {
        if (finished()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        nanosleep(&step, nullptr);
    }
}

void Child::kill() {
    if (impl_->pid <= 0 || impl_->done) return;
    // The group first, then the child itself in case it left it; the child
    // is not reaped yet, so its id still names it.
    ::kill(-impl_->pid, SIGKILL);
    ::kill(impl_->pid, SIGKILL);
    int st = 0;
    waitpid(impl_->pid, &st, 0);
    impl_->code = decode_status(st);
    impl_->done = true;
}

int Child::exit_code() const { return impl_->code; }

uint32_t Child::pid() const { return impl_->pid > 0 ? uint32_t(impl_->pid) : 0; }

}  // namespace tavo::os

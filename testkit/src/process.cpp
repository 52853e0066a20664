// Child processes for multi-process tests: POSIX fork/exec in a process group
// of its own, or CreateProcess on Windows; output goes to files so a test can
// read what the child printed so far.
#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tavo_testkit/testkit.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
extern char **environ;
#endif

namespace fs = std::filesystem;

namespace tavo::testkit {

static std::string temp_output_path(const char *tag) {
    static std::atomic<int> seq{0};
    std::ostringstream ss;
#ifdef _WIN32
    ss << "tavo-proc-" << GetCurrentProcessId();
#else
    ss << "tavo-proc-" << getpid();
#endif
    ss << "-" << seq++ << "." << tag;
    return (fs::temp_directory_path() / ss.str()).generic_string();
}

#ifdef _WIN32

struct Process::Impl {
    PROCESS_INFORMATION pi{};
    bool ok = false;
    bool done = false;
    int code = -1;
};

static std::string quote_arg(const std::string &a) {
    if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
    std::string r = "\"";
    size_t bs = 0;
    for (char c : a) {
        if (c == '\\') {
            ++bs;
        } else if (c == '"') {
            r.append(bs * 2 + 1, '\\');
            r += '"';
            bs = 0;
        } else {
            r.append(bs, '\\');
            r += c;
            bs = 0;
        }
    }
    r.append(bs * 2, '\\');
    r += '"';
    return r;
}

Process::Process(const std::string &exe, const std::vector<std::string> &args)
    : Process(exe, args, Options{}) {}

Process::Process(const std::string &exe, const std::vector<std::string> &args, const Options &opt)
    : impl_(new Impl) {
    out_path_ = temp_output_path("out");
    err_path_ = temp_output_path("err");
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE hout = CreateFileA(out_path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE herr = CreateFileA(err_path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE hin = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_EXISTING, 0, nullptr);
    std::string cmd = quote_arg(exe);
    for (auto &a : args) cmd += " " + quote_arg(a);
    std::vector<char> cmdline(cmd.begin(), cmd.end());
    cmdline.push_back(0);

    std::string envblock;
    if (!opt.env.empty() || opt.replace_env) {
        std::map<std::string, std::string> vars;
        if (!opt.replace_env) {
            // The narrow block; the header maps the plain name to the wide
            // one under UNICODE.
#undef GetEnvironmentStrings
            LPCH cur = GetEnvironmentStrings();
            for (LPCH p = cur; *p; p += strlen(p) + 1) {
                std::string kv(p);
                auto eq = kv.find('=', 1);
                if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
            }
            FreeEnvironmentStringsA(cur);
        }
        for (auto &kv : opt.env) vars[kv.first] = kv.second;
        for (auto &kv : vars) {
            envblock += kv.first + "=" + kv.second;
            envblock.push_back('\0');
        }
        envblock.push_back('\0');
    }
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = hout;
    si.hStdError = herr;
    si.hStdInput = hin;
    impl_->ok = CreateProcessA(exe.c_str(), cmdline.data(), nullptr, nullptr, TRUE, 0,
                               envblock.empty() ? nullptr : envblock.data(),
                               opt.cwd.empty() ? nullptr : opt.cwd.c_str(), &si, &impl_->pi);
    CloseHandle(hout);
    CloseHandle(herr);
    CloseHandle(hin);
    if (!impl_->ok) impl_->done = true;
}

Process::~Process() {
    if (impl_->ok) {
        if (!impl_->done) kill();
        CloseHandle(impl_->pi.hProcess);
        CloseHandle(impl_->pi.hThread);
    }
    std::error_code ec;
    fs::remove(out_path_, ec);
    fs::remove(err_path_, ec);
}

bool Process::started() const { return impl_->ok; }

bool Process::running() {
    if (impl_->done) return false;
    if (WaitForSingleObject(impl_->pi.hProcess, 0) == WAIT_OBJECT_0) {
        DWORD c = 0;
        GetExitCodeProcess(impl_->pi.hProcess, &c);
        impl_->code = int(c);
        impl_->done = true;
        return false;
    }
    return true;
}

ProcessResult Process::wait(int timeout_ms) {
    ProcessResult r;
    if (impl_->ok && !impl_->done) {
        if (WaitForSingleObject(impl_->pi.hProcess, DWORD(timeout_ms)) != WAIT_OBJECT_0) {
            r.timed_out = true;
            kill();
        } else {
            DWORD c = 0;
            GetExitCodeProcess(impl_->pi.hProcess, &c);
            impl_->code = int(c);
            impl_->done = true;
        }
    }
    r.exit_code = impl_->code;
    r.out = out_so_far();
    r.err = err_so_far();
    return r;
}

void Process::kill() {
    if (impl_->ok && !impl_->done) {
        TerminateProcess(impl_->pi.hProcess, 137);
        WaitForSingleObject(impl_->pi.hProcess, 5000);
        impl_->done = true;
        impl_->code = 137;
    }
}

uint32_t Process::pid() const { return impl_->ok ? uint32_t(impl_->pi.dwProcessId) : 0; }

#else  // POSIX

struct Process::Impl {
    pid_t pid = -1;
    bool done = false;
    int code = -1;
};

Process::Process(const std::string &exe, const std::vector<std::string> &args)
    : Process(exe, args, Options{}) {}

Process::Process(const std::string &exe, const std::vector<std::string> &args, const Options &opt)
    : impl_(new Impl) {
    out_path_ = temp_output_path("out");
    err_path_ = temp_output_path("err");
    std::vector<std::string> envs;
    if (!opt.replace_env) {
        for (char **e = environ; *e; ++e) {
            std::string kv(*e);
            auto eq = kv.find('=');
            if (eq != std::string::npos && opt.env.count(kv.substr(0, eq))) continue;
            envs.push_back(kv);
        }
    }
    for (auto &kv : opt.env) envs.push_back(kv.first + "=" + kv.second);
    std::vector<char *> argv, envp;
    argv.push_back(const_cast<char *>(exe.c_str()));
    for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (auto &e : envs) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(126);
        execve(exe.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    impl_->pid = pid;
    if (pid < 0) impl_->done = true;
}

Process::~Process() {
    if (impl_->pid > 0 && !impl_->done) kill();
    std::error_code ec;
    fs::remove(out_path_, ec);
    fs::remove(err_path_, ec);
}

bool Process::started() const { return impl_->pid > 0; }

static int decode_status(int st) {
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return -1;
}

bool Process::running() {
    if (impl_->done) return false;
    int st = 0;
    pid_t r = waitpid(impl_->pid, &st, WNOHANG);
    if (r == impl_->pid) {
        impl_->code = decode_status(st);
        impl_->done = true;
        return false;
    }
    return true;
}

ProcessResult Process::wait(int timeout_ms) {
    ProcessResult r;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (running()) {
        if (std::chrono::steady_clock::now() >= end) {
            r.timed_out = true;
            kill();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    r.exit_code = impl_->code;
    r.out = out_so_far();
    r.err = err_so_far();
    return r;
}

void Process::kill() {
    if (impl_->pid > 0 && !impl_->done) {
        ::kill(-impl_->pid, SIGKILL);
        ::kill(impl_->pid, SIGKILL);
        int st = 0;
        waitpid(impl_->pid, &st, 0);
        impl_->done = true;
        impl_->code = decode_status(st);
    }
}

uint32_t Process::pid() const { return impl_->pid > 0 ? uint32_t(impl_->pid) : 0; }

#endif

bool process_running(uint32_t pid) {
    if (pid == 0) return false;
#ifdef _WIN32
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!h) return false;
    bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
#else
    if (::kill(pid_t(pid), 0) != 0) return false;
    // A zombie is no longer running; only its parent's wait is missing.
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'Z';
#endif
}

std::string Process::out_so_far() const { return read_file(out_path_); }
std::string Process::err_so_far() const { return read_file(err_path_); }

bool Process::wait_for_output(const std::string &text, int timeout_ms) const {
    return wait_until([&] { return out_so_far().find(text) != std::string::npos; }, timeout_ms);
}

}  // namespace tavo::testkit

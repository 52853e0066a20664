// Windows implementation of the benchmark's process services: CreateProcess
// with inherited file handles for the output, a job object so that ending a
// helper also ends anything it started, and WaitForSingleObject for bounded
// waits. The job is killed when its last handle closes, so a helper also
// dies with the benchmark: hub helpers spin, and one left behind by a killed
// benchmark would keep a core busy for good.
#include "os/bench_os.h"

#include <windows.h>

namespace tavo::bench {

// Runs one child per Child object and keeps its handles and outcome in Impl, which the other
// methods read. The constructor settles ok for good: on success done stays false until wait() or
// kill() sets it along with code, while a failed launch sets done at once, so wait() returns true
// and kill() does nothing without touching an empty process handle. Until an outcome is recorded,
// code stays -1.
struct Child::Impl {
    PROCESS_INFORMATION pi{};
    HANDLE job = nullptr;
    bool ok = false;
    bool done = false;
    int code = -1;
};

// Quotes one argument so that the usual Windows argv parsing gives it back unchanged. Backslashes
// count as escapes only in front of a quote, so a run is held back until the next character is
// known: a\"b becomes "a\\\"b", with 2 * 1 + 1 backslashes. An empty argument becomes "" and so
// keeps its place.
static std::string quote_arg(const std::string &a) {
    if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
    std::string r = "\"";
    size_t backslashes = 0;
    for (char c : a) {
        if (c == '\\') {
            ++backslashes;
        } else if (c == '"') {
            r.append(backslashes * 2 + 1, '\\');
            r += '"';
            backslashes = 0;
        } else {
            r.append(backslashes, '\\');
            r += c;
            backslashes = 0;
        }
    }
    // A trailing run is doubled, or its last backslash would escape the closing quote.
    r.append(backslashes * 2, '\\');
    r += '"';
    return r;
}

Child::Child(const std::string &exe, const std::vector<std::string> &args, const std::string &cwd,
             const std::string &out_path, const std::string &err_path, int cpu)
    : impl_(new Impl) {
    // TRUE makes the handles inheritable, which the child needs to use them as its standard
    // streams.
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE out = CreateFileA(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE err = CreateFileA(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                            OPEN_EXISTING, 0, nullptr);
    std::string cmd = quote_arg(exe);
    for (const auto &a : args) cmd += " " + quote_arg(a);
    // CreateProcessA takes a non-const, zero-terminated buffer, hence the copy.
    std::vector<char> cmdline(cmd.begin(), cmd.end());
    cmdline.push_back(0);
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = err;
    si.hStdInput = in;
    impl_->job = CreateJobObjectA(nullptr, nullptr);
    if (impl_->job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(impl_->job, JobObjectExtendedLimitInformation, &limits,
                                sizeof(limits));
    }
    // Started suspended, the child can't run or start anything before it is in the job and bound
    // to its processor.
    impl_->ok =
        CreateProcessA(exe.c_str(), cmdline.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                       nullptr, cwd.empty() ? nullptr : cwd.c_str(), &si, &impl_->pi) != 0;
    if (impl_->ok) {
        if (impl_->job) AssignProcessToJobObject(impl_->job, impl_->pi.hProcess);
        // The bound keeps the shift within the mask's width; cpu 3 gives mask 8.
        if (cpu >= 0 && cpu < int(8 * sizeof(DWORD_PTR)))
            SetProcessAffinityMask(impl_->pi.hProcess, DWORD_PTR(1) << cpu);
        ResumeThread(impl_->pi.hThread);
    } else {
        impl_->done = true;
    }
    // The child holds its own inherited copies, so these can go whether or not it started.
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
}

Child::~Child() {
    if (impl_->ok) {
        if (!impl_->done) kill();
        CloseHandle(impl_->pi.hProcess);
        CloseHandle(impl_->pi.hThread);
    }
    // Closing the job also ends descendants that outlived a child which finished by itself.
    if (impl_->job) CloseHandle(impl_->job);
}

bool Child::started() const { return impl_->ok; }

bool Child::finished() { return wait(0); }

bool Child::wait(int timeout_ms) {
    if (impl_->done) return true;
    if (WaitForSingleObject(impl_->pi.hProcess, DWORD(timeout_ms)) != WAIT_OBJECT_0) return false;
    DWORD c = 0;
    GetExitCodeProcess(impl_->pi.hProcess, &c);
    impl_->code = int(c);
    impl_->done = true;
    return true;
}

void Child::kill() {
    if (!impl_->ok || impl_->done) return;
    // 137 equals 128 + 9, the code the POSIX side reports after SIGKILL.
    if (impl_->job) TerminateJobObject(impl_->job, 137);
    TerminateProcess(impl_->pi.hProcess, 137);
    WaitForSingleObject(impl_->pi.hProcess, 5000);
    impl_->code = 137;
    impl_->done = true;
}

int Child::exit_code() const { return impl_->code; }

uint32_t Child::pid() const { return impl_->ok ? uint32_t(impl_->pi.dwProcessId) : 0; }

std::string program_dir() {
    char buf[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(nullptr, buf, DWORD(sizeof(buf)));
    // A result that fills the buffer means the path was cut off.
    if (n == 0 || n >= sizeof(buf)) return ".";
    std::string path(buf, n);
    size_t sep = path.find_last_of("\\/");
    return sep == std::string::npos ? "." : path.substr(0, sep);
}

std::string exe_name(const std::string &base) { return base + ".exe"; }

int cpu_count() {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return int(si.dwNumberOfProcessors);
}

const char *os_name() { return "windows"; }

}  // namespace tavo::bench

// Windows children: CreateProcessA with inherited file handles for the
// output and WaitForSingleObject for bounded waits. A child that is to end
// with its parent is created suspended and put into a job object whose
// processes die when its last handle closes, and only then resumed, so
// nothing it starts can escape the job; kill() then ends the whole job.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "job.h"
#include "tavo_os/process.h"

namespace tavo::os {

struct Child::Impl {
    PROCESS_INFORMATION pi{};
    HANDLE job = nullptr;
    bool ok = false;
    bool done = false;
    int code = -1;
};

namespace {

// One argument as the C runtime's command-line splitting reads it back.
std::string quote_arg(const std::string &a) {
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
    r.append(backslashes * 2, '\\');
    r += '"';
    return r;
}

// The narrow environment block for the child; empty for the caller's own.
std::string environment_block(const ChildOptions &opt) {
    std::string block;
    if (opt.env.empty() && !opt.replace_env) return block;
    std::map<std::string, std::string> vars;
    if (!opt.replace_env) {
        // The narrow block; the header maps the plain name to the wide one
        // under UNICODE.
#undef GetEnvironmentStrings
        LPCH cur = GetEnvironmentStrings();
        for (LPCH p = cur; *p; p += std::strlen(p) + 1) {
            std::string kv(p);
            auto eq = kv.find('=', 1);
            if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        FreeEnvironmentStringsA(cur);
    }
    for (auto &kv : opt.env) vars[kv.first] = kv.second;
    for (auto &kv : vars) {
        block += kv.first + "=" + kv.second;
        block.push_back('\0');
    }
    block.push_back('\0');
    return block;
}

}  // namespace

Child::Child(const std::string &exe, const std::vector<std::string> &args, const ChildOptions &opt)
    : impl_(new Impl) {
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE out =
        CreateFileA(opt.out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE err =
        CreateFileA(opt.err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                            OPEN_EXISTING, 0, nullptr);
    std::string cmd = quote_arg(exe);
    for (const auto &a : args) cmd += " " + quote_arg(a);
    std::vector<char> cmdline(cmd.begin(), cmd.end());
    cmdline.push_back(0);
    std::string envblock = environment_block(opt);
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = err;
    si.hStdInput = in;
    if (opt.end_with_parent) impl_->job = detail::make_kill_on_close_job();
    DWORD flags = impl_->job ? CREATE_SUSPENDED : 0;
    impl_->ok = CreateProcessA(exe.c_str(), cmdline.data(), nullptr, nullptr, TRUE, flags,
                               envblock.empty() ? nullptr : envblock.data(),
                               opt.cwd.empty() ? nullptr : opt.cwd.c_str(), &si, &impl_->pi) != 0;
    if (impl_->ok) {
        if (impl_->job) AssignProcessToJobObject(impl_->job, impl_->pi.hProcess);
        if (opt.cpu >= 0 && opt.cpu < int(8 * sizeof(DWORD_PTR)))
            SetProcessAffinityMask(impl_->pi.hProcess, DWORD_PTR(1) << opt.cpu);
        if (flags & CREATE_SUSPENDED) ResumeThread(impl_->pi.hThread);
    } else {
        // Said here, with the system's reason: the caller sees only that the
        // child never started.
        DWORD error = GetLastError();
        std::fprintf(stderr, "tavo_os: can not start %s (error %lu)\n", exe.c_str(),
                     (unsigned long)error);
        impl_->done = true;
    }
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
    if (impl_->job) TerminateJobObject(impl_->job, 137);
    TerminateProcess(impl_->pi.hProcess, 137);
    WaitForSingleObject(impl_->pi.hProcess, 5000);
    impl_->code = 137;
    impl_->done = true;
}

int Child::exit_code() const { return impl_->code; }

uint32_t Child::pid() const { return impl_->ok ? uint32_t(impl_->pi.dwProcessId) : 0; }

}  // namespace tavo::os

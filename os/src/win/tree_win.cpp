// Windows side of the process trees.
//
// CreateProcessW without an application name searches the application's
// directory and the current directory before the system directory, so a
// "cmd.exe" planted in the host's working directory would run in place of
// the command processor. The command processor is therefore named by its
// full path in the system directory (GetSystemDirectoryW), and the command
// line goes unchanged.
//
// Terminating the command processor alone would leave the program it runs
// (and whatever that starts) behind. Each process is created suspended, put
// into a job object whose processes die when the job is terminated or its
// last handle closed, and only then resumed, so nothing it starts can escape
// the job. Where the system refuses the job (an older Windows inside a job
// of its own), the process runs without one.

#include <windows.h>

#include <cwchar>

#include "job.h"
#include "tavo_os/process.h"

namespace tavo::os {

namespace {

static_assert(sizeof(STARTUPINFOW) == 104, "start-up record of 104 bytes");

constexpr wchar_t kCommandProcessor[] = L"cmd.exe";

// Whether the command line starts with the command processor as its own
// word.
bool names_command_processor(const std::wstring &command_line) {
    const size_t n = std::wcslen(kCommandProcessor);
    return command_line.size() > n && command_line[n] == L' ' &&
           _wcsnicmp(command_line.c_str(), kCommandProcessor, n) == 0;
}

// The full path of the command processor in the system directory; empty
// when the system does not say where that is.
std::wstring command_processor_path() {
    wchar_t dir[MAX_PATH + 1] = {0};
    UINT len = GetSystemDirectoryW(dir, MAX_PATH);
    if (len == 0 || len > MAX_PATH) return std::wstring();
    std::wstring path(dir, len);
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    return path + kCommandProcessor;
}

}  // namespace

namespace detail {

HANDLE make_kill_on_close_job() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

}  // namespace detail

void set_refused_error() { SetLastError(ERROR_ACCESS_DENIED); }

bool start_tree(const std::wstring &command_line, const char *environment, size_t environment_size,
                const char *, ProcessTree *info, StartedTree *started) {
    *info = ProcessTree{};

    std::wstring application;
    if (names_command_processor(command_line)) {
        application = command_processor_path();
        // Never fall back to the search that could find a planted one.
        if (application.empty()) return false;
    }
    // CreateProcessW may write into the command line.
    std::wstring writable = command_line;
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION pi;
    ZeroMemory(&pi, sizeof pi);

    HANDLE job = detail::make_kill_on_close_job();
    DWORD flags = job ? CREATE_SUSPENDED : 0;
    if (!CreateProcessW(application.empty() ? nullptr : application.c_str(), &writable[0], nullptr,
                        nullptr, FALSE, flags, const_cast<char *>(environment), nullptr, &startup,
                        &pi)) {
        DWORD error = GetLastError();
        if (job) CloseHandle(job);
        SetLastError(error);
        return false;
    }
    if (job && !AssignProcessToJobObject(job, pi.hProcess)) {
        CloseHandle(job);
        job = nullptr;
    }
    if (flags & CREATE_SUSPENDED) ResumeThread(pi.hThread);

    info->process = pi.hProcess;
    info->thread = pi.hThread;
    info->process_id = pi.dwProcessId;
    info->thread_id = pi.dwThreadId;
    info->tree = job;
    if (started) {
        started->program_named = !application.empty();
        started->program = application;
        started->command_line = command_line;
        started->own_environment = environment != nullptr;
        started->environment =
            environment ? std::string(environment, environment_size) : std::string();
    }
    return true;
}

void wait_tree(ProcessTree *info) {
    if (!info->process) return;
    WaitForSingleObject(HANDLE(info->process), INFINITE);
    info->ended = true;
}

void end_tree(ProcessTree *info, uint32_t exit_code) {
    if (info->Empty()) return;
    if (info->process) TerminateProcess(HANDLE(info->process), exit_code);
    if (info->tree) TerminateJobObject(HANDLE(info->tree), exit_code);
    info->ended = true;
}

void close_tree(ProcessTree *info) {
    if (info->Empty()) return;
    if (info->process) CloseHandle(HANDLE(info->process));
    if (info->thread) CloseHandle(HANDLE(info->thread));
    // The job's last handle: whatever the process left running ends here.
    if (info->tree) CloseHandle(HANDLE(info->tree));
    *info = ProcessTree{};
}

}  // namespace tavo::os

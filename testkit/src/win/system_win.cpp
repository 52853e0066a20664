// The Windows side of what differs between the systems the suites run on.
#include <windows.h>

#include <cstdlib>

#include "tavo_testkit/testkit.h"

namespace tavo::testkit {

bool on_windows() { return true; }

void set_env(const std::string &name, const std::string &value) {
    // Unlike setenv, an empty value removes the variable here.
    _putenv_s(name.c_str(), value.c_str());
}

const char *library_search_variable() { return "PATH"; }

char path_list_separator() { return ';'; }

namespace {
double cpu_ms_of(HANDLE process) {
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(process, &created, &ended, &kernel, &user)) return -1;
    auto ms = [](const FILETIME &f) {
        // FILETIME counts units of 100 ns, 10000 to a millisecond: a low part of 156250 is 15.625
        // ms. The high part is widened before the shift, which would be undefined on 32 bits.
        return double((uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}
}  // namespace

double process_cpu_ms() { return cpu_ms_of(GetCurrentProcess()); }

double process_cpu_ms(uint32_t pid) {
    // The limited query right is enough for GetProcessTimes and is granted for more processes than
    // the full one.
    HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (p == nullptr) return -1;
    double ms = cpu_ms_of(p);
    CloseHandle(p);
    return ms;
}

int open_descriptor_count() {
    // A running process always holds handles; wine answers 0 all the same.
    DWORD n = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &n) && n > 0 ? int(n) : -1;
}

bool has_signals() { return false; }

bool send_signal(uint32_t, Signal) { return false; }

int exit_code_of(Signal) { return -1; }

bool process_stopped(uint32_t) { return false; }

bool interrupt_self() {
    // AllocConsole fails while a console is attached, so the old one is let go first. Group 0
    // addresses every process on the console, here just this one. The handler runs on another
    // thread, so it may not have finished on return.
    FreeConsole();
    return AllocConsole() && GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
}

bool has_resource_limits() { return false; }

bool limit_this_process(bool, uint64_t) { return false; }

UnreadableFile::UnreadableFile(const std::string &path) {
    // Held without sharing: every other open of it is refused.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // A failed open gives INVALID_HANDLE_VALUE, which is not null; storing null instead lets the
    // destructor test held_ alone.
    made_ = h != INVALID_HANDLE_VALUE;
    held_ = made_ ? h : nullptr;
}

UnreadableFile::~UnreadableFile() {
    if (held_) CloseHandle(HANDLE(held_));
}

}  // namespace tavo::testkit

// Windows side of the platform library: LoadLibraryExW for shared
// libraries, GetModuleFileNameW for the program's own place.
//
// A library is always named by its full path: a bare name is joined to the
// program's directory and a relative path made absolute, and the working
// directory is taken out of the search order, so no library planted there
// or on PATH can stand in for the one meant. LOAD_WITH_ALTERED_SEARCH_PATH
// makes the library's own dependencies resolve from its directory. The
// system's error box for a library that cannot be mapped is switched off for
// the call: a loader run from a script must fail with a message, not wait
// for a click.
#include <windows.h>

#include <vector>

#include "tavo_os/os.h"

namespace tavo::os {

namespace {

std::string last_error_text(DWORD code) {
    char *msg = nullptr;
    DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char *>(&msg), 0, nullptr);
    std::string text = n && msg ? std::string(msg, n) : std::string();
    if (msg) LocalFree(msg);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty()) text = "system error";
    return text + " (error " + std::to_string(code) + ")";
}

std::wstring full_path_of(const std::wstring &path) {
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
    full.resize(n);
    return full;
}

}  // namespace

Library *library_open(const std::string &path, std::string &error) {
    std::wstring wpath = widen(path);
    for (auto &c : wpath)
        if (c == L'/') c = L'\\';
    if (wpath.empty()) {
        error = "not a path";
        return nullptr;
    }
    if (wpath.find(L'\\') == std::wstring::npos && wpath.find(L':') == std::wstring::npos) {
        std::string dir = executable_dir();
        wpath = widen(dir.empty() ? "." : dir) + L"\\" + wpath;
    }
    wpath = full_path_of(wpath);
    SetDllDirectoryW(L"");
    UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExW(wpath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    DWORD code = module ? 0 : GetLastError();
    SetErrorMode(previous);
    if (!module) {
        error = last_error_text(code);
        return nullptr;
    }
    return reinterpret_cast<Library *>(module);
}

void *library_symbol(Library *library, const char *name, std::string *error) {
    if (!library) {
        if (error) *error = "no library";
        return nullptr;
    }
    FARPROC p = GetProcAddress(reinterpret_cast<HMODULE>(library), name);
    if (!p && error) *error = last_error_text(GetLastError());
    return reinterpret_cast<void *>(p);
}

void library_close(Library *library) {
    if (library) FreeLibrary(reinterpret_cast<HMODULE>(library));
}

const void *module_of(const void *address) {
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(address), &module);
    return module;
}

void keep_module_loaded(const void *address) {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(address), &module);
}

std::string native_path(const std::string &windows_path) { return windows_path; }

std::string executable_dir() {
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
        if (n == 0) return std::string();
        if (n < buf.size()) {
            std::wstring path(buf.data(), n);
            size_t sep = path.find_last_of(L"\\/");
            if (sep == std::wstring::npos) return std::string();
            return narrow(path.substr(0, sep));
        }
        buf.resize(buf.size() * 2);
    }
}

std::string join_path(const std::string &dir, const std::string &name) {
    bool has_sep = !dir.empty() && (dir.back() == '\\' || dir.back() == '/');
    return dir + (has_sep ? "" : "\\") + name;
}

std::string executable_file_name(const std::string &base) { return base + ".exe"; }

std::string library_file_name(const std::string &base) { return base + ".dll"; }

uint32_t current_process_id() { return uint32_t(GetCurrentProcessId()); }

bool process_running(uint32_t pid) {
    if (pid == 0) return false;
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!h) return false;
    bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
}

void sleep_ms(uint32_t milliseconds) { Sleep(milliseconds); }

void stdout_line_buffered() {}

int cpu_count() {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return int(si.dwNumberOfProcessors);
}

const char *system_name() { return "windows"; }

}  // namespace tavo::os

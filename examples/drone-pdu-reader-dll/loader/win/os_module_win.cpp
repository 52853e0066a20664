// quilletrun's OS seam on Windows: GetModuleFileNameW for the program's own
// path and LoadLibraryExW with a full path. LOAD_WITH_ALTERED_SEARCH_PATH
// makes the library's own dependencies resolve from its directory, and the
// working directory is taken out of the search order first, so no library
// planted there or on PATH can stand in for the reader.
#include <windows.h>

#include <vector>

#include "os_module.h"

namespace quilletrun {

namespace {

std::wstring widen(const std::string &s) {
    if (s.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), &w[0], n);
    return w;
}

std::string narrow(const std::wstring &w) {
    if (w.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

std::string last_error_text(DWORD code) {
    char *msg = nullptr;
    DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char *>(&msg), 0, nullptr);
    std::string text = n && msg ? std::string(msg, n) : std::string();
    if (msg) LocalFree(msg);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return "error " + std::to_string(code) + (text.empty() ? "" : " (" + text + ")");
}

}  // namespace

std::string os_executable_dir() {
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

std::string os_reader_library_path(const std::string &dir) {
    bool has_sep = !dir.empty() && (dir.back() == '\\' || dir.back() == '/');
    return dir + (has_sep ? "" : "\\") + "quillet.dll";
}

OsModule *os_module_load(const std::string &path, std::string &error) {
    std::wstring wpath = widen(path);
    if (wpath.empty()) {
        error = "not a path";
        return nullptr;
    }
    SetDllDirectoryW(L"");
    HMODULE h = LoadLibraryExW(wpath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!h) {
        error = last_error_text(GetLastError());
        return nullptr;
    }
    return reinterpret_cast<OsModule *>(h);
}

void *os_module_symbol(OsModule *module, const char *name, std::string &error) {
    FARPROC p = GetProcAddress(reinterpret_cast<HMODULE>(module), name);
    if (!p) error = last_error_text(GetLastError());
    return reinterpret_cast<void *>(p);
}

}  // namespace quilletrun

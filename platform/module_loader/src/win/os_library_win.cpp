// Windows mapping of shared libraries through LoadLibraryA.
//
// The system's error dialog for a library that cannot be mapped is switched
// off for the call: a loader run from a script must fail with a message, not
// wait for a click.
#include <windows.h>

#include "tavo_platform/os_library.h"

namespace tavo::platform {

namespace {

std::string last_error_text(DWORD code) {
    char buf[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, buf, sizeof(buf), nullptr);
    std::string text(buf, n);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty()) text = "system error";
    return text + " (error " + std::to_string(code) + ")";
}

}  // namespace

OsLibrary *os_library_open(const std::string &path, std::string &error) {
    // LoadLibraryA wants backslashes in a path.
    std::string native = path;
    for (auto &c : native)
        if (c == '/') c = '\\';
    UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(native.c_str());
    DWORD code = module ? 0 : GetLastError();
    SetErrorMode(previous);
    if (!module) {
        error = last_error_text(code);
        return nullptr;
    }
    return reinterpret_cast<OsLibrary *>(module);
}

void *os_library_symbol(OsLibrary *library, const char *name) {
    if (!library) return nullptr;
    return reinterpret_cast<void *>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}

void os_library_close(OsLibrary *library) {
    if (library) FreeLibrary(reinterpret_cast<HMODULE>(library));
}

}  // namespace tavo::platform

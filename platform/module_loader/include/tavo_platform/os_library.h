// The operating-system services a module loader needs: map a shared library
// by path, find an export by name, unmap it again. One implementation per
// system lives under src/posix and src/win; nothing else includes the
// system headers.
#pragma once

#include <string>

namespace tavo::platform {

// A mapped library; opaque to callers.
struct OsLibrary;

// Maps the library at path. On failure returns null and sets error to a
// one-line reason.
OsLibrary *os_library_open(const std::string &path, std::string &error);

// Address of the export name, or null when the library has none.
void *os_library_symbol(OsLibrary *library, const char *name);

// Unmaps the library; null is ignored.
void os_library_close(OsLibrary *library);

}  // namespace tavo::platform

// POSIX mapping of shared libraries through dlopen.
//
// Libraries are bound at once (RTLD_NOW) so that a module with a missing
// dependency fails when it is opened, not at its first call, and locally
// (RTLD_LOCAL) so that two modules with equal symbol names never resolve to
// each other's records.
#include <dlfcn.h>

#include "tavo_platform/os_library.h"

namespace tavo::platform {

OsLibrary *os_library_open(const std::string &path, std::string &error) {
    // A bare file name would make dlopen search the library path instead of
    // the working directory the caller means.
    const std::string target = path.find('/') == std::string::npos ? "./" + path : path;
    dlerror();
    void *handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = dlerror();
        error = reason ? reason : "dlopen failed";
        return nullptr;
    }
    return static_cast<OsLibrary *>(handle);
}

void *os_library_symbol(OsLibrary *library, const char *name) {
    if (!library) return nullptr;
    return dlsym(static_cast<void *>(library), name);
}

void os_library_close(OsLibrary *library) {
    if (library) dlclose(static_cast<void *>(library));
}

}  // namespace tavo::platform

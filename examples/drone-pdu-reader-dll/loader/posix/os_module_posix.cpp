// quilletrun's OS seam on Linux: /proc/self/exe for the program's own path
// and dlopen with a path that contains a slash, which the dynamic loader
// takes as it is instead of searching LD_LIBRARY_PATH or the working
// directory.
#include <dlfcn.h>
#include <unistd.h>

#include <vector>

#include "os_module.h"

namespace quilletrun {

std::string os_executable_dir() {
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return std::string();
        if (size_t(n) < buf.size()) {
            std::string path(buf.data(), size_t(n));
            size_t slash = path.rfind('/');
            if (slash == std::string::npos) return std::string();
            return slash == 0 ? std::string("/") : path.substr(0, slash);
        }
        buf.resize(buf.size() * 2);
    }
}

std::string os_reader_library_path(const std::string &dir) {
    return dir + (dir.size() > 0 && dir.back() == '/' ? "" : "/") + "libquillet.so";
}

OsModule *os_module_load(const std::string &path, std::string &error) {
    if (path.find('/') == std::string::npos) {
        error = "not a path";
        return nullptr;
    }
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char *e = dlerror();
        error = e ? e : "dlopen failed";
        return nullptr;
    }
    return static_cast<OsModule *>(h);
}

void *os_module_symbol(OsModule *module, const char *name, std::string &error) {
    dlerror();
    void *p = dlsym(static_cast<void *>(module), name);
    if (!p) {
        const char *e = dlerror();
        error = e ? e : "the export is null";
    }
    return p;
}

}  // namespace quilletrun

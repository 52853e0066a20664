// POSIX side of the platform library: dlopen for shared libraries,
// /proc/self/exe for the program's own place.
//
// dlopen takes a name with a slash in it as the path it is and searches the
// library path for any other, so a bare name is joined to the program's
// directory first. Libraries are bound at once (RTLD_NOW) and locally
// (RTLD_LOCAL), so two modules with equal symbol names never resolve to
// each other's records.
#include <dlfcn.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "tavo_os/os.h"

namespace tavo::os {

Library *library_open(const std::string &path, std::string &error) {
    std::string target = path;
    if (path.find('/') == std::string::npos) {
        std::string dir = executable_dir();
        target = (dir.empty() ? "." : dir) + "/" + path;
    }
    dlerror();
    void *handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = dlerror();
        error = reason ? reason : "dlopen failed";
        return nullptr;
    }
    return static_cast<Library *>(handle);
}

void *library_symbol(Library *library, const char *name, std::string *error) {
    if (!library) {
        if (error) *error = "no library";
        return nullptr;
    }
    dlerror();
    void *p = dlsym(static_cast<void *>(library), name);
    if (!p && error) {
        const char *reason = dlerror();
        *error = reason ? reason : "the export is null";
    }
    return p;
}

void library_close(Library *library) {
    if (library) dlclose(static_cast<void *>(library));
}

const void *module_of(const void *address) {
    Dl_info info{};
    if (dladdr(address, &info) && info.dli_fbase) return info.dli_fbase;
    return address;
}

void keep_module_loaded(const void *address) {
    // Opening the module again with RTLD_NODELETE marks it never to be
    // unmapped; the handle's reference is kept on purpose.
    Dl_info info{};
    if (dladdr(address, &info) && info.dli_fname)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

std::string native_path(const std::string &windows_path) {
    std::string path = windows_path;
    for (char &c : path)
        if (c == '\\') c = '/';
    return path;
}

std::string executable_dir() {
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

std::string join_path(const std::string &dir, const std::string &name) {
    return dir + (!dir.empty() && dir.back() == '/' ? "" : "/") + name;
}

std::string executable_file_name(const std::string &base) { return base; }

std::string library_file_name(const std::string &base) { return "lib" + base + ".so"; }

uint32_t current_process_id() { return uint32_t(getpid()); }

bool process_running(uint32_t pid) {
    if (pid == 0) return false;
    if (::kill(pid_t(pid), 0) != 0) return false;
    // A zombie is no longer running; only its parent's wait is missing.
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'Z';
}

void sleep_ms(uint32_t milliseconds) {
    timespec left{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void stdout_line_buffered() { std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ); }

int cpu_count() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 0;
}

const char *system_name() { return "linux"; }

}  // namespace tavo::os

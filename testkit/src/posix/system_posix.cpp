// The POSIX side of what differs between the systems the suites run on.
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>

#include "tavo_testkit/testkit.h"

namespace tavo::testkit {

bool on_windows() { return false; }

void set_env(const std::string &name, const std::string &value) {
    setenv(name.c_str(), value.c_str(), 1);
}

const char *library_search_variable() { return "LD_LIBRARY_PATH"; }

char path_list_separator() { return ':'; }

double process_cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

int open_descriptor_count() {
    std::error_code ec;
    int n = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
         it.increment(ec))
        ++n;
    // Less the descriptor that the listing itself holds.
    return ec ? -1 : n - 1;
}

namespace {
int number_of(Signal signal) {
    switch (signal) {
        case Signal::Pause:
            return SIGSTOP;
        case Signal::Resume:
            return SIGCONT;
        case Signal::Terminate:
            return SIGTERM;
        case Signal::Kill:
            return SIGKILL;
    }
    return SIGKILL;
}
}  // namespace

bool has_signals() { return true; }

bool send_signal(uint32_t pid, Signal signal) { return ::kill(pid_t(pid), number_of(signal)) == 0; }

int exit_code_of(Signal signal) { return 128 + number_of(signal); }

bool has_resource_limits() { return true; }

bool limit_this_process(bool file_size, uint64_t bytes) {
    struct rlimit lim = {rlim_t(bytes), rlim_t(bytes)};
    // An oversized write gets EFBIG instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    return setrlimit(file_size ? RLIMIT_FSIZE : RLIMIT_AS, &lim) == 0;
}

UnreadableFile::UnreadableFile(const std::string &path) {
    // Opens, but its first read fails (with EIO).
    std::error_code ec;
    std::filesystem::create_symlink("/proc/self/mem", path, ec);
    made_ = !ec;
}

UnreadableFile::~UnreadableFile() {}

}  // namespace tavo::testkit

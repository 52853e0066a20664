// The POSIX side of what differs between the systems the suites run on.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tavo_testkit/testkit.h"

namespace tavo::testkit {

bool on_windows() { return false; }

void set_env(const std::string &name, const std::string &value) {
    // The final 1 makes setenv replace a value that is already set.
    setenv(name.c_str(), value.c_str(), 1);
}

const char *library_search_variable() { return "LD_LIBRARY_PATH"; }

char path_list_separator() { return ':'; }

double process_cpu_ms() {
    rusage u{};
    // RUSAGE_SELF covers all threads of this process but not its children; user and system time
    // are added.
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

double process_cpu_ms(uint32_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may itself hold spaces or ')', so fields are counted from the last
    // ')': in "7 (a) b) S 1" the state is S.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    // Fields 14 and 15, counted from the state (3) after the name.
    const char *p = stat.c_str() + close + 2;
    long long ticks = 0;
    // The state letter parses as 0 and is not added; only fields 14 and 15, user and system time,
    // count. With 100 ticks per second, 20 + 10 ticks give 300 ms.
    for (int field = 3; field <= 15 && *p; ++field) {
        char *end = nullptr;
        long long v = std::strtoll(p, &end, 10);
        if (field >= 14) ticks += v;
        const char *space = std::strchr(p, ' ');
        if (space == nullptr) return -1;
        p = space + 1;
    }
    return double(ticks) * 1000.0 / double(sysconf(_SC_CLK_TCK));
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
        case Signal::TerminalStop:
            return SIGTSTP;
    }
    return SIGKILL;
}
}  // namespace

bool has_signals() { return true; }

// The pid must name one process: kill() takes 0 as the caller's whole process group.
bool send_signal(uint32_t pid, Signal signal) { return ::kill(pid_t(pid), number_of(signal)) == 0; }

// Follows the shell convention: SIGKILL is 9, which gives 137, and SIGTERM is 15, which gives 143.
int exit_code_of(Signal signal) { return 128 + number_of(signal); }

// raise() returns only after a handler has run, so a caller can check its effect at once.
bool interrupt_self() { return raise(SIGINT) == 0; }

bool process_stopped(uint32_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    // The state letter stands two places after the name's ')'; T is a stop by signal, t a stop by
    // a tracer.
    return close != std::string::npos && close + 2 < stat.size() &&
           (stat[close + 2] == 'T' || stat[close + 2] == 't');
}

bool has_resource_limits() { return true; }

bool limit_this_process(bool file_size, uint64_t bytes) {
    // The hard limit is lowered along with the soft one, so an unprivileged process cannot raise
    // it again.
    struct rlimit lim = {rlim_t(bytes), rlim_t(bytes)};
    // An oversized write gets EFBIG instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    return setrlimit(file_size ? RLIMIT_FSIZE : RLIMIT_AS, &lim) == 0;
}

UnreadableFile::UnreadableFile(const std::string &path) {
    // Opens, but its first read fails (with EIO).
    std::error_code ec;
    // Fails when path already exists, which leaves made_ false.
    std::filesystem::create_symlink("/proc/self/mem", path, ec);
    made_ = !ec;
}

UnreadableFile::~UnreadableFile() {}

}  // namespace tavo::testkit

// POSIX implementation of the core's operating-system seam.
//
// Files are opened O_RDWR | O_CLOEXEC so no child program inherits a lock or
// a mapping. Mappings are MAP_SHARED, so every process that maps a segment
// file sees the others' stores at once, as with a Windows file mapping.
//
// Locks. The semaphore file lock must behave like LockFileEx: it belongs to
// the handle, so two handles exclude each other even inside one process, and
// closing some other descriptor of the file must not drop it. Classic POSIX
// record locks (F_SETLKW) fail both ways: they belong to the process, so the
// threads of one process never exclude each other, and any close() of the
// file by that process silently releases them. flock() is per open file
// description too, but it does not interoperate with fcntl locks taken by
// other programs of a simulation. Open-file-description locks (F_OFD_SETLKW)
// give the Windows semantics: the lock is owned by the open file description
// that this thread opened itself. The range is [0, size at open), the same
// range every process of a simulation locks; this is a contract between
// programs, so it must not change.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tavo/utils/tavo_share/impl/os_file_io.h"

static int32_t file_size_of(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    return static_cast<int32_t>(static_cast<uint64_t>(st.st_size) & 0xffffffffu);
}

static int open_existing(const char *path, TavoOsFile *rec, int flags) {
    int fd;
    do {
        fd = open(path, O_RDWR | O_CLOEXEC | flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        rec->handle = TAVO_OS_INVALID_HANDLE;
        return -1;
    }
    rec->handle = fd;
    rec->size = file_size_of(fd);
    return 0;
}

int win_open_rw(const char *path, TavoOsFile *rec) { return open_existing(path, rec, 0); }

int win_open_always_rw(const char *path, TavoOsFile *rec) {
    return open_existing(path, rec, O_CREAT);
}

int win_create_rw(const char *path, TavoOsFile *rec) {
    int fd;
    do {
        fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        rec->handle = TAVO_OS_INVALID_HANDLE;
        int err = tavo_os_last_error();
        std::printf("ERROR: win_create_rw(): CreateFileW() error\n");
        tavo_os_set_last_error(err);  // for the caller's line
        return -1;
    }
    rec->handle = fd;
    return tavo_os_fill_new_file(rec);
}

int32_t win_file_size(TavoOsFile *rec) { return file_size_of(int(rec->handle)); }

void *win_mmap(TavoOsFile *rec) {
    struct stat st;
    if (fstat(int(rec->handle), &st) != 0 || st.st_size <= 0) return nullptr;
    void *p =
        mmap(nullptr, size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, int(rec->handle), 0);
    if (p == MAP_FAILED) return nullptr;
    rec->view = p;
    rec->view_len = size_t(st.st_size);
    rec->map_closed = false;
    return p;
}

void win_close(TavoOsFile *rec) {
    if (!rec->map_closed) {
        if (rec->view != nullptr) munmap(rec->view, rec->view_len);
        rec->map_closed = true;
    }
    rec->view = nullptr;
    rec->view_len = 0;
    if (rec->handle != TAVO_OS_INVALID_HANDLE) {
        close(int(rec->handle));
        rec->handle = TAVO_OS_INVALID_HANDLE;
    }
}

int win_pwrite(TavoOsFile *rec, const void *buf, size_t count, int32_t offset) {
    const char *p = static_cast<const char *>(buf);
    size_t done = 0;
    while (done < count) {
        ssize_t n = pwrite(int(rec->handle), p + done, count - done, off_t(offset) + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            long code = n < 0 ? long(errno) : long(EIO);
            std::printf("win_pwrite error:%ld\n", code);
            return int(-code);
        }
        done += size_t(n);
    }
    return 0;
}

int win_pread(TavoOsFile *rec, void *buf, size_t count, int32_t offset) {
    char *p = static_cast<char *>(buf);
    size_t done = 0;
    while (done < count) {
        ssize_t n = pread(int(rec->handle), p + done, count - done, off_t(offset) + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // n == 0: the file ends before the bytes asked for.
            long code = n < 0 ? long(errno) : long(EIO);
            std::printf("win_pread error:%ld\n", code);
            return int(-code);
        }
        done += size_t(n);
    }
    return 0;
}

static int ofd_lock(TavoOsFile *rec, short type, off_t start, off_t len, int cmd) {
    struct flock fl;
    std::memset(&fl, 0, sizeof(fl));
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    fl.l_pid = 0;  // must be 0 for open-file-description locks
    int r;
    do {
        r = fcntl(int(rec->handle), cmd, &fl);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? -errno : 0;
}

int win_flock_acquire(TavoOsFile *rec) {
    int r = ofd_lock(rec, F_WRLCK, 0, rec->size, F_OFD_SETLKW);
    if (r < 0) std::printf("win_flock_acquire() error:%ld\n", long(-r));
    return r;
}

int win_flock_release(TavoOsFile *rec) {
    int r = ofd_lock(rec, F_UNLCK, 0, rec->size, F_OFD_SETLK);
    if (r < 0) std::printf("win_flock_release() error:%ld\n", long(-r));
    return r;
}

static int try_lock(TavoOsFile *rec, off_t start, off_t len) {
    int r = ofd_lock(rec, F_WRLCK, start, len, F_OFD_SETLK);
    if (r == -EAGAIN || r == -EACCES) return 1;
    return r;
}

int win_flock_try_acquire(TavoOsFile *rec) {
    int r = try_lock(rec, 0, rec->size);
    if (r < 0) std::printf("win_flock_acquire() error:%ld\n", long(-r));
    return r;
}

int win_flock_try_range(TavoOsFile *rec, int64_t offset, int64_t len) {
    return try_lock(rec, off_t(offset), off_t(len));
}

int64_t tavo_os_perf_counter() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int64_t tavo_os_perf_frequency() { return 1000000000LL; }

void tavo_os_sleep_ms(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = long(ms % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// nanosleep wakes within the timer slack (50 us by default) of its time.
bool tavo_os_timer_resolution_raise() { return false; }
void tavo_os_timer_resolution_restore() {}
TavoOsTimerCalls tavo_os_timer_resolution_calls() { return TavoOsTimerCalls{0, 0}; }

uint32_t tavo_os_current_pid() { return uint32_t(getpid()); }

int tavo_os_last_error() { return errno; }
void tavo_os_set_last_error(int code) { errno = code; }

const char *const kTavoOsCoreConfigPath = "./tavoland_bin/config_api/cpp_core_config.json";

// kill(pid, 0) decides whether the id is taken: ESRCH is the only "gone";
// EPERM is another user's live process. /proc/<pid>/stat then refines the
// answer where this process can read it: the state (a zombie has ended) and
// the start time in clock ticks since boot, which tells a reused id from the
// process first seen with it. A process hidden from /proc (hidepid, or no
// /proc at all) is alive with an unknown start.
uint32_t tavo_os_process_token(uint32_t pid) {
    if (pid == 0 || pid > 0x7fffffffu) return 0;
    if (kill(pid_t(pid), 0) != 0 && errno == ESRCH) return 0;
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%u/stat", unsigned(pid));
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return 1;
    char buf[1024];
    ssize_t n;
    do {
        n = read(fd, buf, sizeof(buf) - 1);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0) return 1;
    buf[n] = '\0';
    // The name (field 2) may hold spaces and parentheses: fields start after
    // the last ')'. Then: state (3), ... starttime (22).
    char *p = std::strrchr(buf, ')');
    if (p == nullptr || p[1] != ' ') return 1;
    p += 2;
    if (*p == 'Z' || *p == 'X' || *p == 'x') return 0;
    for (int field = 3; field < 22; ++field) {
        p = std::strchr(p, ' ');
        if (p == nullptr) return 1;
        ++p;
    }
    unsigned long long start = std::strtoull(p, nullptr, 10);
    uint32_t token = uint32_t(start ^ (start >> 32));
    return token > 1 ? token : 2u;
}

// The inode of /proc/self/ns/pid names the namespace; without /proc there is
// nothing to tell it by.
uint32_t tavo_os_pid_namespace() {
    static const uint32_t ns = [] {
        struct stat st;
        if (stat("/proc/self/ns/pid", &st) != 0) return 0u;
        uint64_t ino = uint64_t(st.st_ino);
        uint32_t v = uint32_t(ino ^ (ino >> 32));
        return v != 0 ? v : 1u;
    }();
    return ns;
}

static int (*exit_signal_route)(int) = nullptr;
static struct sigaction exit_signal_action;

const int kTavoOsStopSignal = SIGTSTP;

// The default action of a stop signal, then this process's handler again:
// the signal is unblocked first, since a handler runs with its own signal
// blocked and the stop would otherwise wait for the handler's return.
static void stop_here(int sig) {
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    sigaction(sig, &exit_signal_action, nullptr);
}

void tavo_os_act_on_signal(int sig) {
    if (sig == SIGTSTP) {
        stop_here(sig);
        return;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

static void on_exit_signal(int sig) {
    int (*route)(int) = exit_signal_route;
    int act = route != nullptr ? route(sig) : sig;
    if (act == 0) return;
    if (act == SIGTSTP) {
        stop_here(act);
        return;
    }
    // The signal stays blocked until this handler returns; then the default
    // action ends the process.
    signal(act, SIG_DFL);
    raise(act);
}

void tavo_os_on_exit_signal(int (*route)(int sig)) {
    exit_signal_route = route;
    std::memset(&exit_signal_action, 0, sizeof(exit_signal_action));
    exit_signal_action.sa_handler = &on_exit_signal;
    sigemptyset(&exit_signal_action.sa_mask);
    exit_signal_action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &exit_signal_action, nullptr);
    sigaction(SIGTERM, &exit_signal_action, nullptr);
    sigaction(SIGTSTP, &exit_signal_action, nullptr);
}

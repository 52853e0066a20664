// Win32 implementation of the core's operating-system seam: the calls that
// the hub was designed on. Paths arrive narrow and are widened with the C
// run-time's multibyte conversion under the default locale.
#include <windows.h>
// timeBeginPeriod and timeEndPeriod (winmm).
#include <mmsystem.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "tavo/utils/tavo_share/impl/os_file_io.h"

namespace {
constexpr size_t kPathMax = 4096;

bool widen(const char *path, wchar_t *out) {
    size_t n = mbstowcs(out, path, kPathMax - 1);
    if (n == static_cast<size_t>(-1)) return false;
    out[kPathMax - 1] = L'\0';
    return true;
}

HANDLE h(const TavoOsFile *rec) { return reinterpret_cast<HANDLE>(rec->handle); }

HANDLE open_file(const char *path, DWORD disposition) {
    static thread_local wchar_t wpath[kPathMax];
    if (!widen(path, wpath)) return INVALID_HANDLE_VALUE;
    return CreateFileW(wpath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}
}  // namespace

namespace {
int open_with(const char *path, TavoOsFile *rec, DWORD disposition) {
    HANDLE fh = open_file(path, disposition);
    rec->handle = reinterpret_cast<TavoOsHandle>(fh);
    if (fh == INVALID_HANDLE_VALUE) return -1;
    rec->size = static_cast<int32_t>(GetFileSize(fh, nullptr));
    return 0;
}
}  // namespace

int win_open_rw(const char *path, TavoOsFile *rec) { return open_with(path, rec, OPEN_EXISTING); }

int win_open_always_rw(const char *path, TavoOsFile *rec) {
    return open_with(path, rec, OPEN_ALWAYS);
}

int win_create_rw(const char *path, TavoOsFile *rec) {
    HANDLE fh = open_file(path, CREATE_ALWAYS);
    rec->handle = reinterpret_cast<TavoOsHandle>(fh);
    if (fh == INVALID_HANDLE_VALUE) {
        int err = tavo_os_last_error();
        std::printf("ERROR: win_create_rw(): CreateFileW() error\n");
        tavo_os_set_last_error(err);  // for the caller's line
        return -1;
    }
    return tavo_os_fill_new_file(rec);
}

int32_t win_file_size(TavoOsFile *rec) {
    return static_cast<int32_t>(GetFileSize(h(rec), nullptr));
}

void *win_mmap(TavoOsFile *rec) {
    HANDLE m = CreateFileMappingA(h(rec), nullptr, PAGE_READWRITE, 0, 0, nullptr);
    if (m == nullptr) return nullptr;
    rec->map_handle = reinterpret_cast<TavoOsHandle>(m);
    rec->map_closed = false;
    void *v = MapViewOfFile(m, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    if (v == nullptr) return nullptr;
    rec->view = v;
    rec->view_len = size_t(uint32_t(GetFileSize(h(rec), nullptr)));
    return v;
}

void win_close(TavoOsFile *rec) {
    if (rec->view != nullptr) {
        UnmapViewOfFile(rec->view);
        rec->view = nullptr;
    }
    if (!rec->map_closed) {
        CloseHandle(reinterpret_cast<HANDLE>(rec->map_handle));
        rec->map_closed = true;
    }
    if (rec->handle != TAVO_OS_INVALID_HANDLE) {
        CloseHandle(h(rec));
        rec->handle = TAVO_OS_INVALID_HANDLE;
    }
}

int win_pwrite(TavoOsFile *rec, const void *buf, size_t count, int32_t offset) {
    DWORD written = 0;
    BOOL ok = SetFilePointer(h(rec), offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
              WriteFile(h(rec), buf, DWORD(count), &written, nullptr);
    if (!ok || written != count) {
        long code = ok ? long(ERROR_WRITE_FAULT) : long(GetLastError());
        std::printf("win_pwrite error:%ld\n", code);
        return int(-code);
    }
    return 0;
}

int win_pread(TavoOsFile *rec, void *buf, size_t count, int32_t offset) {
    DWORD got = 0;
    BOOL ok = SetFilePointer(h(rec), offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
              ReadFile(h(rec), buf, DWORD(count), &got, nullptr);
    if (!ok || got != count) {
        // A read that stops short at the end of the file is a failure too.
        long code = ok ? long(ERROR_HANDLE_EOF) : long(GetLastError());
        std::printf("win_pread error:%ld\n", code);
        return int(-code);
    }
    return 0;
}

int win_flock_acquire(TavoOsFile *rec) {
    OVERLAPPED ov;
    std::memset(&ov, 0, sizeof(ov));
    if (!LockFileEx(h(rec), LOCKFILE_EXCLUSIVE_LOCK, 0, DWORD(rec->size), 0, &ov)) {
        long code = long(GetLastError());
        std::printf("win_flock_acquire() error:%ld\n", code);
        return int(-code);
    }
    return 0;
}

namespace {
// 0 granted, 1 held by another handle, or the negated error.
int try_lock(const TavoOsFile *rec, int64_t offset, int64_t len) {
    OVERLAPPED ov;
    std::memset(&ov, 0, sizeof(ov));
    ov.Offset = DWORD(uint64_t(offset));
    ov.OffsetHigh = DWORD(uint64_t(offset) >> 32);
    if (LockFileEx(h(rec), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   DWORD(uint64_t(len)), DWORD(uint64_t(len) >> 32), &ov)) {
        return 0;
    }
    DWORD code = GetLastError();
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return 1;
    return -int(code);
}
}  // namespace

int win_flock_try_acquire(TavoOsFile *rec) {
    int r = try_lock(rec, 0, int64_t(uint32_t(rec->size)));
    if (r < 0) std::printf("win_flock_acquire() error:%ld\n", long(-r));
    return r;
}

int win_flock_try_range(TavoOsFile *rec, int64_t offset, int64_t len) {
    return try_lock(rec, offset, len);
}

int win_flock_release(TavoOsFile *rec) {
    OVERLAPPED ov;
    std::memset(&ov, 0, sizeof(ov));
    if (!UnlockFileEx(h(rec), 0, DWORD(rec->size), 0, &ov)) {
        long code = long(GetLastError());
        std::printf("win_flock_release() error:%ld\n", code);
        return int(-code);
    }
    return 0;
}

int64_t tavo_os_perf_counter() {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

int64_t tavo_os_perf_frequency() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
}

void tavo_os_sleep_ms(uint32_t ms) { Sleep(ms); }

// The system counts the requests of each process: every timeBeginPeriod
// that succeeded is matched by one timeEndPeriod, and the finer timer stays
// in force while any is outstanding, so waits on several threads need no
// count of their own.
namespace {
std::atomic<uint32_t> timer_raised{0};
std::atomic<uint32_t> timer_restored{0};
}  // namespace

bool tavo_os_timer_resolution_raise() {
    if (timeBeginPeriod(1) != TIMERR_NOERROR) return false;
    timer_raised.fetch_add(1);
    return true;
}

void tavo_os_timer_resolution_restore() {
    if (timeEndPeriod(1) == TIMERR_NOERROR) timer_restored.fetch_add(1);
}

TavoOsTimerCalls tavo_os_timer_resolution_calls() {
    return TavoOsTimerCalls{timer_raised.load(), timer_restored.load()};
}

uint32_t tavo_os_current_pid() { return uint32_t(GetCurrentProcessId()); }

int tavo_os_last_error() { return int(GetLastError()); }
void tavo_os_set_last_error(int code) { SetLastError(DWORD(code)); }

const char *const kTavoOsCoreConfigPath = ".\\tavoland_bin\\config_api\\cpp_core_config.json";

// A process that has ended keeps its id while a handle to it is open, so its
// signalled state tells whether it still runs; the creation time tells a
// reused id from the process first seen with it.
uint32_t tavo_os_process_token(uint32_t pid) {
    if (pid == 0) return 0;
    HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, DWORD(pid));
    if (p == nullptr) return GetLastError() == ERROR_ACCESS_DENIED ? 1u : 0u;
    uint32_t token = 0;
    if (WaitForSingleObject(p, 0) == WAIT_TIMEOUT) {
        FILETIME created, ended, kernel, user;
        token = 1;
        if (GetProcessTimes(p, &created, &ended, &kernel, &user)) {
            token = created.dwLowDateTime ^ created.dwHighDateTime;
            // 0 and 1 say gone and unknown.
            if (token < 2) token = 2;
        }
    }
    CloseHandle(p);
    return token;
}

// Process ids are not divided into namespaces here.
uint32_t tavo_os_pid_namespace() { return 0; }

namespace {
int (*exit_signal_route)(int) = nullptr;

// The status of a process that the console's Ctrl-C ends, and the one our
// handler gives itself rather than leaving the exit to the default handler
// (which has been seen to end the process with 0).
constexpr UINT kControlCExit = 0xC000013Au;

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI on_console_event(DWORD type) {
    int sig;
    switch (type) {
        case CTRL_C_EVENT:
            sig = SIGINT;
            break;
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            sig = SIGTERM;
            break;
        default:
            return FALSE;
    }
    int (*route)(int) = exit_signal_route;
    if (route == nullptr || route(sig) != 0) ExitProcess(kControlCExit);
    // The system ends the process as soon as a close event's handler
    // returns: keep it here until the release of the lock ends the process.
    if (type == CTRL_CLOSE_EVENT) {
        for (;;) Sleep(INFINITE);
    }
    return TRUE;
}
}  // namespace

const int kTavoOsStopSignal = 0;

void tavo_os_on_exit_signal(int (*route)(int sig)) {
    exit_signal_route = route;
    SetConsoleCtrlHandler(&on_console_event, TRUE);
}

void tavo_os_act_on_signal(int) { ExitProcess(kControlCExit); }

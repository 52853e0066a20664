// The operating-system seam of the hub core.
//
// Everything the core needs of the system sits behind these few functions:
// files opened for shared read/write, a whole-file mapping, positioned reads
// and writes, an exclusive lock of a file's byte range, a monotonic counter,
// a millisecond sleep with its timer resolution and the process id. They are
// named after the Win32 calls they stand for; impl/win/ implements them with
// those calls and impl/posix/ with their POSIX equivalents. Nothing above
// this header includes a system header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tavo/utils/tavo_perf_counter.h"

// A native handle: a HANDLE on Windows, a file descriptor on POSIX.
typedef intptr_t TavoOsHandle;
// INVALID_HANDLE_VALUE on Windows and -1 as a descriptor: the same bits.
#define TAVO_OS_INVALID_HANDLE ((TavoOsHandle)-1)

// One open file, with its mapping when it has one.
struct TavoOsFile {
    TavoOsHandle handle = TAVO_OS_INVALID_HANDLE;  // the file
    TavoOsHandle map_handle = 0;                   // the file mapping (Windows only)
    bool map_closed = true;                        // map_handle closed or never made
    void *view = nullptr;                          // mapped view of the whole file
    size_t view_len = 0;                           // bytes mapped
    int32_t size = 0;                              // file size (low 32 bits) or size wanted
};

// Open an existing file for read/write, shared with other handles; on
// success stores the handle and the file size. 0 or negative.
int win_open_rw(const char *path, TavoOsFile *rec);
// The same, but an absent file is created empty; an existing one is never
// cut short, so two processes that race to create it share one file.
int win_open_always_rw(const char *path, TavoOsFile *rec);
// Create (replace) the file and fill it with rec->size zero bytes. 0 or negative.
int win_create_rw(const char *path, TavoOsFile *rec);
// The file's present size (low 32 bits), or negative.
int32_t win_file_size(TavoOsFile *rec);
// After creation: fill the new file with rec->size zero bytes and store the
// size the system then reports. Shared by both systems' win_create_rw.
int tavo_os_fill_new_file(TavoOsFile *rec);
// Grow an open file with zero bytes to `size` bytes; rec->size follows. 0 or negative.
int win_extend(TavoOsFile *rec, int32_t size);
// Map the whole file read-write at its present size. The view, or null.
void *win_mmap(TavoOsFile *rec);
// Unmap the view (if any), close the mapping and the file.
void win_close(TavoOsFile *rec);
// Positioned write/read of exactly count bytes. 0, or the negated system
// error code; a transfer of fewer bytes than asked is a failure.
int win_pwrite(TavoOsFile *rec, const void *buf, size_t count, int32_t offset);
int win_pread(TavoOsFile *rec, void *buf, size_t count, int32_t offset);
// Exclusive lock of bytes [0, rec->size) of the file, waiting until granted,
// and its release. The lock belongs to this handle: another handle of the
// same file, in this process or another, is excluded. 0 or negative.
int win_flock_acquire(TavoOsFile *rec);
int win_flock_release(TavoOsFile *rec);
// One try at the same lock without waiting: 0 granted, 1 held by another
// handle, negative on an error. A holder that is stopped keeps a waiting
// lock call waiting for as long as it is stopped; a try never does.
int win_flock_try_acquire(TavoOsFile *rec);
// One try at an exclusive lock of [offset, offset + len), which may lie past
// the file's end: 0 granted, 1 held by another handle, negative on an error.
// Held until the handle is closed, or by the system until the process ends.
int win_flock_try_range(TavoOsFile *rec, int64_t offset, int64_t len);

// The monotonic counter and its frequency: tavo/utils/tavo_perf_counter.h.

// Sleep whole milliseconds; 0 gives up the rest of the time slice.
void tavo_os_sleep_ms(uint32_t ms);
// The timer that sleeps are measured with. Windows ends a sleep on a
// scheduler tick, 15.6 ms by default, so Sleep(1) lasts up to a tick unless
// the process asks for a 1 ms timer (timeBeginPeriod), which makes the
// system wake more often and costs it power for as long as it is held: a
// wait raises it only while it sleeps. Each raise that returned true is
// restored once. POSIX sleeps are fine-grained already: nothing is raised
// there and the raise gives false.
bool tavo_os_timer_resolution_raise();
void tavo_os_timer_resolution_restore();
// The raises and restores of the system's timer resolution that this
// process has made so far and the system accepted (none on POSIX).
struct TavoOsTimerCalls {
    uint32_t raised;
    uint32_t restored;
};
TavoOsTimerCalls tavo_os_timer_resolution_calls();
uint32_t tavo_os_current_pid();
// The error number of the file call that failed last on this thread: errno,
// or GetLastError() on Windows, whose file calls leave errno alone. The
// setter puts a saved number back after other calls may have changed it.
int tavo_os_last_error();
void tavo_os_set_last_error(int code);
// Identity of a running process: 0 only when the system says that no live
// process has this id (an ended process that its parent has not yet reaped
// counts as gone where the system shows it); 1 when a process has the id
// but its start cannot be seen (another user's, hidden); otherwise a value
// fixed for the life of that process and taken from its start time, so that
// an id the system has handed to a newer process gives another value. Cheap
// enough for a check every few hundred milliseconds, not for every step.
uint32_t tavo_os_process_token(uint32_t pid);
// The process-id namespace of this process: the same non-zero value for
// every process that sees the same process ids, 0 where it cannot be told.
uint32_t tavo_os_pid_namespace();
// The hub configuration's path, relative to the working directory, as each
// system spells it.
extern const char *const kTavoOsCoreConfigPath;
// Routes the exit signals (SIGINT, SIGTERM; on Windows the console's Ctrl-C,
// Ctrl-Break and close events, as SIGINT and SIGTERM) and the terminal's
// stop (SIGTSTP, where the system has it) to route, which runs in a signal
// handler or a handler thread and so may touch atomics only. It returns 0 to
// hold the signal, or the signal whose action follows at once.
void tavo_os_on_exit_signal(int (*route)(int sig));
// The terminal's stop signal, 0 where the system has none.
extern const int kTavoOsStopSignal;
// What the signal sig held earlier would have done: an exit signal ends the
// process with the status the system gives it (non-zero); the stop signal
// stops it and returns once it is continued.
void tavo_os_act_on_signal(int sig);

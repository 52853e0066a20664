// Counting semaphores kept as 32-bit counters in one file, `flock.bin` in the
// segment directory, guarded by the exclusive lock of the whole file.
//
//   byte 0        counter 0: the master lock, 1 free, 0 held
//   byte 4 + 4 i  counter 1 + i: wake-ups of asset slot i (i = 0..3)
//   byte 32       uint32 process id of the master lock's holder, 0 for none
//   byte 36       uint32 process token of that holder (tavo_process.h)
//
// Each thread opens its own handle of the file: the file lock belongs to a
// handle, so one thread's lock also excludes the other threads of its process.
// A waiter that finds its counter at 0 releases everything and polls again
// every 20 ms.
//
// The holder record lets the hub outlive a process that dies inside the
// master lock. It is written in one write with counter 0, under the file
// lock, when the lock is taken, and cleared when it is given back. A waiter
// that has waited over a second and finds the recorded holder gone takes
// the lock over. A holder that does not record itself (a program that knows
// only the counters) leaves 0, and 0 is never taken over. A file shorter
// than 40 bytes has no holder record; one shorter than 20 bytes cannot be
// used at all.
#pragma once

#include <cstdint>

#include "tavo/utils/tavo_share/impl/os_file_io.h"

struct TavoFlockHandle {
    TavoOsFile file;     // file.size: the file's size at open, the locked range
    int32_t lock_depth;  // nested acquisitions on this handle
};

namespace tavo::utils::sem::flock {
// Opens (creating if needed) the semaphore file for the calling thread; for the
// master segment's key 0xff also sets the counters to 1, 0, 0, 0, 0. Returns
// sem_id, or -1.
int32_t create(int32_t sem_id);
void destroy(int32_t sem_id);
// True once the caller holds the master lock. False, after one line, when
// the semaphore file has stayed unusable (missing, not a file, too short,
// unreadable, its lock refused) for about two seconds; the master_unlock
// that pairs with such a failure then gives nothing back.
bool master_lock(int32_t sem_id);
// The same, but gives up (false, nothing taken, nothing printed) once
// timeout_usec have passed without getting the lock.
bool master_lock_within(int32_t sem_id, int64_t timeout_usec);
void master_unlock(int32_t sem_id);
// Whether this thread's last wait on the master lock gave up on an unusable
// file (and has said so), rather than on its time limit.
bool master_lock_file_unusable();
// The holder that the file records for the master lock, 0 for none.
uint32_t master_lock_holder();
void asset_down(int32_t sem_id, int32_t asset_id);
void asset_up(int32_t sem_id, int32_t asset_id);
}  // namespace tavo::utils::sem::flock

void tavo_sem_load();
int32_t tavo_sem_set_value(int32_t index, int32_t value);
// timeout_usec < 0: no time limit. True once the counter was taken.
bool tavo_sem_down(int32_t index, int64_t timeout_usec = -1);
void tavo_sem_up(int32_t index);

TavoFlockHandle *tavo_flock_create(const char *path);
TavoFlockHandle *tavo_flock_open(const char *path);
int tavo_flock_acquire(TavoFlockHandle *handle);
int tavo_flock_release(TavoFlockHandle *handle);
int tavo_flock_write(TavoFlockHandle *handle, int32_t index, int32_t value);
int tavo_flock_read(TavoFlockHandle *handle, int32_t index, int32_t *value);
void tavo_flock_close(TavoFlockHandle *handle);

// The calling thread's handle (null before its first wait or signal).
TavoFlockHandle *tavo_flock_thread_handle();

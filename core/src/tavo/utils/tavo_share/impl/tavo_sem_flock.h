// Counting semaphores kept as 32-bit counters in one file, `flock.bin` in the
// segment directory, guarded by the exclusive lock of the whole file.
//
//   byte 0        counter 0: the master lock, 1 free, 0 held
//   byte 4 + 4 i  counter 1 + i: wake-ups of asset slot i (i = 0..3)
//
// Each thread opens its own handle of the file: the file lock belongs to a
// handle, so one thread's lock also excludes the other threads of its process.
// A waiter that finds its counter at 0 releases everything and polls again
// every 20 ms.
#pragma once

#include <cstdint>

#include "tavo/utils/tavo_share/impl/os_file_io.h"

struct TavoFlockHandle {
    TavoOsFile file;      // file.size: the file's size at open, the locked range
    int32_t lock_depth;   // nested acquisitions on this handle
};

namespace tavo::utils::sem::flock {
// Opens (creating if needed) the semaphore file for the calling thread; for the
// master segment's key 0xff also sets the counters to 1, 0, 0, 0, 0. Returns
// sem_id, or -1.
int32_t create(int32_t sem_id);
void destroy(int32_t sem_id);
void master_lock(int32_t sem_id);
void master_unlock(int32_t sem_id);
void asset_down(int32_t sem_id, int32_t asset_id);
void asset_up(int32_t sem_id, int32_t asset_id);
}  // namespace tavo::utils::sem::flock

void tavo_sem_load();
int32_t tavo_sem_set_value(int32_t index, int32_t value);
void tavo_sem_down(int32_t index);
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

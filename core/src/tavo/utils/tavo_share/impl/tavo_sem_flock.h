// Counting semaphores kept as 32-bit counters in one file, `flock.bin` in the
// segment directory, guarded by the exclusive lock of the whole file.
//
//   byte 0        counter 0: the master lock, 1 free, 0 held
//   byte 4 + 4 i  counter 1 + i: wake-ups of asset slot i (i = 0..3)
//   byte 20..31   spare; left as they are
//   byte 32..51   the master lock's holder record (ours alone): the holder's
//                 process id, token and pid namespace (tavo_process.h), then
//                 the process id and token of the master that the record
//                 named when the holder took the lock; zero for none
//   byte 1 GiB    (past the file's end) the master's claim on the directory:
//                 an exclusive lock of one byte, held for the master's life
//
// Each thread opens its own handle of the file: the file lock belongs to a
// handle, so one thread's lock also excludes the other threads of its process.
// The file lock is only ever tried, never waited for inside the system: a
// process stopped while it holds it (a paused peer, a debugger) must not hold
// a bounded wait past its bound. A waiter that finds its counter at 0
// releases everything and polls again every 20 ms.
//
// The holder record lets the hub outlive a process that dies inside the
// master lock. It is written in one write with counter 0, under the file
// lock, when the lock is taken, and cleared when it is given back. A program
// that knows only the counters writes no record, and a master start that
// sets only the counters leaves an old one in place, so a record counts only
// for the master it names: a waiter that has waited over a second takes the
// lock over when the recorded holder has ended and the recorded master is
// the live master of the master segment now. Any other holder is waited for.
// A wait on counter 0 gives up, after a second, once the master of the
// master segment has ended and no live holder is recorded: nobody will give
// the lock back, and nobody needs it. A file shorter than 52 bytes has no
// holder record; one shorter than 20 bytes cannot be used at all.
#pragma once

#include <cstdint>

#include "tavo/utils/tavo_process.h"
#include "tavo/utils/tavo_share/impl/os_file_io.h"

struct TavoFlockHandle {
    TavoOsFile file;     // file.size: the file's size at open, the locked range
    int32_t lock_depth;  // nested acquisitions on this handle
};

namespace tavo::utils::sem::flock {

using tavo::utils::ProcessRecord;
// Who the master segment names as its master now; false when this process
// has no master segment to ask. Set by the master data of the process.
using MasterReader = bool (*)(ProcessRecord *master);
void set_master_reader(MasterReader reader);

// Opens (creating if needed) the semaphore file for the calling thread; for the
// master segment's key 0xff also sets the counters to 1, 0, 0, 0, 0. Returns
// sem_id, or -1 (for 0xff also when the counters could not be set).
int32_t create(int32_t sem_id);
void destroy(int32_t sem_id);
// True once the caller holds the master lock. False, after one line, when
// the semaphore file has stayed unusable (missing, not a file, too short,
// unreadable, its lock refused) for about two seconds, or when the master
// has ended with the lock held by nobody alive; the master_unlock that pairs
// with such a failure then gives nothing back.
bool master_lock(int32_t sem_id);
// The same, but gives up (false, nothing taken, nothing printed) once
// timeout_usec have passed without getting the lock.
bool master_lock_within(int32_t sem_id, int64_t timeout_usec);
void master_unlock(int32_t sem_id);
// Why this thread's last wait on the master lock gave up.
enum class WaitFailure { none, timed_out, file_unusable, master_ended };
WaitFailure last_master_wait_failure();
// The holder that the file records for the master lock, 0 for none.
uint32_t master_lock_holder();
void asset_down(int32_t sem_id, int32_t asset_id);
void asset_up(int32_t sem_id, int32_t asset_id);

// The master's claim on the segment directory. Taken before any file of the
// directory is created or written, so that of two masters that start at the
// same moment one touches nothing; the system gives it up when the process
// ends. held_elsewhere: another process holds it.
enum class Claim { taken, held_elsewhere, failed };
Claim claim_directory(TavoOsFile *claim);
void release_directory_claim(TavoOsFile *claim);

}  // namespace tavo::utils::sem::flock

void tavo_sem_load();
// timeout_usec < 0: no time limit. True once the counter was taken.
bool tavo_sem_down(int32_t index, int64_t timeout_usec = -1);
void tavo_sem_up(int32_t index);

TavoFlockHandle *tavo_flock_create(const char *path);
TavoFlockHandle *tavo_flock_open(const char *path);
int tavo_flock_release(TavoFlockHandle *handle);
void tavo_flock_close(TavoFlockHandle *handle);

// The calling thread's handle (null before its first wait or signal).
TavoFlockHandle *tavo_flock_thread_handle();

#include "tavo/utils/tavo_share/impl/tavo_sem_flock.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "tavo/utils/tavo_assert.h"
#include "tavo/utils/tavo_clock.h"
#include "tavo/utils/tavo_core_config.h"
#include "tavo/utils/tavo_exit_guard.h"
#include "tavo/utils/tavo_process.h"

TavoFlockHandle *tavo_flock_open_quiet(const char *path);

namespace flk = tavo::utils::sem::flock;

namespace {
constexpr int32_t kCounterCount = 5;
constexpr int32_t kFlockFileSize = 4096;
constexpr int32_t kMasterSegmentKey = 0xff;
constexpr int32_t kPollUsec = 20000;
// Words of the file read and written at once: the counters alone, or the
// counters, three spare words and the holder record.
constexpr int32_t kCounterWords = kCounterCount;
constexpr int32_t kHolderPidWord = 8;
constexpr int32_t kHolderTokenWord = 9;
constexpr int32_t kHolderNsWord = 10;
constexpr int32_t kEpochPidWord = 11;
constexpr int32_t kEpochTokenWord = 12;
constexpr int32_t kRecordWords = 13;
// The claim lies far past the counters and the record, so no lock of the
// file's own bytes ever reaches it.
constexpr int64_t kClaimOffset = int64_t(1) << 30;
// A waiter asks whether the holder and the master still run only after this
// long, and then at this interval: the answer is a system call.
constexpr int64_t kTakeoverAfterUsec = 1000000;
constexpr int64_t kHolderCheckEveryUsec = 200000;
// How long the master lock's wait bears a file it cannot use.
constexpr int64_t kUnusableLimitUsec = 2000000;
// How long a master start waits for the file lock to set the counters.
constexpr int64_t kCounterSetLimitUsec = 2000000;

thread_local TavoFlockHandle *flock_handle = nullptr;
// The handle belongs to its thread: closed when the thread ends, so that
// threads that come and go (a conductor's master, event delivery) leave no
// open descriptor behind.
struct ThreadHandleOwner {
    ~ThreadHandleOwner() {
        tavo_flock_close(flock_handle);
        flock_handle = nullptr;
    }
};
thread_local ThreadHandleOwner flock_handle_owner;

// Every assignment of flock_handle goes through here, which also makes sure
// the thread's owner exists.
void set_thread_handle(TavoFlockHandle *h) {
    (void)&flock_handle_owner;
    flock_handle = h;
}
// Set once this thread has reported that it has no semaphore file, so a
// waiter that keeps polling for it does not repeat the report every 20 ms.
thread_local bool missing_reported = false;
// The same for a file that opens but cannot serve (too short, unreadable).
thread_local bool unusable_reported = false;
// This thread took counter 0 and has not given it back yet.
thread_local bool holds_master = false;
// This thread's last master_lock gave up and took nothing.
thread_local bool master_lock_failed = false;
// Why this thread's last wait on counter 0, bounded or not, gave up.
thread_local flk::WaitFailure last_failure = flk::WaitFailure::none;
std::mutex process_mutex;
std::atomic<flk::MasterReader> master_reader{nullptr};
// Each said once per process until the lock is had again: every later wait
// would say it again, once its bound had passed.
std::atomic<bool> master_gone_said{false};
std::atomic<bool> file_unusable_said{false};

std::string flock_path() { return tavo::utils::core_file_path("%s/flock.bin", 0, "./flock"); }

// Waiting for the file lock: it is held for one read and one write, so a
// try that fails is tried again at once for a while, then after yields, and
// only a holder that keeps it for milliseconds (a stopped process) is
// waited for in millisecond sleeps.
class FileLockWait {
public:
    void pause() {
        ++tries_;
        if (tries_ < kSpinTries) return;
        if (tries_ < kYieldTries) {
            std::this_thread::yield();
            return;
        }
        tavo_usleep(1000);
    }

private:
    static constexpr int kSpinTries = 64;
    static constexpr int kYieldTries = 1000;
    int tries_ = 0;
};

// One try at the file lock of h: 0 taken, 1 held by another handle,
// negative when the system refuses it.
int try_file_lock(TavoFlockHandle *h) {
    if (h->lock_depth > 0) {
        h->lock_depth++;
        return 0;
    }
    int r = win_flock_try_acquire(&h->file);
    if (r == 0) h->lock_depth = 1;
    return r;
}

// Makes sure the calling thread has a handle; false when the file cannot be
// opened.
bool ensure_loaded() {
    if (flock_handle != nullptr) return true;
    if (!missing_reported) {
        tavo_sem_load();
        missing_reported = flock_handle == nullptr;
        return flock_handle != nullptr;
    }
    // Already reported: retry quietly.
    std::string path = flock_path();
    set_thread_handle(tavo_flock_open_quiet(path.c_str()));
    return flock_handle != nullptr;
}

bool valid_index(int32_t index) {
    if (index >= 0 && index < kCounterCount) return true;
    std::printf("ERROR: semaphore counter %d out of range\n", index);
    return false;
}

// The file's words are little-endian 32-bit integers on every system.
void pack_word(int32_t value, unsigned char *b) {
    uint32_t v = uint32_t(value);
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 24);
}

int32_t unpack_word(const unsigned char *b) {
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                   uint32_t(b[3]) << 24);
}

// The words this handle may use. A file too short for the counters is
// looked at again on every call, since a master may yet write them.
int32_t words_of(TavoFlockHandle *h) {
    if (h->file.size < kCounterWords * 4 && h->lock_depth == 0) {
        int32_t now = win_file_size(&h->file);
        if (now > h->file.size) h->file.size = now;
    }
    if (h->file.size >= kRecordWords * 4) return kRecordWords;
    if (h->file.size >= kCounterWords * 4) return kCounterWords;
    if (!unusable_reported) {
        std::printf("ERROR: semaphore file %s too short: size=%d\n", flock_path().c_str(),
                    h->file.size);
        unusable_reported = true;
    }
    return 0;
}

// Reads the first n words into w. A failure is reported once per thread,
// not on every poll of a waiter.
bool read_words(TavoFlockHandle *h, int32_t *w, int32_t n) {
    unsigned char b[kRecordWords * 4];
    if (unusable_reported) {
        // Probe quietly: the failure has been told once already.
        if (win_file_size(&h->file) < n * 4) return false;
    }
    int r = win_pread(&h->file, b, size_t(n) * 4, 0);
    if (r != 0) {
        if (!unusable_reported) {
            std::printf("ERROR: tavo_flock_read() returns error=%lld\n", (long long)r);
        }
        unusable_reported = true;
        return false;
    }
    for (int32_t i = 0; i < n; ++i) w[i] = unpack_word(b + 4 * i);
    return true;
}

// One write, so that a process killed in the middle never leaves counter 0
// taken without its holder, or the other way round.
bool write_words(TavoFlockHandle *h, const int32_t *w, int32_t n) {
    unsigned char b[kRecordWords * 4];
    for (int32_t i = 0; i < n; ++i) pack_word(w[i], b + 4 * i);
    int r = win_pwrite(&h->file, b, size_t(n) * 4, 0);
    if (r < 0) std::printf("ERROR: tavo_flock_write() returns error=%lld\n", (long long)r);
    return r == 0;
}

bool read_master(flk::ProcessRecord *m) {
    flk::MasterReader reader = master_reader.load();
    return reader != nullptr && reader(m);
}

using tavo::utils::process_alive;

// What a waiter may do about counter 0 held by someone else.
enum class HeldLock { wait, take_over, give_up };

HeldLock judge_held_lock(const int32_t *w) {
    flk::ProcessRecord master;
    if (!read_master(&master)) return HeldLock::wait;
    flk::ProcessRecord holder{uint32_t(w[kHolderPidWord]), uint32_t(w[kHolderTokenWord]),
                              uint32_t(w[kHolderNsWord])};
    bool holder_alive = process_alive(holder);
    bool master_alive = process_alive(master);
    if (!master_alive) return holder_alive ? HeldLock::wait : HeldLock::give_up;
    // Only a record taken under the master that runs now: an older one may
    // be left over from before a start that reset the counters alone, while
    // the lock is held by a program that writes no record.
    bool this_epoch =
        uint32_t(w[kEpochPidWord]) == master.pid && uint32_t(w[kEpochTokenWord]) == master.token;
    return holder.pid != 0 && !holder_alive && this_epoch ? HeldLock::take_over : HeldLock::wait;
}

void record_holder(int32_t *w) {
    flk::ProcessRecord master;
    if (!read_master(&master)) master = flk::ProcessRecord{};
    tavo::utils::ProcessRecord me = tavo::utils::current_process_record();
    w[kHolderPidWord] = int32_t(me.pid);
    w[kHolderTokenWord] = int32_t(me.token);
    w[kHolderNsWord] = int32_t(me.ns);
    w[kEpochPidWord] = int32_t(master.pid);
    w[kEpochTokenWord] = int32_t(master.token);
}

void clear_holder(int32_t *w) {
    for (int32_t i = kHolderPidWord; i < kRecordWords; ++i) w[i] = 0;
}

enum class Attempt { taken, busy, file_busy, unusable, master_gone };

// One try at P under the file lock. On counter 0 with may_judge, a counter
// held by a recorded holder that has ended under the live master is taken
// as it stands, and a wait whose master has ended gives up.
Attempt try_down(int32_t index, bool may_judge) {
    if (!ensure_loaded()) return Attempt::unusable;
    TavoFlockHandle *h = flock_handle;
    int32_t n = words_of(h);
    if (n == 0) return Attempt::unusable;
    // A held exit or stop signal acts before anything is taken.
    if (!tavo::utils::exit_guard_try_enter()) return Attempt::busy;
    int locked = try_file_lock(h);
    if (locked != 0) {
        tavo::utils::exit_guard_leave();
        return locked > 0 ? Attempt::file_busy : Attempt::unusable;
    }
    int32_t w[kRecordWords] = {};
    if (!read_words(h, w, n)) {
        tavo_flock_release(h);
        tavo::utils::exit_guard_leave();
        return Attempt::unusable;
    }
    bool master = index == 0;
    bool free = w[index] > 0;
    HeldLock held = HeldLock::wait;
    if (!free && master && may_judge && n == kRecordWords) held = judge_held_lock(w);
    bool take_over = held == HeldLock::take_over;
    if (!free && !take_over) {
        tavo_flock_release(h);
        tavo::utils::exit_guard_leave();
        return held == HeldLock::give_up ? Attempt::master_gone : Attempt::busy;
    }
    uint32_t dead = uint32_t(w[kHolderPidWord]);
    if (free) w[index] -= 1;
    if (master && n == kRecordWords) record_holder(w);
    bool written = write_words(h, w, n);
    tavo_flock_release(h);
    // A wake-up counter taken holds nothing afterwards; counter 0 stays in
    // the guard until it is given back.
    if (!written || !master) tavo::utils::exit_guard_leave();
    if (!written) return Attempt::unusable;
    unusable_reported = false;
    if (master) {
        holds_master = true;
        // A failure of an earlier wait that nobody paired with an unlock
        // (callers that see it skip the unlock) must not swallow this take's.
        master_lock_failed = false;
    }
    if (take_over) std::printf("WARN: master lock taken over from ended process %u\n", dead);
    return Attempt::taken;
}

// The file lock of h with the process mutex held around each try only;
// false when the system refuses it, or the deadline (if any) passes.
bool acquire_until(TavoFlockHandle *h, int64_t deadline_usec, std::unique_lock<std::mutex> &guard) {
    FileLockWait wait;
    for (;;) {
        int r = try_file_lock(h);
        if (r == 0) return true;
        if (r < 0) return false;
        if (deadline_usec >= 0 && get_clock_usec() >= deadline_usec) return false;
        guard.unlock();
        wait.pause();
        guard.lock();
    }
}
}  // namespace

TavoFlockHandle *tavo_flock_thread_handle() { return flock_handle; }

TavoFlockHandle *tavo_flock_create(const char *path) {
    TavoFlockHandle *h = new (std::nothrow) TavoFlockHandle();
    if (h == nullptr) return nullptr;
    h->lock_depth = 0;
    bool opened = win_open_rw(path, &h->file) == 0;
    if (opened && h->file.size > 0) return h;
    // Absent, or present but empty: a master's claim on the directory makes
    // the file before anything else, so that racing masters share one.
    h->file.size = kFlockFileSize;
    int made = opened ? tavo_os_fill_new_file(&h->file) : win_create_rw(path, &h->file);
    if (made != 0) {
        std::printf("ERROR: can not create flock file:%s\n", path);
        win_close(&h->file);
        delete h;
        return nullptr;
    }
    std::printf("INFO: CREATED FLOCK FILE: %s\n", path);
    return h;
}

TavoFlockHandle *tavo_flock_open_quiet(const char *path) {
    TavoFlockHandle *h = new (std::nothrow) TavoFlockHandle();
    if (h == nullptr) return nullptr;
    h->lock_depth = 0;
    if (win_open_rw(path, &h->file) != 0) {
        delete h;
        return nullptr;
    }
    return h;
}

TavoFlockHandle *tavo_flock_open(const char *path) {
    TavoFlockHandle *h = tavo_flock_open_quiet(path);
    if (h == nullptr) std::printf("ERROR: can not create flock file:%s\n", path);
    return h;
}

int tavo_flock_release(TavoFlockHandle *h) {
    if (h->lock_depth > 0) h->lock_depth--;
    if (h->lock_depth <= 0) {
        h->lock_depth = 0;
        return win_flock_release(&h->file);
    }
    return 0;
}

void tavo_flock_close(TavoFlockHandle *h) {
    if (h == nullptr) return;
    win_close(&h->file);
    delete h;
}

void tavo_sem_load() {
    if (flock_handle != nullptr) return;
    std::string path = flock_path();
    set_thread_handle(tavo_flock_open(path.c_str()));
    TAVO_CHECK(flock_handle != nullptr);
}

// P. The counter changes only while this handle holds the file lock, and only
// after it has been read: a failed read, a refused lock or a missing file all
// count as "not yet" and the waiter polls again, except that the master
// lock's wait gives up on a file that stays unusable, or on a master that
// has ended with nobody alive holding the lock.
bool tavo_sem_down(int32_t index, int64_t timeout_usec) {
    if (!valid_index(index)) return false;
    std::unique_lock<std::mutex> guard(process_mutex);
    const int64_t start = get_clock_usec();
    int64_t next_judgement = start + kTakeoverAfterUsec;
    int64_t unusable_since = -1;
    FileLockWait file_wait;
    if (index == 0) last_failure = flk::WaitFailure::none;
    while (true) {
        int64_t now = get_clock_usec();
        bool judge = index == 0 && now >= next_judgement;
        if (judge) next_judgement = now + kHolderCheckEveryUsec;
        Attempt a = try_down(index, judge);
        if (a == Attempt::taken) {
            if (index == 0) {
                master_gone_said = false;
                file_unusable_said = false;
            }
            return true;
        }
        if (a == Attempt::master_gone) {
            flk::ProcessRecord master;
            read_master(&master);
            if (!master_gone_said.exchange(true)) {
                std::printf("ERROR: master lock unavailable: tavo-master (pid %u) has ended\n",
                            unsigned(master.pid));
                std::fflush(stdout);
            }
            last_failure = flk::WaitFailure::master_ended;
            return false;
        }
        if (a == Attempt::unusable) {
            if (unusable_since < 0) unusable_since = now;
            if (index == 0 && now - unusable_since >= kUnusableLimitUsec) {
                if (!file_unusable_said.exchange(true)) {
                    std::printf(
                        "ERROR: master lock unavailable: semaphore file %s can not be used\n",
                        flock_path().c_str());
                }
                last_failure = flk::WaitFailure::file_unusable;
                return false;
            }
        } else {
            unusable_since = -1;
        }
        if (timeout_usec >= 0 && now - start >= timeout_usec) {
            if (index == 0) last_failure = flk::WaitFailure::timed_out;
            return false;
        }
        guard.unlock();
        if (a == Attempt::file_busy) {
            file_wait.pause();
        } else {
            file_wait = FileLockWait();
            tavo_usleep(kPollUsec);
        }
        guard.lock();
    }
}

// V. Never writes a value made from a counter it could not read. A signal
// that cannot be delivered (no file, lock refused, read failed) is retried
// for a while rather than dropped, since a lost V on the master lock would
// hold every process of the simulation for good; a file lock held by
// another process is waited for. V on counter 0 also clears the holder
// record.
void tavo_sem_up(int32_t index) {
    if (!valid_index(index)) return;
    // Whatever signal is held, a V goes through.
    tavo::utils::exit_guard_enter();
    bool done = false;
    {
        std::unique_lock<std::mutex> guard(process_mutex);
        for (int failures = 0; failures < 250 && !done;) {
            bool failed = true;
            if (ensure_loaded()) {
                TavoFlockHandle *h = flock_handle;
                int32_t n = words_of(h);
                int32_t w[kRecordWords] = {};
                if (n > 0 && acquire_until(h, -1, guard)) {
                    if (read_words(h, w, n)) {
                        w[index] += 1;
                        if (index == 0 && n == kRecordWords) clear_holder(w);
                        done = write_words(h, w, n);
                        failed = !done;
                    }
                    tavo_flock_release(h);
                }
            }
            if (!failed) break;
            ++failures;
            guard.unlock();
            tavo_usleep(kPollUsec);
            guard.lock();
        }
    }
    if (!done) std::printf("ERROR: tavo_sem_up() can not signal counter %d\n", index);
    tavo::utils::exit_guard_leave();
    if (index == 0 && holds_master) {
        holds_master = false;
        tavo::utils::exit_guard_leave();
    }
}

namespace tavo::utils::sem::flock {

void set_master_reader(MasterReader reader) { master_reader.store(reader); }

int32_t create(int32_t sem_id) {
    std::string path = flock_path();
    if (flock_handle != nullptr) tavo_flock_close(flock_handle);
    set_thread_handle(tavo_flock_create(path.c_str()));
    if (flock_handle == nullptr) return -1;
    missing_reported = false;
    if (sem_id != kMasterSegmentKey) return sem_id;
    // Counters 1, 0, 0, 0, 0 and no holder (a record left by an earlier run
    // names nobody now), in one write under the file lock: nobody may take
    // counter 0 between the words and lose its holder record.
    TavoFlockHandle *h = flock_handle;
    // A file cut short (a crash between its creation and its first write,
    // or emptied by hand) would leave every later run without a lock. No
    // live master uses it (a master refuses to start beside one), so it is
    // this master's to make whole. Outside the file lock: Windows locks a
    // byte range of the file's size, which this changes.
    if (h->file.size < kRecordWords * 4 && win_extend(&h->file, kFlockFileSize) == 0) {
        std::printf("INFO: semaphore file %s made whole\n", path.c_str());
    }
    int32_t n = words_of(h);
    int32_t w[kRecordWords] = {};
    if (n < kCounterWords) return -1;
    w[0] = 1;
    std::unique_lock<std::mutex> guard(process_mutex);
    if (!acquire_until(h, get_clock_usec() + kCounterSetLimitUsec, guard)) {
        std::printf("ERROR: semaphore file %s stays locked by another process; counters not set\n",
                    path.c_str());
        return -1;
    }
    int32_t keep[kRecordWords] = {};
    // The spare words between the counters and the holder are not ours to
    // reset; keep what the file holds.
    bool ok = true;
    if (n == kRecordWords) {
        ok = read_words(h, keep, n);
        for (int32_t i = kCounterWords; i < kHolderPidWord; ++i) w[i] = keep[i];
    }
    ok = ok && write_words(h, w, n);
    tavo_flock_release(h);
    return ok ? sem_id : -1;
}

#define TAVO_CHECK_SEM_ID(sem_id) TAVO_CHECK_TEXT((sem_id) >= 0, "sem_id >= 0")

void destroy(int32_t sem_id) {
    TAVO_CHECK_SEM_ID(sem_id);
    if (flock_handle != nullptr) {
        tavo_flock_close(flock_handle);
        set_thread_handle(nullptr);
    }
}

bool master_lock(int32_t sem_id) {
    TAVO_CHECK_SEM_ID(sem_id);
    master_lock_failed = !tavo_sem_down(0);
    return !master_lock_failed;
}

bool master_lock_within(int32_t sem_id, int64_t timeout_usec) {
    TAVO_CHECK_SEM_ID(sem_id);
    return tavo_sem_down(0, timeout_usec < 0 ? 0 : timeout_usec);
}

void master_unlock(int32_t sem_id) {
    TAVO_CHECK_SEM_ID(sem_id);
    if (master_lock_failed) {
        // Pairs with a wait that took nothing.
        master_lock_failed = false;
        return;
    }
    tavo_sem_up(0);
}

WaitFailure last_master_wait_failure() { return last_failure; }

uint32_t master_lock_holder() {
    std::unique_lock<std::mutex> guard(process_mutex);
    if (!ensure_loaded()) return 0;
    int32_t w[kRecordWords] = {};
    if (words_of(flock_handle) != kRecordWords) return 0;
    // Only a look: a file lock kept by a stopped process leaves it unknown.
    if (!acquire_until(flock_handle, get_clock_usec() + 100000, guard)) return 0;
    bool ok = read_words(flock_handle, w, kRecordWords);
    tavo_flock_release(flock_handle);
    return ok ? uint32_t(w[kHolderPidWord]) : 0;
}

void asset_down(int32_t sem_id, int32_t asset_id) {
    TAVO_CHECK_SEM_ID(sem_id);
    tavo_sem_down(asset_id + 1);
}

void asset_up(int32_t sem_id, int32_t asset_id) {
    TAVO_CHECK_SEM_ID(sem_id);
    tavo_sem_up(asset_id + 1);
}

Claim claim_directory(TavoOsFile *claim) {
    std::string path = flock_path();
    if (win_open_always_rw(path.c_str(), claim) != 0) {
        int err = tavo_os_last_error();
        std::printf(
            "ERROR: can not create flock file:%s (error=%d: is core_mmap_path an existing, "
            "writable directory?)\n",
            path.c_str(), err);
        return Claim::failed;
    }
    int r = win_flock_try_range(claim, kClaimOffset, 1);
    if (r == 0) return Claim::taken;
    win_close(claim);
    if (r < 0) std::printf("ERROR: can not claim %s: error=%d\n", path.c_str(), -r);
    return r > 0 ? Claim::held_elsewhere : Claim::failed;
}

void release_directory_claim(TavoOsFile *claim) { win_close(claim); }

}  // namespace tavo::utils::sem::flock

#include "tavo/utils/tavo_share/impl/tavo_sem_flock.h"

#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "tavo/utils/tavo_assert.h"
#include "tavo/utils/tavo_clock.h"
#include "tavo/utils/tavo_core_config.h"

TavoFlockHandle *tavo_flock_open_quiet(const char *path);

namespace {
constexpr int32_t kCounterCount = 5;
constexpr int32_t kFlockFileSize = 4096;
constexpr int32_t kMasterSegmentKey = 0xff;
constexpr int32_t kPollUsec = 20000;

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
std::mutex process_mutex;

std::string flock_path() {
    return tavo::utils::core_file_path("%s/flock.bin", 0, "./flock");
}

// Takes the file lock; false (counter untouched) when the system refuses it.
bool acquire(TavoFlockHandle *h) { return tavo_flock_acquire(h) == 0; }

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
}  // namespace

TavoFlockHandle *tavo_flock_thread_handle() { return flock_handle; }

TavoFlockHandle *tavo_flock_create(const char *path) {
    TavoFlockHandle *h = new (std::nothrow) TavoFlockHandle();
    if (h == nullptr) return nullptr;
    h->lock_depth = 0;
    if (win_open_rw(path, &h->file) != 0) {
        h->file.size = kFlockFileSize;
        if (win_create_rw(path, &h->file) != 0) {
            std::printf("ERROR: can not create flock file:%s\n", path);
            win_close(&h->file);
            delete h;
            return nullptr;
        }
        std::printf("INFO: CREATED FLOCK FILE: %s\n", path);
    }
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

int tavo_flock_acquire(TavoFlockHandle *h) {
    if (h->lock_depth > 0) {
        h->lock_depth++;
        return 0;
    }
    int r = win_flock_acquire(&h->file);
    if (r == 0) h->lock_depth = 1;
    return r;
}

int tavo_flock_release(TavoFlockHandle *h) {
    if (h->lock_depth > 0) h->lock_depth--;
    if (h->lock_depth <= 0) {
        h->lock_depth = 0;
        return win_flock_release(&h->file);
    }
    return 0;
}

int tavo_flock_write(TavoFlockHandle *h, int32_t index, int32_t value) {
    unsigned char b[4] = {uint8_t(uint32_t(value)), uint8_t(uint32_t(value) >> 8),
                          uint8_t(uint32_t(value) >> 16), uint8_t(uint32_t(value) >> 24)};
    int r = win_pwrite(&h->file, b, 4, index * 4);
    if (r < 0) std::printf("ERROR: tavo_flock_write() returns error=%lld\n", (long long)r);
    return r;
}

int tavo_flock_read(TavoFlockHandle *h, int32_t index, int32_t *value) {
    unsigned char b[4];
    int r = win_pread(&h->file, b, 4, index * 4);
    if (r < 0) {
        std::printf("ERROR: tavo_flock_read() returns error=%lld\n", (long long)r);
        return r;
    }
    *value = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                     uint32_t(b[3]) << 24);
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

int32_t tavo_sem_set_value(int32_t index, int32_t value) {
    if (flock_handle == nullptr || !acquire(flock_handle)) return 0;
    tavo_flock_write(flock_handle, index, value);
    tavo_flock_release(flock_handle);
    return 0;
}

// P. The counter changes only while this handle holds the file lock, and only
// after it has been read: a failed read, a refused lock or a missing file all
// count as "not yet" and the waiter polls again.
void tavo_sem_down(int32_t index) {
    if (!valid_index(index)) return;
    std::unique_lock<std::mutex> guard(process_mutex);
    while (true) {
        if (ensure_loaded() && acquire(flock_handle)) {
            int32_t v = 0;
            if (tavo_flock_read(flock_handle, index, &v) == 0 && v > 0) {
                int w = tavo_flock_write(flock_handle, index, v - 1);
                tavo_flock_release(flock_handle);
                if (w == 0) return;
            } else {
                tavo_flock_release(flock_handle);
            }
        }
        guard.unlock();
        tavo_usleep(kPollUsec);
        guard.lock();
    }
}

// V. Never writes a value made from a counter it could not read. A signal
// that cannot be delivered (no file, lock refused, read failed) is retried
// for a while rather than dropped, since a lost V on the master lock would
// hold every process of the simulation for good.
void tavo_sem_up(int32_t index) {
    if (!valid_index(index)) return;
    std::unique_lock<std::mutex> guard(process_mutex);
    for (int attempt = 0; attempt < 250; ++attempt) {
        if (ensure_loaded() && acquire(flock_handle)) {
            int32_t v = 0;
            bool done = tavo_flock_read(flock_handle, index, &v) == 0 &&
                        tavo_flock_write(flock_handle, index, v + 1) == 0;
            tavo_flock_release(flock_handle);
            if (done) return;
        }
        guard.unlock();
        tavo_usleep(kPollUsec);
        guard.lock();
    }
    std::printf("ERROR: tavo_sem_up() can not signal counter %d\n", index);
}

namespace tavo::utils::sem::flock {

int32_t create(int32_t sem_id) {
    std::string path = flock_path();
    if (flock_handle != nullptr) tavo_flock_close(flock_handle);
    set_thread_handle(tavo_flock_create(path.c_str()));
    if (flock_handle == nullptr) return -1;
    missing_reported = false;
    if (sem_id == kMasterSegmentKey) {
        tavo_sem_set_value(0, 1);
        for (int32_t i = 1; i <= 4; ++i) tavo_sem_set_value(i, 0);
    }
    return sem_id;
}

#define TAVO_CHECK_SEM_ID(sem_id) TAVO_CHECK_TEXT((sem_id) >= 0, "sem_id >= 0")

void destroy(int32_t sem_id) {
    TAVO_CHECK_SEM_ID(sem_id);
    if (flock_handle != nullptr) {
        tavo_flock_close(flock_handle);
        flock_handle = nullptr;
    }
}

void master_lock(int32_t sem_id) {
    TAVO_CHECK_SEM_ID(sem_id);
    tavo_sem_down(0);
}

void master_unlock(int32_t sem_id) {
    TAVO_CHECK_SEM_ID(sem_id);
    tavo_sem_up(0);
}

void asset_down(int32_t sem_id, int32_t asset_id) {
    TAVO_CHECK_SEM_ID(sem_id);
    tavo_sem_down(asset_id + 1);
}

void asset_up(int32_t sem_id, int32_t asset_id) {
    TAVO_CHECK_SEM_ID(sem_id);
    tavo_sem_up(asset_id + 1);
}

}  // namespace tavo::utils::sem::flock

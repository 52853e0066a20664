#include "tavo/tavo_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tavo/data/tavo_master_data.h"
#include "tavo/tavo_impl.h"
#include "tavo/utils/tavo_assert.h"
#include "tavo/utils/tavo_share/impl/tavo_sem_flock.h"

namespace {
constexpr int64_t kLogLockLimitUsec = 2000000;

std::atomic<bool> entries_on{true};

// Entries dropped since the last one that got in. Said when an entry gets
// in again, or when the process ends with some still untold.
std::atomic<uint32_t> dropped_entries{0};

void say_dropped(uint32_t n) {
    std::printf("WARN: %u shared-log entries dropped: the master lock could not be had\n",
                unsigned(n));
    std::fflush(stdout);
}

struct DroppedAtExit {
    ~DroppedAtExit() {
        if (uint32_t n = dropped_entries.exchange(0)) say_dropped(n);
    }
} dropped_at_exit;

std::string vformat(const char *format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (size_t(n) < sizeof(small)) return std::string(small, size_t(n));
    std::vector<char> big(size_t(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    return std::string(big.data(), size_t(n));
}
}  // namespace

namespace tavo {

void set_shared_log_entries(bool on) { entries_on.store(on); }

void log(const char *level, const char *file, int line, const char *function, const char *format,
         ...) {
    auto md = master_data_ptr;
    if (!md || !entries_on.load()) return;
    if (md->is_locked()) {
        std::printf("WARN: tavo log is discarded because of master lock is locked....\n");
        return;
    }
    std::string fn = tavo::utils::qualified_function_name(function);
    va_list args;
    va_start(args, format);
    md->log(level, file, line, fn.c_str(), format, args);
    va_end(args);
}

}  // namespace tavo

namespace tavo::data {

// The caller's message is expanded first and then placed into the entry as a
// plain string, so a '%' in a path, a function name or an argument can never
// act as a conversion.
void TavoMasterData::log(const char *level, const char *file, int line, const char *function,
                         const char *format, va_list args) {
    std::string message = vformat(format, args);
    char prefix[1024];
    std::snprintf(prefix, sizeof(prefix), "%s [%s:%d %s] ", level, file, line, function);
    add_log_text((std::string(prefix) + message).c_str());
}

void TavoMasterData::add_log(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    add_log_text(text.c_str());
}

// The body of add_log, and of log, which hands its entry on to add_log: the
// check is add_log's.
void TavoMasterData::add_log_text(const char *text) {
    if (!TAVO_CHECK_IN("tavo::data::TavoMasterData::add_log", this->master_datap_ != nullptr)) {
        return;
    }
    // Bounded: a reader such as tavo-cmd must not wait for ever behind a
    // holder that is paused. Each entry waits its own bound; the first drop
    // says why, and the count of drops is said once entries get in again.
    namespace flk = tavo::utils::sem::flock;
    if (!lock_within(kLogLockLimitUsec)) {
        if (dropped_entries.fetch_add(1) != 0) return;
        // An unusable file or an ended master has been told by the wait.
        if (flk::last_master_wait_failure() != flk::WaitFailure::timed_out) return;
        std::printf("WARN: tavo log entry dropped: master lock held by pid=%u for over %d s\n",
                    unsigned(flk::master_lock_holder()), int(kLogLockLimitUsec / 1000000));
        std::fflush(stdout);
        return;
    }
    int32_t index = tavo::shared::load(&master_datap_->log_count);
    bool full = index >= TAVO_LOG_ENTRY_MAX || index < 0;
    if (!full) tavo::shared::store(&master_datap_->log_count, index + 1);
    unlock();
    if (uint32_t n = dropped_entries.exchange(0)) say_dropped(n);
    if (full) return;
    char *entry = master_datap_->log_entries[index];
    size_t len = std::strlen(text);
    size_t n = len < TAVO_LOG_ENTRY_SIZE - 1 ? len : TAVO_LOG_ENTRY_SIZE - 1;
    std::memcpy(entry, text, n);
    entry[n] = '\0';
    if (len >= TAVO_LOG_ENTRY_SIZE) {
        std::fprintf(stderr, "Warning: Log message truncated to fit %d byte limit.\n",
                     TAVO_LOG_ENTRY_SIZE);
    }
}

void TavoMasterData::print_log() {
    if (!TAVO_CHECK(this->master_datap_ != nullptr)) return;
    for (int32_t i = 0;; ++i) {
        int32_t count = tavo::shared::load(&master_datap_->log_count);
        // A damaged count can never lead past the table.
        if (count > TAVO_LOG_ENTRY_MAX) count = TAVO_LOG_ENTRY_MAX;
        if (i >= count) break;
        const char *entry = master_datap_->log_entries[i];
        size_t n = strnlen(entry, TAVO_LOG_ENTRY_SIZE);
        std::fwrite(entry, 1, n, stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

}  // namespace tavo::data

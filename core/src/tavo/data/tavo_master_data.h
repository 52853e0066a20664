// A process's handle on the master record (key 0xff): the master creates and
// zeroes it with init, every other process maps it with load. It also hands
// out the master lock, counter 0 of the semaphore file, which is one lock for
// both segments, has no owner and is not re-entrant.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tavo/data/tavo_master_data_layout.h"
#include "tavo/data/tavo_pdu_data.h"
#include "tavo/utils/tavo_process.h"
#include "tavo/utils/tavo_shared_memory.h"

namespace tavo::data {

#define TAVO_MASTER_READY() record_ready(__FILE__, __PRETTY_FUNCTION__, __LINE__)

constexpr int64_t kAssetTimeoutUsec = 30000000;

class TavoMasterData {
public:
    TavoMasterData() = default;
    // Gives up the master's claim on the directory, if this object holds it.
    virtual ~TavoMasterData();
    TavoMasterData(const TavoMasterData &) = delete;
    TavoMasterData &operator=(const TavoMasterData &) = delete;

    bool init(const std::string &shm_type);
    bool load(const std::string &shm_type);
    void destroy();
    // False, with one line, when the master lock can not be had (the
    // semaphore file is unusable); the unlock that pairs with it is harmless.
    bool lock();
    // The same, but false without a word once timeout_usec have passed.
    bool lock_within(int64_t timeout_usec);
    void unlock();
    bool is_locked() const { return is_locked_.load(); }

    uint32_t get_master_pid();
    // The master that the record names now.
    tavo::utils::ProcessRecord master_record() const;
    // Whether the process named as master (or as asset id's registrant)
    // still runs. A system call each: ask at a bounded interval, not per step.
    bool is_master_alive();
    bool is_asset_alive(int32_t id);
    // The master whose run this process takes part in: its own after init;
    // after load, the one the record named then; after a registration, the
    // one it registered under. Its run has ended for this process once the
    // record names another master (one that started since), or once that
    // master has ended; the first is two loads, the second a system call.
    tavo::utils::ProcessRecord joined_master() const;
    bool is_joined_master_current() const;
    bool has_joined_master_ended();
    // The master's refusal of requests once it has begun to end. Set and
    // cleared only by the master's own process, under the master lock;
    // false when this process is not the master or the lock can not be had.
    bool set_master_closing(bool closing);
    bool is_master_closing() const;
    std::string get_shm_type() const { return shm_type_; }
    int32_t &ref_state_nolock();
    TavoTimeSet &ref_time_nolock();
    int32_t get_semid();
    // The record in this process's view (null until init or load).
    TavoMasterDataLayout *layout() const { return master_datap_; }

    // Asset table.
    int32_t alloc_asset(const std::string &name, int32_t type,
                        const TavoAssetEventCallbacks *callbacks);
    bool free_asset(const std::string &name);
    TavoAssetEntry *find_asset(const std::string &name);
    // Slot id is in use by the asset of that name.
    bool is_asset_named(int32_t id, const std::string &name);
    TavoAssetEntry *get_asset(int32_t id);
    TavoAssetEventEntry *get_asset_event(int32_t id);
    void get_asset_names(std::vector<std::shared_ptr<std::string>> &names);
    bool is_all_feedback();
    bool is_asset_timeout(int32_t id);
    void get_asset_times(std::vector<int64_t> &times);
    void update_asset_time(int32_t id);
    // Whether slot id is registered by this very process.
    bool is_asset_of_this_process(int32_t id);

    // PDU data.
    std::shared_ptr<TavoPduData> get_pdu_data() { return pdu_data_; }
    // The same object without a copy of the shared pointer, for the master's
    // cycle; it lives as long as this master data.
    TavoPduData *pdu_data() const { return pdu_data_.get(); }
    void create_pdu();
    void reset_pdu();

    // Shared log.
    void log(const char *level, const char *file, int line, const char *function,
             const char *format, va_list args);
    void add_log(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void print_log();

    // Dump of the whole record.
    void print_master_data();

private:
    // The precondition of the operations that need the record: prints the
    // assertion line (with the caller's position) when it is missing.
    bool record_ready(const char *file, const char *pretty_function, int line);
    void reclaim_ended_assets(std::vector<std::string> &lines);
    void add_log_text(const char *text);
    void join(const tavo::utils::ProcessRecord &master);
    void release_claim();
    // The record becomes (or stops being) the one that the semaphore file
    // asks who the master is.
    void publish_record();
    void unpublish_record();

    std::shared_ptr<tavo::utils::TavoSharedMemory> shmp_;
    TavoMasterDataLayout *master_datap_ = nullptr;
    std::shared_ptr<TavoPduData> pdu_data_;
    std::string shm_type_ = "shm";
    std::atomic<bool> is_locked_{false};
    // Written by the thread that registers, read by the others.
    std::atomic<uint32_t> joined_pid_{0}, joined_token_{0}, joined_ns_{0};
    // The master's claim on the segment directory, while this object holds it.
    TavoOsFile claim_;
    bool claimed_ = false;
};

// Holds the master lock from construction to release() or the end of the
// scope, so that every way out, an exception included, gives it back.
class TavoMasterLockScope {
public:
    explicit TavoMasterLockScope(TavoMasterData &md) : md_(md), held_(md.lock()) {}
    ~TavoMasterLockScope() { release(); }
    TavoMasterLockScope(const TavoMasterLockScope &) = delete;
    TavoMasterLockScope &operator=(const TavoMasterLockScope &) = delete;
    // False when the lock could not be had (see TavoMasterData::lock).
    bool held() const { return held_; }
    void release() {
        if (held_) md_.unlock();
        held_ = false;
    }

private:
    TavoMasterData &md_;
    bool held_;
};

}  // namespace tavo::data

// The asset table: four slots, each an asset entry and an event entry. A
// slot's index is the asset's id everywhere in the core.
//
// Allocation and release run under the master lock. Lookups, tests and time
// updates run without it, from other processes too, so `type` is the field
// that makes a slot count: it is written last (after the whole entry) with a
// release store and read with acquire loads.
#include <cstdio>
#include <cstring>

#include "tavo/data/tavo_master_data.h"
#include "tavo/tavo_log.h"
#include "tavo/utils/tavo_clock.h"
#include "tavo/utils/tavo_process.h"

namespace tavo::data {

namespace {

bool valid_asset_id(int32_t id) { return id >= 0 && id < TAVO_DATA_MAX_ASSET_NUM; }

bool slot_in_use(const TavoAssetEntry &entry) { return tavo::shared::load(&entry.type) != 0; }

// What this system keeps of a slot's occupant beyond the format goes with
// the slot: a program that registers in it next may write only the pid.
void forget_occupant(TavoAssetEventEntry &ev) {
    tavo::shared::store(&ev.pid_token, 0u);
    tavo::shared::store(&ev.pid_ns, 0u);
}

bool flag_set(const bool *flag) {
    // Read as a byte: the file may hold any value there.
    return tavo::shared::load(reinterpret_cast<const uint8_t *>(flag)) != 0;
}

}  // namespace

int32_t TavoMasterData::alloc_asset(const std::string &name, int32_t type,
                                    const TavoAssetEventCallbacks *callbacks) {
    tavo::utils::ProcessRecord me = tavo::utils::current_process_record();
    if (!TAVO_MASTER_READY()) return -1;
    // Both refusals are logged before the lock is taken: the shared log
    // takes it too.
    if (type == 0) {
        TAVO_LOG_ERROR("alloc_asset type is unknown");
        return -1;
    }
    if (name.length() > TAVO_FIXED_STRLEN_MAX) {
        TAVO_LOG_ERROR("alloc_asset name len is big: %d", int(name.length()));
        return -1;
    }
    int32_t result = -1;
    std::vector<std::string> reclaimed;
    {
        TavoMasterLockScope held(*this);
        if (!held.held()) return -1;
        TavoMasterDataLayout *r = master_datap_;
        if (tavo::shared::load(&r->state) == TavoSim_Stopped) reclaim_ended_assets(reclaimed);
        if (tavo::shared::load(&r->state) == TavoSim_Stopped && find_asset(name) == nullptr &&
            tavo::shared::load(&r->asset_num) < TAVO_DATA_MAX_ASSET_NUM) {
            for (int32_t i = 0; i < TAVO_DATA_MAX_ASSET_NUM; ++i) {
                TavoAssetEntry &entry = r->assets[i];
                if (slot_in_use(entry)) continue;
                TavoAssetEventEntry &ev = r->assets_ev[i];
                entry.id = i;
                ev.reserved = -1;
                if (callbacks != nullptr) {
                    entry.callbacks = *callbacks;
                } else {
                    entry.callbacks = TavoAssetEventCallbacks{0, 0, 0};
                }
                ev.pid = me.pid;
                ev.pid_token = me.token;
                ev.pid_ns = me.ns;
                tavo::shared::store(&ev.ctime, 0);
                tavo::shared::store(&ev.update_time, get_clock_usec());
                // A slot freed after a time-out still holds its Error event with
                // the answer set; the new occupant starts clean.
                tavo::shared::store(&ev.event, int32_t(TavoAssetEvent_None));
                tavo::shared::store(&ev.event_feedback, false);
                tavo::utils::tavo_string2fixed(name, entry.name);
                tavo::shared::store(&entry.type, type);
                tavo::shared::store(&r->asset_num, tavo::shared::load(&r->asset_num) + 1);
                result = i;
                // The run this asset takes part in is this master's.
                join(master_record());
                break;
            }
        }
    }
    // Reported once the lock is free again.
    for (const std::string &line : reclaimed) std::printf("%s\n", line.c_str());
    if (!reclaimed.empty()) std::fflush(stdout);
    return result;
}

// A slot stays taken after its process has ended (nothing unregisters an
// asset at exit); a process restarted at once, or any newcomer, would find
// its name taken or the table full until the master's time-out ran. Caller
// holds the master lock; the lines are for after it.
void TavoMasterData::reclaim_ended_assets(std::vector<std::string> &lines) {
    TavoMasterDataLayout *r = master_datap_;
    for (int32_t i = 0; i < TAVO_DATA_MAX_ASSET_NUM; ++i) {
        TavoAssetEntry &entry = r->assets[i];
        if (!slot_in_use(entry) || is_asset_alive(i)) continue;
        std::string old_name = *tavo::utils::tavo_fixed2string(entry.name);
        lines.push_back("INFO: asset slot " + std::to_string(i) + " of " + old_name + " (pid " +
                        std::to_string(tavo::shared::load(&r->assets_ev[i].pid)) +
                        ") reclaimed: its process has ended");
        tavo::shared::store(&entry.type, 0);
        forget_occupant(r->assets_ev[i]);
        uint32_t n = tavo::shared::load(&r->asset_num);
        if (n > 0) tavo::shared::store(&r->asset_num, n - 1);
    }
}

bool TavoMasterData::is_asset_alive(int32_t id) {
    if (master_datap_ == nullptr || !valid_asset_id(id)) return false;
    const TavoAssetEventEntry &ev = master_datap_->assets_ev[id];
    return tavo::utils::process_alive(tavo::shared::load(&ev.pid),
                                      tavo::shared::load(&ev.pid_token),
                                      tavo::shared::load(&ev.pid_ns));
}

bool TavoMasterData::is_asset_of_this_process(int32_t id) {
    if (master_datap_ == nullptr || !valid_asset_id(id)) return false;
    return slot_in_use(master_datap_->assets[id]) &&
           tavo::shared::load(&master_datap_->assets_ev[id].pid) == tavo::utils::current_pid();
}

bool TavoMasterData::free_asset(const std::string &name) {
    if (master_datap_ == nullptr) return false;
    bool freed = false;
    TavoMasterLockScope held(*this);
    if (!held.held()) return false;
    TavoMasterDataLayout *r = master_datap_;
    int32_t state = tavo::shared::load(&r->state);
    if (state == TavoSim_Stopped || state == TavoSim_Error) {
        TavoAssetEntry *entry = find_asset(name);
        if (entry != nullptr) {
            tavo::shared::store(&entry->type, 0);
            forget_occupant(r->assets_ev[entry - r->assets]);
            uint32_t n = tavo::shared::load(&r->asset_num);
            if (n > 0) tavo::shared::store(&r->asset_num, n - 1);
            freed = true;
        }
    }
    return freed;
}

bool TavoMasterData::is_asset_named(int32_t id, const std::string &name) {
    if (master_datap_ == nullptr || !valid_asset_id(id)) return false;
    const TavoAssetEntry &entry = master_datap_->assets[id];
    if (!slot_in_use(entry)) return false;
    uint32_t len = tavo::utils::tavo_fixed_len(entry.name);
    return len == name.length() && std::memcmp(entry.name.str, name.data(), len) == 0;
}

TavoAssetEntry *TavoMasterData::find_asset(const std::string &name) {
    if (master_datap_ == nullptr) return nullptr;
    for (int32_t i = 0; i < TAVO_DATA_MAX_ASSET_NUM; ++i) {
        if (is_asset_named(i, name)) return &master_datap_->assets[i];
    }
    return nullptr;
}

TavoAssetEntry *TavoMasterData::get_asset(int32_t id) {
    if (master_datap_ == nullptr || !valid_asset_id(id)) return nullptr;
    TavoAssetEntry &entry = master_datap_->assets[id];
    return slot_in_use(entry) ? &entry : nullptr;
}

TavoAssetEventEntry *TavoMasterData::get_asset_event(int32_t id) {
    if (master_datap_ == nullptr || !valid_asset_id(id)) return nullptr;
    if (!slot_in_use(master_datap_->assets[id])) return nullptr;
    return &master_datap_->assets_ev[id];
}

void TavoMasterData::get_asset_names(std::vector<std::shared_ptr<std::string>> &names) {
    if (master_datap_ == nullptr) return;
    TavoMasterLockScope held(*this);
    if (!held.held()) return;
    for (int32_t i = 0; i < TAVO_DATA_MAX_ASSET_NUM; ++i) {
        const TavoAssetEntry &entry = master_datap_->assets[i];
        if (slot_in_use(entry)) names.push_back(tavo::utils::tavo_fixed2string(entry.name));
    }
}

bool TavoMasterData::is_all_feedback() {
    if (master_datap_ == nullptr) return true;
    for (int32_t i = 0; i < TAVO_DATA_MAX_ASSET_NUM; ++i) {
        if (!slot_in_use(master_datap_->assets[i])) continue;
        if (!flag_set(&master_datap_->assets_ev[i].event_feedback)) return false;
    }
    return true;
}

bool TavoMasterData::is_asset_timeout(int32_t id) {
    if (master_datap_ == nullptr || !valid_asset_id(id)) return false;
    int64_t last = tavo::shared::load(&master_datap_->assets_ev[id].update_time);
    // A contact time too far in the future to add the limit to (a damaged
    // record) is no time-out, and no overflow.
    if (last > INT64_MAX - kAssetTimeoutUsec) return false;
    return is_timeout(last, kAssetTimeoutUsec);
}

void TavoMasterData::get_asset_times(std::vector<int64_t> &times) {
    if (master_datap_ == nullptr) return;
    for (int32_t i = 0; i < TAVO_DATA_MAX_ASSET_NUM; ++i) {
        if (slot_in_use(master_datap_->assets[i])) {
            times.push_back(tavo::shared::load(&master_datap_->assets_ev[i].ctime));
        }
    }
}

void TavoMasterData::update_asset_time(int32_t id) {
    TavoAssetEventEntry *ev = get_asset_event(id);
    if (ev != nullptr) tavo::shared::store(&ev->update_time, get_clock_usec());
}

}  // namespace tavo::data

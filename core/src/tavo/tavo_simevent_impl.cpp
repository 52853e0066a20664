/*
 * Drives the simulation state held in the shared master record. A request moves the state and
 * posts the matching event to the registered assets under one holding of the master lock, and the
 * master's repeated do_event_handling completes the transition once the answers are in. Assets
 * that time out or whose process has ended are gathered under the lock; after its release the
 * state is forced to error and they are unregistered. The PDU calls bypass all this and go
 * straight to the PDU data.
 */
#include "tavo/tavo_simevent_impl.h"

#include <algorithm>
#include <cstdio>

#include "tavo/tavo_log.h"
#include "tavo/utils/tavo_shared_access.h"
#include "tavo/utils/tavo_string.h"

namespace tavo {

using tavo::core::rpc::PendingEvent;
using tavo::data::TavoMasterData;

namespace {
// Matches no state: the forced error transition accepts any.
constexpr TavoSimulationState kAnyState = TavoSimulationState(7);
}  // namespace

// create_partaker can return null, so asset_controller_ is tested before it is used.
TavoSimulationEventController::TavoSimulationEventController(
    std::shared_ptr<TavoMasterData> master_data)
    : master_data_(std::move(master_data)), asset_controller_(tavo::create_partaker()) {}

TavoSimulationEventController::~TavoSimulationEventController() {
    master_data_.reset();
    asset_controller_.reset();
}

TavoSimulationState TavoSimulationEventController::state() {
    return TavoSimulationState(tavo::shared::load(&master_data_->ref_state_nolock()));
}

// True means only that the request was accepted: the state is then Starting, and Running follows
// when do_event_handling finds every answer in.
bool TavoSimulationEventController::start() {
    TAVO_LOG_INFO("Event: Start");
    return trigger_event(TavoSim_Stopped, TavoSim_Starting, TavoAssetEvent_Start);
}

bool TavoSimulationEventController::stop() {
    TAVO_LOG_INFO("Event: Stop");
    return trigger_event(TavoSim_Running, TavoSim_Stopping, TavoAssetEvent_Stop);
}

bool TavoSimulationEventController::reset() {
    TAVO_LOG_INFO("Event: Reset");
    // This read is made without the lock and only picks the transition. trigger_event compares the
    // state again under the lock, so a change in between makes the reset return false. From Error
    // the state goes directly to Stopped, with no Resetting phase to wait through.
    switch (state()) {
        case TavoSim_Stopped:
            return trigger_event(TavoSim_Stopped, TavoSim_Resetting, TavoAssetEvent_Reset);
        case TavoSim_Error:
            return trigger_event(TavoSim_Error, TavoSim_Stopped, TavoAssetEvent_Reset);
        default:
            return false;
    }
}

bool TavoSimulationEventController::trigger_event(TavoSimulationState expected,
                                                  TavoSimulationState next, TavoAssetEvent event) {
    if (master_data_->layout() == nullptr) return false;
    std::vector<PendingEvent> pending;
    bool ok = false;
    {
        tavo::data::TavoMasterLockScope held(*master_data_);
        if (!held.held()) return false;
        int32_t &state = master_data_->ref_state_nolock();
        // A request is refused unless the state is the expected one: start while Running finds
        // Running instead of Stopped, so nothing is stored or published. The error transition
        // skips this comparison.
        ok = tavo::shared::load(&state) == int32_t(expected) || next == TavoSim_Error;
        // A master that has begun to end would not carry a request out: the
        // record would be left in a transition that nobody finishes.
        if (next != TavoSim_Error && master_data_->is_master_closing()) ok = false;
        if (ok) {
            // State and events change in the same holding, so the master cannot look at the
            // answers between the two and take those to an earlier event for answers to this one.
            tavo::shared::store(&state, int32_t(next));
            publish_event(event, pending);
        }
    }
    // Deliveries wait until the lock is free, so a slow one does not keep other processes out of
    // the master record. After a refused request pending is empty and nothing is delivered.
    for (const auto &p : pending) tavo::core::rpc::deliver_event(master_data_, p.asset_id, p.event);
    return ok;
}

void TavoSimulationEventController::publish_event(TavoAssetEvent event,
                                                  std::vector<PendingEvent> &pending) {
    for (int32_t id = 0; id < TAVO_DATA_MAX_ASSET_NUM; ++id) {
        auto *asset = master_data_->get_asset(id);
        auto *entry = master_data_->get_asset_event(id);
        // Slots without a registered asset are passed over.
        if (asset == nullptr || entry == nullptr) continue;
        switch (event) {
            case TavoAssetEvent_Start:
            case TavoAssetEvent_Stop:
                if (tavo::core::rpc::post_event(*master_data_, id, event)) {
                    pending.push_back({id, event});
                }
                break;
            case TavoAssetEvent_Reset:
                // An asset left in error counts as answered and keeps its
                // event until the next start.
                if (tavo::shared::load(&entry->event) == int32_t(TavoAssetEvent_Error)) {
                    tavo::shared::store(&entry->event_feedback, true);
                } else if (tavo::core::rpc::post_event(*master_data_, id, event)) {
                    pending.push_back({id, event});
                }
                break;
            case TavoAssetEvent_Error:
                // An error asks for no reply: the answer is set along with the event, and nothing
                // is queued for delivery.
                tavo::shared::store(&entry->event, int32_t(TavoAssetEvent_Error));
                tavo::shared::store(&entry->event_feedback, true);
                break;
            default:
                break;
        }
    }
}

bool TavoSimulationEventController::do_event_handling(TavoSimulationState &prev,
                                                      TavoSimulationState &next) {
    if (master_data_->layout() == nullptr) {
        prev = next = state();
        return false;
    }
    int32_t &state = master_data_->ref_state_nolock();
    // Only the master completes a transition, so in any other state nothing
    // can change under the lock: skip it. A request that begins a transition
    // stores its state under the lock and is seen on the next cycle.
    TavoSimulationState seen = TavoSimulationState(tavo::shared::load(&state));
    bool in_transition =
        seen == TavoSim_Starting || seen == TavoSim_Stopping || seen == TavoSim_Resetting;
    // An asset whose process has ended will neither answer nor report its
    // time: in a transition and while running (where the world clock would
    // wait for it for ever) it is taken at once for one that timed out.
    bool check_ended = (in_transition || seen == TavoSim_Running) && ended_check_.due();
    // any_asset_ended is a first look without the lock, so a running simulation takes the lock
    // here only when that look finds something. During a transition the lock is needed in every
    // cycle, because the answers have to be checked.
    if (!in_transition && !(check_ended && any_asset_ended())) {
        prev = next = seen;
        return false;
    }
    std::vector<int32_t> error_assets;
    std::vector<std::string> error_names;
    tavo::data::TavoMasterLockScope held(*master_data_);
    if (!held.held()) {
        // Without the lock nothing may be written; the next cycle tries again.
        prev = next = seen;
        return false;
    }
    // Read again under the lock, since a request may have come in after the first look: seen can
    // be Running while prev is already Stopping.
    prev = TavoSimulationState(tavo::shared::load(&state));
    advance_state(&error_assets);
    next = TavoSimulationState(tavo::shared::load(&state));
    bool changed = prev != next;
    // Ended assets matter only while something still waits for them. A transition that has just
    // completed is left alone in this step, and in Stopped or Error no answer or time is awaited.
    if (check_ended && !changed && prev != TavoSim_Error && prev != TavoSim_Stopped) {
        collect_ended_assets(&error_assets);
    }
    // Names are taken while the slots cannot change hands.
    for (int32_t id : error_assets) {
        auto *asset = master_data_->get_asset(id);
        error_names.push_back(asset ? *tavo::utils::tavo_fixed2string(asset->name) : std::string());
    }
    // Must come before trigger_event, which takes the master lock itself.
    held.release();

    if (!error_assets.empty()) {
        // prev and next keep the values from before the forced error. If asset 3 times out in
        // Starting, this call reports Starting for both and returns false; the next call reports
        // Error for both, unless a reset comes first.
        trigger_event(kAnyState, TavoSim_Error, TavoAssetEvent_Error);
        for (size_t i = 0; i < error_assets.size(); ++i) {
            auto *asset = master_data_->get_asset(error_assets[i]);
            // With the lock released, a slot may already belong to another asset. Comparing the
            // name as well as the id keeps a newcomer from being unregistered in place of the
            // failed one.
            if (asset == nullptr ||
                *tavo::utils::tavo_fixed2string(asset->name) != error_names[i]) {
                continue;  // freed meanwhile
            }
            if (asset_controller_) asset_controller_->asset_unregister(error_names[i]);
        }
    }
    return changed;
}

void TavoSimulationEventController::do_event_handling() {
    TavoSimulationState prev, next;
    do_event_handling(prev, next);
}

// Timeouts are looked at only while an answer is missing, so a late answer that completes the set
// still wins. With a null error_assets, transitions are completed but no timeouts are collected.
void TavoSimulationEventController::advance_state(std::vector<int32_t> *error_assets) {
    int32_t &state = master_data_->ref_state_nolock();
    switch (tavo::shared::load(&state)) {
        case TavoSim_Starting:
            if (master_data_->is_all_feedback()) {
                tavo::shared::store(&state, int32_t(TavoSim_Running));
            } else if (error_assets != nullptr) {
                collect_timeout_assets(error_assets);
            }
            break;
        case TavoSim_Stopping:
        case TavoSim_Resetting:
            if (master_data_->is_all_feedback()) {
                tavo::shared::store(&state, int32_t(TavoSim_Stopped));
            } else if (error_assets != nullptr) {
                collect_timeout_assets(error_assets);
            }
            break;
        default:
            break;
    }
}

// Changes no shared data: it only reports and gathers ids. The state is read just for the message.
void TavoSimulationEventController::collect_timeout_assets(std::vector<int32_t> *error_assets) {
    if (error_assets == nullptr) return;
    int32_t state = tavo::shared::load(&master_data_->ref_state_nolock());
    for (int32_t id = 0; id < TAVO_DATA_MAX_ASSET_NUM; ++id) {
        if (master_data_->get_asset_event(id) == nullptr) continue;
        if (!master_data_->is_asset_timeout(id)) continue;
        std::printf("ERROR: timeout asset_id=%dstated=%d\n", id, state);
        std::fflush(stdout);
        error_assets->push_back(id);
    }
}

// Stops at the first hit. The result may be out of date by the time the lock is held, so
// collect_ended_assets tests each asset again.
bool TavoSimulationEventController::any_asset_ended() {
    for (int32_t id = 0; id < TAVO_DATA_MAX_ASSET_NUM; ++id) {
        if (master_data_->get_asset_event(id) != nullptr && !master_data_->is_asset_alive(id)) {
            return true;
        }
    }
    return false;
}

void TavoSimulationEventController::collect_ended_assets(std::vector<int32_t> *error_assets) {
    int32_t state = tavo::shared::load(&master_data_->ref_state_nolock());
    bool running = state == TavoSim_Running;
    for (int32_t id = 0; id < TAVO_DATA_MAX_ASSET_NUM; ++id) {
        const auto *ev = master_data_->get_asset_event(id);
        if (ev == nullptr || master_data_->is_asset_alive(id)) continue;
        // An asset that answered the transition and then ended (its run is
        // over) holds nothing up; while running, every asset's time counts.
        if (!running &&
            tavo::shared::load(reinterpret_cast<const uint8_t *>(&ev->event_feedback))) {
            continue;
        }
        // collect_timeout_assets may have added this id earlier in the same step; one entry per
        // asset means one report and one unregistering.
        if (std::find(error_assets->begin(), error_assets->end(), id) != error_assets->end()) {
            continue;
        }
        std::printf("ERROR: asset_id=%d (pid %u) has ended\n", id,
                    unsigned(tavo::shared::load(&ev->pid)));
        // The same text as for a real timeout, so output that is searched for timeouts shows ended
        // assets too.
        std::printf("ERROR: timeout asset_id=%dstated=%d\n", id, state);
        std::fflush(stdout);
        error_assets->push_back(id);
    }
}

// The result is true even when no names were added.
bool TavoSimulationEventController::get_asset_names(
    std::vector<std::shared_ptr<std::string>> &asset_names) {
    master_data_->get_asset_names(asset_names);
    return true;
}

// Without PDU data the result is -1, while write_pdu and read_pdu return false.
int32_t TavoSimulationEventController::get_channel_id(const std::string &robo_name,
                                                      int32_t channel_id) {
    auto pdu = master_data_->get_pdu_data();
    return pdu ? pdu->get_channel_id(robo_name, channel_id) : -1;
}

bool TavoSimulationEventController::write_pdu(int32_t channel_id, const void *pdu_data,
                                              uint64_t len) {
    auto pdu = master_data_->get_pdu_data();
    return pdu && pdu->write_pdu_nosync(channel_id, pdu_data, size_t(len));
}

bool TavoSimulationEventController::read_pdu(int32_t channel_id, void *pdu_data, uint64_t len) {
    auto pdu = master_data_->get_pdu_data();
    return pdu && pdu->read_pdu_nosync(channel_id, pdu_data, size_t(len));
}

// -1 tells missing PDU data apart from a size of 0.
int64_t TavoSimulationEventController::pdu_size(int32_t channel_id) {
    auto pdu = master_data_->get_pdu_data();
    return pdu ? pdu->pdu_size(channel_id) : -1;
}

void TavoSimulationEventController::print_master_data() { master_data_->print_master_data(); }

void TavoSimulationEventController::print_memory_log() { master_data_->print_log(); }

}  // namespace tavo

// The simulation state machine shared through the master record: start,
// stop and reset requests, publication of the matching asset events, and the
// completion of a transition once every registered asset has answered (or the
// error state once one has gone silent for 30 seconds, or its process has
// ended).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tavo/core/rpc/tavo_internal_rpc.h"
#include "tavo/data/tavo_master_data.h"
#include "tavo/tavo_core.h"
#include "tavo/utils/tavo_idle.h"

namespace tavo {

class TavoSimulationEventController : public ITavoSimulationEventController {
public:
    // Also makes the process's asset controller when there is none yet.
    explicit TavoSimulationEventController(std::shared_ptr<tavo::data::TavoMasterData> master_data);
    ~TavoSimulationEventController() override;

    TavoSimulationState state() override;
    bool start() override;
    bool stop() override;
    bool reset() override;
    bool get_asset_names(std::vector<std::shared_ptr<std::string>> &asset_names) override;
    int32_t get_channel_id(const std::string &robo_name, int32_t channel_id) override;
    bool write_pdu(int32_t channel_id, const void *pdu_data, uint64_t len) override;
    bool read_pdu(int32_t channel_id, void *pdu_data, uint64_t len) override;
    int64_t pdu_size(int32_t channel_id) override;
    void print_master_data() override;
    void print_memory_log() override;

    // Moves expected to next (any state to TavoSim_Error) and publishes
    // event, in one holding of the master lock; callbacks run after it.
    bool trigger_event(TavoSimulationState expected, TavoSimulationState next,
                       TavoAssetEvent event);
    // One step of the master: completes a pending transition or forces the
    // error state for silent assets. True when the state changed in this
    // step; a forced error does not count.
    bool do_event_handling(TavoSimulationState &prev, TavoSimulationState &next);
    void do_event_handling();

private:
    // Caller holds the master lock. Writes the event and answer of every
    // registered asset; deliveries to assets with callbacks are appended to
    // pending, for after the lock.
    void publish_event(TavoAssetEvent event, std::vector<tavo::core::rpc::PendingEvent> &pending);
    // Caller holds the master lock.
    void advance_state(std::vector<int32_t> *error_assets);
    void collect_timeout_assets(std::vector<int32_t> *error_assets);
    // Whether a registered asset's process has ended; without the lock.
    bool any_asset_ended();
    // Caller holds the master lock. Appends the registered assets whose
    // process has ended and that are not in error_assets yet.
    void collect_ended_assets(std::vector<int32_t> *error_assets);

    std::shared_ptr<tavo::data::TavoMasterData> master_data_;
    std::shared_ptr<ITavoAssetController> asset_controller_;
    // Liveness is a system call per asset: asked a few times a second, not
    // on every cycle of the master.
    tavo::utils::IntervalCheck ended_check_{200000};
};

}  // namespace tavo

// The master's heartbeat: each execute drives the state machine one step,
// creates the PDU segment when the simulation starts running, clears the
// time and the PDU state when a reset completes, and advances the world
// clock while the simulation runs in simulation mode.
#pragma once

#include <memory>
#include <vector>

#include "tavo/core/simulation/time/the_world.h"
#include "tavo/data/tavo_master_data.h"
#include "tavo/tavo_core.h"
#include "tavo/tavo_simevent_impl.h"

namespace tavo {

class TavoMasterControllerImpl : public ITavoMasterController {
public:
    // Makes an event controller of its own over the same master data.
    explicit TavoMasterControllerImpl(std::shared_ptr<tavo::data::TavoMasterData> master_data);
    ~TavoMasterControllerImpl() override;

    // True when this call advanced the world time. Does nothing before
    // set_time_config.
    bool execute() override;
    void set_time_config(int64_t max_delay_usec, int64_t delta_usec) override;
    // 0 before set_time_config.
    int64_t get_max_delay_usec() override;
    int64_t get_delta_usec() override;

private:
    std::shared_ptr<tavo::core::simulation::time::TheWorld> the_world_;
    std::shared_ptr<tavo::data::TavoMasterData> master_data_;
    std::shared_ptr<TavoSimulationEventController> simevent_;
    std::vector<int64_t> asset_times_;
};

}  // namespace tavo

/*
 * Runs one master cycle per execute call: it steps the event controller, acts on the transition
 * reported, then lets the world clock move on from the times the assets have reported. The clock
 * object belongs to this process, and the shared record gets a copy of its time. set_time_config
 * has to come first, because it makes that clock.
 */
#include "tavo/tavo_master_impl.h"

#include <vector>

#include "tavo/utils/tavo_shared_access.h"

namespace tavo {

using tavo::core::simulation::time::TheWorld;
using tavo::data::TavoMasterData;

// simevent_ is built from the member, since the parameter has been moved from by then; this relies
// on master_data_ being declared before simevent_.
TavoMasterControllerImpl::TavoMasterControllerImpl(std::shared_ptr<TavoMasterData> master_data)
    : master_data_(std::move(master_data)),
      simevent_(std::make_shared<TavoSimulationEventController>(master_data_)) {}

TavoMasterControllerImpl::~TavoMasterControllerImpl() {
    simevent_.reset();
    master_data_.reset();
    the_world_.reset();
}

void TavoMasterControllerImpl::set_time_config(int64_t max_delay_usec, int64_t delta_usec) {
    the_world_ = std::make_shared<TheWorld>(max_delay_usec, delta_usec);
    tavo::data::TavoMasterLockScope held(*master_data_);
    if (!held.held()) return;
    auto &timeset = master_data_->ref_time_nolock();
    tavo::shared::store(&timeset.max_delay_usec, max_delay_usec);
    tavo::shared::store(&timeset.delta_usec, delta_usec);
}

int64_t TavoMasterControllerImpl::get_max_delay_usec() {
    return the_world_ ? the_world_->get_max_delay() : 0;
}

int64_t TavoMasterControllerImpl::get_delta_usec() {
    return the_world_ ? the_world_->get_delta() : 0;
}

bool TavoMasterControllerImpl::execute() {
    if (!the_world_) return false;

    TavoSimulationState prev, next;
    if (simevent_->do_event_handling(prev, next)) {
        // prev and next differ only in the step that completes a transition, so this runs once per
        // start, with the master lock already released.
        if (prev == TavoSim_Starting && next == TavoSim_Running) {
            master_data_->create_pdu();
        } else if (prev == TavoSim_Resetting && next == TavoSim_Stopped) {
            {
                // Shared time and world clock go back to 0 together or, without the lock, not at
                // all.
                tavo::data::TavoMasterLockScope held(*master_data_);
                if (held.held()) {
                    tavo::shared::store(&master_data_->ref_time_nolock().current_usec, int64_t(0));
                    the_world_->reset_world_time();
                }
            }
            master_data_->reset_pdu();
        }
    }
    if (next != TavoSim_Running) return false;

    auto *pdu = master_data_->pdu_data();
    if (pdu == nullptr || !pdu->is_simulation_mode()) return false;

    int64_t before = the_world_->get_world_time();
    // Reused from cycle to cycle: the master runs this loop without pause.
    asset_times_.clear();
    master_data_->get_asset_times(asset_times_);
    int64_t after = the_world_->clock_step(asset_times_);
    if (after <= before) return false;
    tavo::shared::store(&master_data_->ref_time_nolock().current_usec, after);
    return true;
}

}  // namespace tavo

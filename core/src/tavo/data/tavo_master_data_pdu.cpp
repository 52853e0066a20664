// The master data's side of the PDU segment: the master controller creates it
// at the start of a run and resets it when a reset completes.
#include "tavo/data/tavo_master_data.h"

namespace tavo::data {

void TavoMasterData::create_pdu() {
    if (master_datap_ == nullptr || !pdu_data_) return;
    pdu_data_->create(int(tavo::shared::load(&master_datap_->asset_num)));
}

void TavoMasterData::reset_pdu() {
    if (!pdu_data_) return;
    pdu_data_->reset();
}

}  // namespace tavo::data

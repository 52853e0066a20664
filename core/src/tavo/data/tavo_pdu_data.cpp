#include "tavo/data/tavo_pdu_data.h"

namespace tavo::data {

TavoPduData::TavoPduData(TavoPduMetaData *meta,
                         std::shared_ptr<tavo::utils::TavoSharedMemory> master_shm,
                         const std::string &shm_type)
    : pdu_meta_datap_(meta), master_shmp_(std::move(master_shm)) {
    pdu_shmp_ = tavo::utils::create_shared_memory(shm_type);
}

TavoPduData::~TavoPduData() {
    pdu_datap_ = nullptr;
    pdu_meta_datap_ = nullptr;
}

void TavoPduData::destroy() {
    if (!pdu_shmp_) return;
    pdu_shmp_->destroy_memory(kPduSegmentKey);
    pdu_shmp_.reset();
    pdu_meta_datap_ = nullptr;
    pdu_datap_ = nullptr;
    pdu_mapped_size_ = 0;
}

}  // namespace tavo::data

#include "tavo/data/tavo_master_data.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "tavo/core/context/tavo_context.h"
#include "tavo/utils/tavo_assert.h"
#include "tavo/utils/tavo_process.h"
#include "tavo/utils/tavo_share/impl/tavo_sem_flock.h"

namespace tavo::data {

namespace {
constexpr int32_t kMasterRecordSize = int32_t(sizeof(TavoMasterDataLayout));
}

// Stands in for the record when a caller asks for a reference before init or
// load, so a failed check never dereferences a missing record.
TavoMasterDataLayout &placeholder_record() {
    static TavoMasterDataLayout zero{};
    return zero;
}

// The pid of a master other than this process that the existing record
// names and that still runs; 0 when there is none (no file, not a hub
// file, its master gone). Reads the file only.
static uint32_t running_master_pid() {
    constexpr int32_t kHead =
        tavo::utils::kShmHeaderSize + int32_t(offsetof(TavoMasterDataLayout, master_pid_token)) + 4;
    unsigned char head[kHead];
    if (!tavo::utils::read_segment_head(kMasterSegmentKey, head, kHead)) return 0;
    tavo::utils::TavoShmHeader header;
    std::memcpy(&header, head, sizeof(header));
    if (!tavo::utils::is_hub_header(header, kMasterSegmentKey, kMasterRecordSize)) return 0;
    uint32_t pid, token;
    const unsigned char *data = head + tavo::utils::kShmHeaderSize;
    std::memcpy(&pid, data + offsetof(TavoMasterDataLayout, master_pid), 4);
    std::memcpy(&token, data + offsetof(TavoMasterDataLayout, master_pid_token), 4);
    if (pid == tavo::core::context::TavoContext().get_pid()) return 0;
    return tavo::utils::process_alive(pid, token) ? pid : 0;
}

bool TavoMasterData::init(const std::string &shm_type) {
    if (shm_type != "shm") shm_type_ = shm_type;
    shmp_ = tavo::utils::create_shared_memory(shm_type_);
    if (!shmp_) return false;
    // Before anything is created or written: the live master's record and
    // counters must stay as they are.
    if (uint32_t other = running_master_pid()) {
        std::printf("ERROR: tavo-master pid=%u already runs on %s; not starting another\n", other,
                    tavo::utils::shm_file_path(kMasterSegmentKey).c_str());
        shmp_.reset();
        return false;
    }
    int32_t shmid = shmp_->create_memory(kMasterSegmentKey, kMasterRecordSize);
    if (!TAVO_CHECK(shmid >= 0)) {
        shmp_.reset();
        return false;
    }
    auto *record = static_cast<TavoMasterDataLayout *>(shmp_->lock_memory(kMasterSegmentKey));
    if (record == nullptr) {
        shmp_->destroy_memory(kMasterSegmentKey);
        shmp_.reset();
        return false;
    }
    std::memset(static_cast<void *>(record), 0, sizeof(TavoMasterDataLayout));
    record->master_pid = tavo::core::context::TavoContext().get_pid();
    record->master_pid_token = tavo::utils::current_process_token();
    master_datap_ = record;
    shmp_->unlock_memory(kMasterSegmentKey);
    pdu_data_ = std::make_shared<TavoPduData>(&master_datap_->pdu_meta_data, shmp_, shm_type_);
    return true;
}

bool TavoMasterData::load(const std::string &shm_type) {
    if (master_datap_ != nullptr) return true;
    if (shm_type != "shm") shm_type_ = shm_type;
    shmp_ = tavo::utils::create_shared_memory(shm_type_);
    if (!shmp_) return false;
    void *addr = shmp_->load_memory(kMasterSegmentKey, kMasterRecordSize);
    if (addr == nullptr) {
        shmp_.reset();
        return false;
    }
    master_datap_ = static_cast<TavoMasterDataLayout *>(addr);
    pdu_data_ = std::make_shared<TavoPduData>(&master_datap_->pdu_meta_data, shmp_, shm_type_);
    return true;
}

void TavoMasterData::destroy() {
    if (!shmp_) return;
    if (pdu_data_) pdu_data_->destroy();
    shmp_->destroy_memory(kMasterSegmentKey);
    master_datap_ = nullptr;
    shmp_.reset();
}

bool TavoMasterData::lock() {
    if (!TAVO_MASTER_READY()) return false;
    if (shmp_->lock_memory(kMasterSegmentKey) == nullptr) return false;
    is_locked_ = true;
    return true;
}

bool TavoMasterData::lock_within(int64_t timeout_usec) {
    if (!TAVO_MASTER_READY()) return false;
    if (!tavo::utils::sem::flock::master_lock_within(get_semid(), timeout_usec)) return false;
    is_locked_ = true;
    return true;
}

void TavoMasterData::unlock() {
    if (!TAVO_MASTER_READY()) return;
    is_locked_ = false;
    shmp_->unlock_memory(kMasterSegmentKey);
}

uint32_t TavoMasterData::get_master_pid() {
    return master_datap_ ? tavo::shared::load(&master_datap_->master_pid) : 0;
}

bool TavoMasterData::is_master_alive() {
    if (master_datap_ == nullptr) return false;
    return tavo::utils::process_alive(tavo::shared::load(&master_datap_->master_pid),
                                      tavo::shared::load(&master_datap_->master_pid_token));
}

int32_t &TavoMasterData::ref_state_nolock() {
    return master_datap_ ? master_datap_->state : placeholder_record().state;
}

TavoTimeSet &TavoMasterData::ref_time_nolock() {
    if (!TAVO_MASTER_READY()) return placeholder_record().timeset;
    return master_datap_->timeset;
}

int32_t TavoMasterData::get_semid() { return shmp_ ? shmp_->get_semid(kMasterSegmentKey) : -1; }

bool TavoMasterData::record_ready(const char *file, const char *pretty_function, int line) {
    if (shmp_ != nullptr && master_datap_ != nullptr) return true;
    tavo::utils::print_assertion(file, pretty_function, line,
                                 "(this->shmp_ != nullptr) && (this->master_datap_ != nullptr)");
    return false;
}

}  // namespace tavo::data

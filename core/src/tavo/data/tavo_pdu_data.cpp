// The PDU channel table and the PDU segment.
//
// The table lives in the master segment and is filled while assets register;
// the master lays the segment out from it at the first start of a run. The
// segment is sized once, so a channel declared after that would have no room
// in it: such declarations are refused, and every copy and reset is bounded
// by the bytes actually mapped here as well.
//
// This class takes the master lock directly on the segment objects, which
// the shared log cannot see; the log takes that lock itself, so every entry
// here is written before the lock is taken or after it is released.
#include "tavo/data/tavo_pdu_data.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "tavo/core/context/tavo_context.h"
#include "tavo/tavo_log.h"
#include "tavo/utils/tavo_assert.h"

namespace tavo::data {

namespace {

// Offsets and the segment size are 32-bit, and the segment file adds 16
// bytes of header and spare to the data.
constexpr uint64_t kPduTotalLimit = (uint64_t(1) << 31) - 16;
constexpr size_t kRoboNameMax = 256;

bool valid_channel(int channel_id) { return channel_id >= 0 && channel_id < TAVO_PDU_CHANNEL_MAX; }

// Sum of all channel sizes, saturated at the limit so that a damaged table
// can neither overflow it nor look small.
uint64_t table_total(const TavoPduMetaData *m) {
    uint64_t sum = 0;
    for (int r = 0; r < TAVO_PDU_CHANNEL_MAX; ++r) {
        uint64_t size = tavo::shared::load(&m->channel[r].size);
        if (size >= kPduTotalLimit || sum + size >= kPduTotalLimit) return kPduTotalLimit;
        sum += size;
    }
    return sum;
}

// The number of declared entries to walk: never past the table.
int walk_count(const TavoPduMetaData *m) {
    int32_t n = tavo::shared::load(&m->channel_num);
    if (n < 0) return 0;
    return n > TAVO_PDU_CHANNEL_MAX ? TAVO_PDU_CHANNEL_MAX : n;
}

// Whether the process self takes over a channel that declarer declared: the
// declarer is recorded, is another process, and is an ended predecessor of
// self's asset.
bool is_successor(uint32_t declarer, uint32_t self, const std::vector<uint32_t> &ended) {
    if (declarer == 0 || declarer == self) return false;
    return std::find(ended.begin(), ended.end(), declarer) != ended.end();
}

}  // namespace

// A macro, so the entry names the declaring operation.
#define TAVO_LOG_DECLARE_REFUSAL(refusal, real_id, size)                                         \
    do {                                                                                         \
        if ((refusal) == kDeclareAfterCreate) {                                                  \
            TAVO_LOG_ERROR(                                                                      \
                "pdu data is already created, channel not added: real_id = %d size = "           \
                "%" PRIu64,                                                                      \
                (real_id), uint64_t(size));                                                      \
        } else if ((refusal) == kDeclareTooBig) {                                                \
            TAVO_LOG_ERROR("pdu total size over max(%" PRIu64 "): real_id = %d size = %" PRIu64, \
                           kPduTotalLimit - 1, (real_id), uint64_t(size));                       \
        }                                                                                        \
    } while (0)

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

char *TavoPduData::mapped_data() const { return __atomic_load_n(&pdu_datap_, __ATOMIC_ACQUIRE); }

void TavoPduData::publish_mapping(char *data, int64_t size) {
    // The size first: a thread that sees the pointer sees its bound.
    __atomic_store_n(&pdu_mapped_size_, size, __ATOMIC_RELEASE);
    __atomic_store_n(&pdu_datap_, data, __ATOMIC_RELEASE);
}

int64_t TavoPduData::mapped_size() const {
    return __atomic_load_n(&pdu_mapped_size_, __ATOMIC_ACQUIRE);
}

bool TavoPduData::master_lock() {
    if (!master_shmp_) return false;
    return master_shmp_->lock_memory(kMasterSegmentKey) != nullptr;
}

void TavoPduData::master_unlock() { master_shmp_->unlock_memory(kMasterSegmentKey); }

bool TavoPduData::segment_exists() const {
    return mapped_data() != nullptr || tavo::shared::load(&pdu_meta_datap_->asset_num) != 0;
}

// Why a declaration of `size` bytes cannot be taken, or kDeclareOk. Runs
// under the master lock.
TavoPduData::DeclareRefusal TavoPduData::check_declaration(size_t size) const {
    if (segment_exists()) return kDeclareAfterCreate;
    uint64_t total = table_total(pdu_meta_datap_);
    if (uint64_t(size) >= kPduTotalLimit || total + uint64_t(size) >= kPduTotalLimit) {
        return kDeclareTooBig;
    }
    return kDeclareOk;
}

bool TavoPduData::create_channel(int channel_id, size_t size) {
    if (!valid_channel(channel_id) || pdu_meta_datap_ == nullptr) return false;
    TavoPduMetaData *m = pdu_meta_datap_;
    bool ret = false;
    if (!master_lock()) return false;
    DeclareRefusal refusal = check_declaration(size);
    if (refusal == kDeclareOk && tavo::shared::load(&m->channel[channel_id].size) == 0) {
        tavo::shared::store(&m->channel[channel_id].size, uint64_t(size));
        std::printf("create_channel: id=%d size=%zu\n", channel_id, size);
        // A declaration of size 0 is counted too; the count never passes the
        // table.
        int32_t n = tavo::shared::load(&m->channel_num);
        if (n < TAVO_PDU_CHANNEL_MAX) tavo::shared::store(&m->channel_num, n + 1);
        ret = true;
    }
    master_unlock();
    TAVO_LOG_DECLARE_REFUSAL(refusal, channel_id, size);
    TAVO_LOG_INFO("channel_id = %d size = %d ret = %d", channel_id, int(size), ret ? 1 : 0);
    return ret;
}

bool TavoPduData::create_lchannel(const std::string &robo_name, int channel_id, size_t size,
                                  const std::vector<uint32_t> &ended_predecessors) {
    if (pdu_meta_datap_ == nullptr) return false;
    if (robo_name.length() >= kRoboNameMax) {
        std::printf("ERROR: robo_name length(%ld) is over max(%d)\n", long(robo_name.length()),
                    int(kRoboNameMax));
        TAVO_LOG_ERROR("ERROR: robo_name length(%ld) is over max(%d)\n", long(robo_name.length()),
                       int(kRoboNameMax));
        return false;
    }
    TavoPduMetaData *m = pdu_meta_datap_;
    const uint32_t self = tavo::core::context::TavoContext().get_pid();
    if (!master_lock()) return false;
    if (is_lchannel_exist(robo_name, channel_id)) {
        int real_id = get_channel_id(robo_name, channel_id);
        bool inherited = real_id >= 0 &&
                         tavo::shared::load(&m->channel[real_id].size) == uint64_t(size) &&
                         is_successor(tavo::shared::load(&m->channel[real_id].declarer_pid), self,
                                      ended_predecessors);
        if (inherited) tavo::shared::store(&m->channel[real_id].declarer_pid, self);
        master_unlock();
        TAVO_LOG_INFO("INFO: already exist channel: %s %d\n", robo_name.c_str(), channel_id);
        return inherited;
    }
    // The next real id; one already taken by a declaration by real id is
    // passed over, so this declaration is stored, not lost.
    int32_t real_id = tavo::shared::load(&m->channel_num);
    if (real_id < 0) real_id = TAVO_PDU_CHANNEL_MAX;
    while (real_id < TAVO_PDU_CHANNEL_MAX && tavo::shared::load(&m->channel[real_id].size) != 0) {
        ++real_id;
    }
    if (real_id >= TAVO_PDU_CHANNEL_MAX) {
        master_unlock();
        std::printf("ERROR: pdu chanel is full\n");
        TAVO_LOG_ERROR("ERROR: pdu chanel is full\n");
        return false;
    }
    bool ret = false;
    DeclareRefusal refusal = check_declaration(size);
    if (refusal == kDeclareOk) {
        TavoPduChannelMap &map = m->channel_map[real_id];
        tavo::utils::tavo_string2fixed(robo_name, map.robo_name);
        map.logical_channel_id = channel_id;
        tavo::shared::store(&m->channel[real_id].size, uint64_t(size));
        tavo::shared::store(&m->channel[real_id].declarer_pid, self);
        std::printf("INFO: %s create_lchannel: logical_id=%d real_id=%d size=%zu\n",
                    robo_name.c_str(), channel_id, real_id, size);
        // The entry is complete before the count that announces it.
        tavo::shared::store(&m->channel_num, real_id + 1);
        ret = true;
    }
    master_unlock();
    TAVO_LOG_DECLARE_REFUSAL(refusal, real_id, size);
    TAVO_LOG_INFO("robo_name = %s channel_id = %d size = %d ret = %d", robo_name.c_str(),
                  channel_id, int(size), ret ? 1 : 0);
    return ret;
}

bool TavoPduData::is_unnamed_channel(int channel_id) {
    if (!valid_channel(channel_id) || pdu_meta_datap_ == nullptr) return false;
    const TavoPduMetaData *m = pdu_meta_datap_;
    return tavo::shared::load(&m->channel[channel_id].size) != 0 &&
           tavo::utils::tavo_fixed_len(m->channel_map[channel_id].robo_name) == 0;
}

int TavoPduData::get_channel_id(const std::string &robo_name, int channel_id) {
    if (pdu_meta_datap_ == nullptr) return -1;
    const TavoPduMetaData *m = pdu_meta_datap_;
    int n = walk_count(m);
    for (int r = 0; r < n; ++r) {
        const TavoPduChannelMap &map = m->channel_map[r];
        if (map.logical_channel_id != channel_id) continue;
        uint32_t len = tavo::utils::tavo_fixed_len(map.robo_name);
        if (len != robo_name.length()) continue;
        if (std::strncmp(map.robo_name.str, robo_name.c_str(), len) == 0) return r;
    }
    return -1;
}

bool TavoPduData::is_lchannel_exist(const std::string &robo_name, int channel_id) {
    if (pdu_meta_datap_ == nullptr) return false;
    const TavoPduMetaData *m = pdu_meta_datap_;
    int n = walk_count(m);
    for (int r = 0; r < n; ++r) {
        const TavoPduChannelMap &map = m->channel_map[r];
        if (map.logical_channel_id == channel_id &&
            *tavo::utils::tavo_fixed2string(map.robo_name) == robo_name) {
            return true;
        }
    }
    return false;
}

void TavoPduData::clear_check_status() {
    for (int a = 0; a < TAVO_DATA_MAX_ASSET_NUM; ++a) {
        tavo::shared::store_sc(&pdu_meta_datap_->asset_pdu_check_status[a], false);
    }
}

void TavoPduData::create(int asset_num) {
    if (pdu_meta_datap_ == nullptr) return;
    TavoPduMetaData *m = pdu_meta_datap_;
    TAVO_LOG_INFO("PDU CREATE: asset_num = %d", asset_num);
    std::lock_guard<std::mutex> guard(map_mutex_);
    if (mapped_data() != nullptr) {
        // Reports of an earlier run (one that ended in the error state, say)
        // must not count in this one; the count it is measured against comes
        // before the phase opens.
        clear_check_status();
        tavo::shared::store_sc(&m->asset_num, asset_num);
        tavo::shared::store_sc(&m->mode, 1);
        std::printf("ALREADY CREATED PDU DATA\n");
        TAVO_LOG_INFO("ALREADY CREATED PDU DATA");
        return;
    }
    tavo::shared::store(&m->mode, 1);
    uint64_t total = table_total(m);
    TAVO_LOG_INFO("START CREATE PDU DATA: total_size= = %d", int(total));
    std::printf("START CREATE PDU DATA: total_size= %" PRIu64 "\n", total);
    // A table at the limit (only a damaged one) gets a size the segment layer
    // refuses.
    int32_t size = total < kPduTotalLimit ? int32_t(total) : -1;
    int32_t shmid = pdu_shmp_ ? pdu_shmp_->create_memory(kPduSegmentKey, size) : -1;
    if (!TAVO_CHECK(shmid >= 0)) return;
    char *addr = static_cast<char *>(pdu_shmp_->lock_memory(kPduSegmentKey));
    if (addr == nullptr) {
        // The master lock could not be had (an unusable semaphore file): the
        // segment stays unpublished and the assets go on waiting for it.
        std::printf("ERROR: PDU DATA not created: the master lock is unavailable\n");
        return;
    }
    uint64_t sum = 0;
    for (int r = 0; r < TAVO_PDU_CHANNEL_MAX; ++r) {
        tavo::shared::store(&m->channel[r].offset,
                            int32_t(sum < uint64_t(INT32_MAX) ? sum : INT32_MAX));
        uint64_t s = tavo::shared::load(&m->channel[r].size);
        sum = s >= kPduTotalLimit || sum + s >= kPduTotalLimit ? kPduTotalLimit : sum + s;
    }
    std::memset(addr, 0, size_t(size));
    publish_mapping(addr, size);
    clear_check_status();
    // Last: a non-zero count tells asset processes that the segment is ready.
    tavo::shared::store_sc(&m->asset_num, asset_num);
    pdu_shmp_->unlock_memory(kPduSegmentKey);
    std::printf("PDU DATA CREATED\n");
    std::printf("CREATED ADDR=%p\n", static_cast<void *>(addr));
    TAVO_LOG_INFO("CREATED ADDR=%p", static_cast<void *>(addr));
}

bool TavoPduData::load(bool verbose) {
    if (mapped_data() != nullptr) return true;
    if (pdu_meta_datap_ == nullptr || !pdu_shmp_) return false;
    char *p = nullptr;
    int64_t size = 0;
    {
        std::lock_guard<std::mutex> guard(map_mutex_);
        if (mapped_data() != nullptr) return true;
        uint64_t total = table_total(pdu_meta_datap_);
        if (total == 0 || total >= kPduTotalLimit) return false;
        size = int64_t(total);
        p = static_cast<char *>(pdu_shmp_->load_memory(kPduSegmentKey, int32_t(size)));
        if (p == nullptr) return false;
        publish_mapping(p, size);
    }
    if (verbose) std::printf("LOADED: PDU DATA\n");
    TAVO_LOG_INFO("LOADED PDU DATA");
    return true;
}

bool TavoPduData::is_pdu_created() {
    if (pdu_meta_datap_ == nullptr) return false;
    int32_t n = tavo::shared::load(&pdu_meta_datap_->asset_num);
    if (mapped_data() == nullptr && n > 0) load(true);
    return n != 0;
}

int64_t TavoPduData::pdu_size(int channel_id) {
    if (!valid_channel(channel_id) || pdu_meta_datap_ == nullptr) return -1;
    return int64_t(tavo::shared::load(&pdu_meta_datap_->channel[channel_id].size));
}

int64_t TavoPduData::pdu_total_size() {
    if (pdu_meta_datap_ == nullptr) return 0;
    uint64_t sum = 0;
    for (int r = 0; r < TAVO_PDU_CHANNEL_MAX; ++r) {
        uint64_t s = tavo::shared::load(&pdu_meta_datap_->channel[r].size);
        sum = s > uint64_t(INT64_MAX) - sum ? uint64_t(INT64_MAX) : sum + s;
    }
    return int64_t(sum);
}

void TavoPduData::reset() {
    if (pdu_meta_datap_ == nullptr) return;
    TavoPduMetaData *m = pdu_meta_datap_;
    TAVO_LOG_INFO("RESET EVENT OCCURED");
    std::printf("EVENT: reset\n");
    if (!master_lock()) return;
    tavo::shared::store(&m->pdu_sync_asset_id, 0);
    tavo::shared::store_sc(&m->mode, 1);
    for (int a = 0; a < TAVO_DATA_MAX_ASSET_NUM; ++a) {
        tavo::shared::store_sc(&m->asset_pdu_check_status[a], false);
        for (int c = 0; c < TAVO_PDU_CHANNEL_MAX; ++c) {
            tavo::shared::store_sc(&m->pdu_read_busy[a][c], false);
            tavo::shared::store(&m->pdu_read_version[a][c], 0u);
        }
    }
    for (int c = 0; c < TAVO_PDU_CHANNEL_MAX; ++c) {
        tavo::shared::store(&m->pdu_written[c], false);
        tavo::shared::store_sc(&m->pdu_write_busy[c], false);
        tavo::shared::store(&m->pdu_write_version[c], 0u);
    }
    char *data = mapped_data();
    if (data != nullptr) {
        // The table's total, but never past what is mapped here.
        int64_t n = pdu_total_size();
        int64_t mapped = mapped_size();
        std::memset(data, 0, size_t(n < mapped ? n : mapped));
    }
    master_unlock();
}

void TavoPduData::destroy() {
    if (!pdu_shmp_) return;
    std::lock_guard<std::mutex> guard(map_mutex_);
    pdu_shmp_->destroy_memory(kPduSegmentKey);
    pdu_shmp_.reset();
    pdu_meta_datap_ = nullptr;
    publish_mapping(nullptr, 0);
}

}  // namespace tavo::data

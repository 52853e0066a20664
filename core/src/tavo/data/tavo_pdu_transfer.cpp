// Copies into and out of the PDU segment, and the synchronisation phase.
//
// No lock is taken. A write-busy flag per channel and a read-busy flag per
// slot and channel keep a reader from seeing half a write: each side sets its
// own flag and then tests the other's, both sequentially consistent, so a
// writer and a reader never both go ahead. The copy is complete before the
// flag clears. The other side's flag may have been left set by a process that
// died in its copy, so waits are bounded; a side that gives up clears its own
// flag first.
#include <cstring>

#include "tavo/data/tavo_pdu_data.h"
#include "tavo/tavo_log.h"
#include "tavo/utils/tavo_clock.h"

namespace tavo::data {

namespace {

constexpr int64_t kBusyWaitUsec = 1000000;
// Spins between two looks at the clock.
constexpr int kSpinsPerClockRead = 64;

bool valid_channel(int channel_id) { return channel_id >= 0 && channel_id < TAVO_PDU_CHANNEL_MAX; }
bool valid_asset(int asset_id) { return asset_id >= 0 && asset_id < TAVO_DATA_MAX_ASSET_NUM; }

// Flags are read as bytes: the file may hold any value there.
bool flag(const bool *p) {
    return tavo::shared::load_sc(reinterpret_cast<const uint8_t *>(p)) != 0;
}
void set_flag(bool *p, bool v) {
    tavo::shared::store_sc(reinterpret_cast<uint8_t *>(p), v ? 1 : 0);
}

bool any_reader(const TavoPduMetaData *m, int channel_id) {
    for (int a = 0; a < TAVO_DATA_MAX_ASSET_NUM; ++a) {
        if (flag(&m->pdu_read_busy[a][channel_id])) return true;
    }
    return false;
}

// Counts spins and tells when the wait has lasted its bound.
class SpinBound {
public:
    bool expired() {
        tavo::shared::cpu_relax();
        if (++spins_ < kSpinsPerClockRead) return false;
        spins_ = 0;
        int64_t now = get_clock_usec();
        if (start_ < 0) start_ = now;
        return now - start_ >= kBusyWaitUsec;
    }

private:
    int spins_ = 0;
    int64_t start_ = -1;
};

}  // namespace

char *TavoPduData::channel_bytes(int channel_id, uint64_t *size) {
    char *data = mapped_data();
    if (data == nullptr) return nullptr;
    const TavoPduChannel &ch = pdu_meta_datap_->channel[channel_id];
    int32_t offset = tavo::shared::load(&ch.offset);
    uint64_t n = tavo::shared::load(&ch.size);
    uint64_t mapped = uint64_t(mapped_size());
    if (offset < 0 || uint64_t(offset) > mapped || n > mapped - uint64_t(offset)) return nullptr;
    *size = n;
    return data + offset;
}

bool TavoPduData::wait_readers_gone(int channel_id) {
    SpinBound bound;
    while (any_reader(pdu_meta_datap_, channel_id)) {
        if (bound.expired()) return false;
    }
    return true;
}

char *TavoPduData::synced_channel(const char *function, int channel_id, const void *user,
                                  const char *user_name, size_t len) {
    TavoPduMetaData *m = pdu_meta_datap_;
    if (m == nullptr) return nullptr;
    if (!valid_channel(channel_id)) {
        tavo::log("ERROR", __FILE__, __LINE__, function,
                  "channel_id >= MAX(%d) channel_id = %d len = %d", TAVO_PDU_CHANNEL_MAX,
                  channel_id, int(len));
        return nullptr;
    }
    uint64_t size = tavo::shared::load(&m->channel[channel_id].size);
    if (len > size) {
        tavo::log("ERROR", __FILE__, __LINE__, function,
                  "len > channel_size(%d) channel_id = %d len = %d", int(size), channel_id,
                  int(len));
        return nullptr;
    }
    if (user == nullptr && len > 0) {
        tavo::log("ERROR", __FILE__, __LINE__, function, "%s is null channel_id = %d len = %d",
                  user_name, channel_id, int(len));
        return nullptr;
    }
    if (mapped_data() == nullptr && !load(true)) return nullptr;
    char *bytes = channel_bytes(channel_id, &size);
    if (bytes == nullptr) {
        tavo::log("ERROR", __FILE__, __LINE__, function,
                  "channel outside pdu data channel_id = %d len = %d", channel_id, int(len));
    }
    return bytes;
}

bool TavoPduData::write_pdu(int channel_id, const void *data, size_t len) {
    char *dst = synced_channel(__PRETTY_FUNCTION__, channel_id, data, "data", len);
    if (dst == nullptr) return false;
    TavoPduMetaData *m = pdu_meta_datap_;
    set_flag(&m->pdu_write_busy[channel_id], true);
    if (!wait_readers_gone(channel_id)) {
        set_flag(&m->pdu_write_busy[channel_id], false);
        TAVO_LOG_ERROR("read busy timeout channel_id = %d len = %d", channel_id, int(len));
        return false;
    }
    if (len > 0) std::memcpy(dst, data, len);
    // Set once per run: storing it again on every write would take the
    // line, which the readers of the neighbouring channels share, from them.
    if (!flag(&m->pdu_written[channel_id])) tavo::shared::store(&m->pdu_written[channel_id], true);
    // Only the channel's writer changes its version; it wraps.
    uint32_t version = tavo::shared::load(&m->pdu_write_version[channel_id]);
    tavo::shared::store(&m->pdu_write_version[channel_id], uint32_t(version + 1u));
    set_flag(&m->pdu_write_busy[channel_id], false);
    return true;
}

bool TavoPduData::read_pdu(int asset_id, int channel_id, void *buffer, size_t len) {
    if (!valid_asset(asset_id)) return false;
    const char *src = synced_channel(__PRETTY_FUNCTION__, channel_id, buffer, "buffer", len);
    if (src == nullptr) return false;
    TavoPduMetaData *m = pdu_meta_datap_;
    bool *mine = &m->pdu_read_busy[asset_id][channel_id];
    SpinBound bound;
    for (;;) {
        set_flag(mine, true);
        if (!flag(&m->pdu_write_busy[channel_id])) break;
        // Step back for the write in progress and try again.
        set_flag(mine, false);
        if (bound.expired()) {
            TAVO_LOG_ERROR("write busy timeout channel_id = %d len = %d", channel_id, int(len));
            return false;
        }
    }
    if (len > 0) std::memcpy(buffer, src, len);
    tavo::shared::store(&m->pdu_read_version[asset_id][channel_id],
                        tavo::shared::load(&m->pdu_write_version[channel_id]));
    set_flag(mine, false);
    return true;
}

bool TavoPduData::write_pdu_nosync(int channel_id, const void *data, size_t len) {
    if (pdu_meta_datap_ == nullptr || !valid_channel(channel_id) || data == nullptr) return false;
    if (mapped_data() == nullptr && !load(false)) return false;
    uint64_t size = 0;
    char *dst = channel_bytes(channel_id, &size);
    if (dst == nullptr) return false;
    std::memcpy(dst, data, len < size ? len : size_t(size));
    return true;
}

bool TavoPduData::read_pdu_nosync(int channel_id, void *buffer, size_t len) {
    if (pdu_meta_datap_ == nullptr || !valid_channel(channel_id) || buffer == nullptr) return false;
    if (mapped_data() == nullptr && !load(false)) return false;
    uint64_t size = 0;
    const char *src = channel_bytes(channel_id, &size);
    if (src == nullptr) return false;
    std::memcpy(buffer, src, len < size ? len : size_t(size));
    return true;
}

bool TavoPduData::is_pdu_dirty(int asset_id, int channel_id) {
    if (pdu_meta_datap_ == nullptr || !valid_asset(asset_id) || !valid_channel(channel_id)) {
        return false;
    }
    return tavo::shared::load(&pdu_meta_datap_->pdu_read_version[asset_id][channel_id]) !=
           tavo::shared::load(&pdu_meta_datap_->pdu_write_version[channel_id]);
}

bool TavoPduData::is_read_busy(int channel_id) {
    if (pdu_meta_datap_ == nullptr || !valid_channel(channel_id)) return false;
    return any_reader(pdu_meta_datap_, channel_id);
}

bool TavoPduData::is_write_busy(int channel_id) {
    if (pdu_meta_datap_ == nullptr || !valid_channel(channel_id)) return false;
    return flag(&pdu_meta_datap_->pdu_write_busy[channel_id]);
}

void TavoPduData::set_read_busy(int asset_id, int channel_id, bool busy) {
    if (pdu_meta_datap_ == nullptr || !valid_asset(asset_id) || !valid_channel(channel_id)) return;
    set_flag(&pdu_meta_datap_->pdu_read_busy[asset_id][channel_id], busy);
}

void TavoPduData::set_write_busy(int channel_id, bool busy) {
    if (pdu_meta_datap_ == nullptr || !valid_channel(channel_id)) return;
    set_flag(&pdu_meta_datap_->pdu_write_busy[channel_id], busy);
}

bool TavoPduData::is_pdu_sync_mode(int asset_id) {
    if (pdu_meta_datap_ == nullptr || !valid_asset(asset_id)) return false;
    return tavo::shared::load_sc(&pdu_meta_datap_->mode) != 0 &&
           !flag(&pdu_meta_datap_->asset_pdu_check_status[asset_id]);
}

void TavoPduData::notify_write_pdu_done(int asset_id) {
    if (pdu_meta_datap_ == nullptr || !valid_asset(asset_id)) return;
    TavoPduMetaData *m = pdu_meta_datap_;
    if (tavo::shared::load_sc(&m->mode) == 0) return;
    // Own status first, then the count: of two slots reporting at once, at
    // least one sees both reports.
    set_flag(&m->asset_pdu_check_status[asset_id], true);
    int32_t reported = 0;
    for (int a = 0; a < TAVO_DATA_MAX_ASSET_NUM; ++a) {
        if (flag(&m->asset_pdu_check_status[a])) ++reported;
    }
    if (reported >= tavo::shared::load_sc(&m->asset_num)) tavo::shared::store_sc(&m->mode, 0);
}

void TavoPduData::notify_read_pdu_done(int) {}

bool TavoPduData::is_simulation_mode() {
    if (pdu_meta_datap_ == nullptr) return false;
    return tavo::shared::load_sc(&pdu_meta_datap_->mode) == 0;
}

}  // namespace tavo::data

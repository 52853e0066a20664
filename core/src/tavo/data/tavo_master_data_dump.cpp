// The dump of the master record: one "label = value" line per field. It reads
// without the lock, so a dump taken while other processes work may mix old
// and new values; every walk is bounded by the record's own tables.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "tavo/data/tavo_master_data.h"
#include "tavo/utils/tavo_assert.h"

namespace tavo::data {

namespace {

// Goes through the byte because the mapped record may hold something other than 0 or 1, which is
// not a valid bool to read; a stored 2 prints as 1.
int bool_value(const bool *p) { return *reinterpret_cast<const uint8_t *>(p) != 0 ? 1 : 0; }

// The name up to its NUL, never past the record.
void print_name(const char *label_fmt, int index, const TavoFixedString &name) {
    // label_fmt has to take exactly one int, the index.
    std::printf(label_fmt, index);
    // The length is capped at the array size, so a name that fills the array without a NUL still
    // ends there.
    std::fwrite(name.str, 1, strnlen(name.str, sizeof(name.str)), stdout);
    std::fputc('\n', stdout);
}

}  // namespace

void TavoMasterData::print_master_data() {
    if (!TAVO_CHECK(this->master_datap_ != nullptr)) return;
    const TavoMasterDataLayout *r = master_datap_;
    std::printf("master_pid = %" PRIu32 "\n", tavo::shared::load(&r->master_pid));
    std::printf("state = %" PRId32 "\n", tavo::shared::load(&r->state));
    std::printf("time_usec = %" PRId64 "\n", int64_t(tavo::shared::load(&r->timeset.current_usec)));
    std::printf("asset_num = %" PRIu32 "\n", tavo::shared::load(&r->asset_num));
    // Remembers which slots were taken when their type was read, so the check-status loop further
    // down covers the same slots even if an asset comes or goes meanwhile.
    bool registered[TAVO_DATA_MAX_ASSET_NUM];
    for (int i = 0; i < TAVO_DATA_MAX_ASSET_NUM; ++i) {
        const TavoAssetEntry &a = r->assets[i];
        const TavoAssetEventEntry &ev = r->assets_ev[i];
        // Loaded before the other fields: registration writes type last, so a non-zero value means
        // the entry was filled in.
        int32_t type = tavo::shared::load(&a.type);
        registered[i] = type != 0;
        std::printf("assets[%d].id = %" PRId32 "\n", i, a.id);
        std::printf("assets[%d].type = %" PRId32 "\n", i, type);
        // A free slot shows only id and type; its other fields may be left from a former occupant.
        if (!registered[i]) continue;
        print_name("assets[%d].name = ", i, a.name);
        std::printf("assets_ev[%d].pid = %" PRIu32 "\n", i, ev.pid);
        std::printf("assets_ev[%d].ctime = %" PRId64 "\n", i,
                    int64_t(tavo::shared::load(&ev.ctime)));
        std::printf("assets_ev[%d].update_time = %" PRId64 "\n", i,
                    int64_t(tavo::shared::load(&ev.update_time)));
        std::printf("assets_ev[%d].event = %" PRId32 "\n", i, tavo::shared::load(&ev.event));
        std::printf("assets_ev[%d].event_feedback = %d\n", i, bool_value(&ev.event_feedback));
    }
    const TavoPduMetaData &m = r->pdu_meta_data;
    int32_t channel_num = tavo::shared::load(&m.channel_num);
    std::printf("pdu_meta_data.mode = %" PRId32 "\n", tavo::shared::load(&m.mode));
    // Not the asset_num printed above: this one stays 0 until TavoPduData::create has laid out the
    // segment.
    std::printf("pdu_meta_data.asset_num = %" PRId32 "\n", tavo::shared::load(&m.asset_num));
    std::printf("pdu_meta_data.pdu_sync_asset_id = %" PRId32 "\n", m.pdu_sync_asset_id);
    std::printf("pdu_meta_data.channel_num = %" PRId32 "\n", channel_num);
    for (int j = 0; j < TAVO_DATA_MAX_ASSET_NUM; ++j) {
        if (!registered[j]) continue;
        std::printf("pdu_meta_data.asset_pdu_check_status[%d] = %d\n", j,
                    bool_value(&m.asset_pdu_check_status[j]));
    }
    // The raw count is printed above, but the walks use a clamped one: -3 walks nothing, and a
    // count past the table stops at TAVO_PDU_CHANNEL_MAX.
    int channels = channel_num < 0 ? 0 : channel_num;
    if (channels > TAVO_PDU_CHANNEL_MAX) channels = TAVO_PDU_CHANNEL_MAX;
    for (int k = 0; k < channels; ++k) {
        // Declaring a channel stores its size only; create assigns offsets as running sums, so
        // sizes 8 and 16 in the first two channels give offsets 0 and 8.
        std::printf("pdu_meta_data.channel[%d].offset = %" PRId32 "\n", k, m.channel[k].offset);
        std::printf("pdu_meta_data.channel[%d].size = %" PRIu64 "\n", k,
                    uint64_t(m.channel[k].size));
    }
    for (int k = 0; k < channels; ++k) {
        // A channel declared through create_channel gets no name or logical id written here.
        print_name("pdu_meta_data.channel_map[%d].robo_name = ", k, m.channel_map[k].robo_name);
        std::printf("pdu_meta_data.channel_map[%d].logical_channel_id = %" PRId32 "\n", k,
                    m.channel_map[k].logical_channel_id);
    }
    std::fflush(stdout);
}

}  // namespace tavo::data

// The master segment's record (key 0xff), shared by every process of a
// simulation. This header is the file format: offsets are from the start of
// the segment data (byte 12 of mmap-0xff.bin), integers little-endian, bool
// one byte, padding zero. The record sits 4 bytes off an 8-byte boundary in
// memory, hence the 4-byte-aligned 64-bit types (see tavo_shared_access.h).
// What this system keeps beyond the format (process tokens and pid
// namespaces of the master and the assets, the process that declared each
// channel, the master's refusal of requests while it ends) lives in what the
// format leaves as padding. A master's init zeroes the whole record, so a
// master of another program leaves 0 there, which reads as "none"; an asset
// of another program writes only the fields the format names, so an event
// entry's padding may hold what an earlier occupant of the slot left, and is
// cleared whenever a slot is freed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tavo/utils/tavo_shared_access.h"
#include "tavo/utils/tavo_string.h"

#define TAVO_DATA_MAX_ASSET_NUM 4
#define TAVO_PDU_CHANNEL_MAX 256
#define TAVO_LOG_ENTRY_MAX 4096
#define TAVO_LOG_ENTRY_SIZE 256

typedef enum {
    TavoSim_Stopped = 0,
    TavoSim_Starting = 1,  // start requested
    TavoSim_Running = 2,
    TavoSim_Stopping = 3,
    TavoSim_Resetting = 4,
    TavoSim_Error = 5,
} TavoSimulationState;

typedef enum {
    TavoAssetEvent_None = 0,
    TavoAssetEvent_Start = 1,
    TavoAssetEvent_Stop = 2,
    TavoAssetEvent_Reset = 3,
    TavoAssetEvent_Error = 4,
} TavoAssetEvent;

namespace tavo::data {

// The offset columns line up with the layout they pin; keep them as written.
// clang-format off
struct TavoTimeSet {
    tavo_i64 max_delay_usec;  // 0
    tavo_i64 delta_usec;      // 8
    tavo_i64 current_usec;    // 16: world time
};
static_assert(offsetof(TavoTimeSet, max_delay_usec) == 0, "layout");
static_assert(offsetof(TavoTimeSet, delta_usec) == 8, "layout");
static_assert(offsetof(TavoTimeSet, current_usec) == 16, "layout");
static_assert(sizeof(TavoTimeSet) == 24, "layout");

// Addresses of the registering process's handlers, as 64-bit values. They are
// kept for the file format and as the mark of an asset registered with
// callbacks; no process ever calls a pointer read from the file (each keeps
// its own handlers).
struct TavoAssetEventCallbacks {
    tavo_u64 start;  // 0
    tavo_u64 stop;   // 8
    tavo_u64 reset;  // 16
};
static_assert(sizeof(TavoAssetEventCallbacks) == 24, "layout");

struct TavoAssetEntry {
    int32_t id;                         // 0
    TavoFixedString name;               // 4
    int32_t type;                       // 268: 0 free, 1 registered
    TavoAssetEventCallbacks callbacks;  // 272
};
static_assert(offsetof(TavoAssetEntry, id) == 0, "layout");
static_assert(offsetof(TavoAssetEntry, name) == 4, "layout");
static_assert(offsetof(TavoAssetEntry, type) == 268, "layout");
static_assert(offsetof(TavoAssetEntry, callbacks) == 272, "layout");
static_assert(sizeof(TavoAssetEntry) == 296, "layout");

struct TavoAssetEventEntry {
    uint32_t pid;          // 0
    uint32_t pid_token;    // 4: tavo_os_process_token() of pid when registered; 0 unknown
    tavo_i64 ctime;        // 8: the asset's own simulated time
    tavo_i64 update_time;  // 16: monotonic time of the last contact
    int32_t event;         // 24: pending TavoAssetEvent
    bool event_feedback;   // 28: the event has been answered
    uint8_t pad1[3];       // 29
    int32_t reserved;      // 32: -1 after allocation
    uint32_t pid_ns;       // 36: tavo_os_pid_namespace() of pid when registered; 0 unknown
};
static_assert(offsetof(TavoAssetEventEntry, pid) == 0, "layout");
static_assert(offsetof(TavoAssetEventEntry, pid_token) == 4, "layout");
static_assert(offsetof(TavoAssetEventEntry, ctime) == 8, "layout");
static_assert(offsetof(TavoAssetEventEntry, update_time) == 16, "layout");
static_assert(offsetof(TavoAssetEventEntry, event) == 24, "layout");
static_assert(offsetof(TavoAssetEventEntry, event_feedback) == 28, "layout");
static_assert(offsetof(TavoAssetEventEntry, reserved) == 32, "layout");
static_assert(offsetof(TavoAssetEventEntry, pid_ns) == 36, "layout");
static_assert(sizeof(TavoAssetEventEntry) == 40, "layout");

struct TavoPduChannel {
    int32_t offset;         // 0: from the start of the PDU segment's data
    uint32_t declarer_pid;  // 4: process that declared it by robot name; 0 unknown
    tavo_u64 size;          // 8: 0 means the real id is free
};
static_assert(offsetof(TavoPduChannel, offset) == 0, "layout");
static_assert(offsetof(TavoPduChannel, declarer_pid) == 4, "layout");
static_assert(offsetof(TavoPduChannel, size) == 8, "layout");
static_assert(sizeof(TavoPduChannel) == 16, "layout");

struct TavoPduChannelMap {
    TavoFixedString robo_name;   // 0
    int32_t logical_channel_id;  // 264
};
static_assert(offsetof(TavoPduChannelMap, logical_channel_id) == 264, "layout");
static_assert(sizeof(TavoPduChannelMap) == 268, "layout");

// Channel table and transfer-protocol state. Two-index arrays are
// asset-major: [asset][channel].
struct TavoPduMetaData {
    int32_t mode;                 // 0: 1 synchronisation phase, 0 simulation mode
    int32_t asset_num;            // 4: assets the PDU segment was created for
    int32_t pdu_sync_asset_id;    // 8
    bool asset_pdu_check_status[TAVO_DATA_MAX_ASSET_NUM];                 // 12
    int32_t channel_num;          // 16: channels declared
    bool pdu_written[TAVO_PDU_CHANNEL_MAX];                               // 20
    bool pdu_read_busy[TAVO_DATA_MAX_ASSET_NUM][TAVO_PDU_CHANNEL_MAX];    // 276
    bool pdu_write_busy[TAVO_PDU_CHANNEL_MAX];                            // 1300
    // 1556, padding of the format: non-zero while the master refuses start,
    // stop and reset because it has begun to end.
    uint32_t master_closing;
    TavoPduChannel channel[TAVO_PDU_CHANNEL_MAX];                         // 1560
    // Versions are 32-bit counters that wrap; unsigned so they wrap soundly.
    uint32_t pdu_read_version[TAVO_DATA_MAX_ASSET_NUM][TAVO_PDU_CHANNEL_MAX];  // 5656
    uint32_t pdu_write_version[TAVO_PDU_CHANNEL_MAX];                     // 9752
    TavoPduChannelMap channel_map[TAVO_PDU_CHANNEL_MAX];                  // 10776
};
static_assert(offsetof(TavoPduMetaData, mode) == 0, "layout");
static_assert(offsetof(TavoPduMetaData, asset_num) == 4, "layout");
static_assert(offsetof(TavoPduMetaData, pdu_sync_asset_id) == 8, "layout");
static_assert(offsetof(TavoPduMetaData, asset_pdu_check_status) == 12, "layout");
static_assert(offsetof(TavoPduMetaData, channel_num) == 16, "layout");
static_assert(offsetof(TavoPduMetaData, pdu_written) == 20, "layout");
static_assert(offsetof(TavoPduMetaData, pdu_read_busy) == 276, "layout");
static_assert(offsetof(TavoPduMetaData, pdu_write_busy) == 1300, "layout");
static_assert(offsetof(TavoPduMetaData, master_closing) == 1556, "layout");
static_assert(offsetof(TavoPduMetaData, channel) == 1560, "layout");
static_assert(offsetof(TavoPduMetaData, pdu_read_version) == 5656, "layout");
static_assert(offsetof(TavoPduMetaData, pdu_write_version) == 9752, "layout");
static_assert(offsetof(TavoPduMetaData, channel_map) == 10776, "layout");
static_assert(sizeof(TavoPduMetaData) == 79384, "layout");

struct TavoMasterDataLayout {
    uint32_t master_pid;                                      // 0
    int32_t state;                                            // 4: TavoSimulationState
    TavoTimeSet timeset;                                      // 8
    uint32_t asset_num;                                       // 32
    uint32_t master_pid_token;  // 36: tavo_os_process_token() of master_pid; 0 unknown
    TavoAssetEntry assets[TAVO_DATA_MAX_ASSET_NUM];           // 40
    TavoAssetEventEntry assets_ev[TAVO_DATA_MAX_ASSET_NUM];   // 1224
    TavoPduMetaData pdu_meta_data;                            // 1384
    int32_t log_count;                                        // 80768
    char log_entries[TAVO_LOG_ENTRY_MAX][TAVO_LOG_ENTRY_SIZE];  // 80772
    uint32_t master_pid_ns;  // 1129348: tavo_os_pid_namespace() of master_pid; 0 unknown
};
static_assert(offsetof(TavoMasterDataLayout, master_pid) == 0, "layout");
static_assert(offsetof(TavoMasterDataLayout, state) == 4, "layout");
static_assert(offsetof(TavoMasterDataLayout, timeset) == 8, "layout");
static_assert(offsetof(TavoMasterDataLayout, asset_num) == 32, "layout");
static_assert(offsetof(TavoMasterDataLayout, master_pid_token) == 36, "layout");
static_assert(offsetof(TavoMasterDataLayout, assets) == 40, "layout");
static_assert(offsetof(TavoMasterDataLayout, assets_ev) == 1224, "layout");
static_assert(offsetof(TavoMasterDataLayout, pdu_meta_data) == 1384, "layout");
static_assert(offsetof(TavoMasterDataLayout, log_count) == 80768, "layout");
static_assert(offsetof(TavoMasterDataLayout, log_entries) == 80772, "layout");
static_assert(offsetof(TavoMasterDataLayout, master_pid_ns) == 1129348, "layout");
static_assert(sizeof(TavoMasterDataLayout) == 1129352, "layout");
static_assert(alignof(TavoMasterDataLayout) == 4, "the record lies 4 bytes off 8 in memory");
// clang-format on

constexpr int32_t kMasterSegmentKey = 0xff;
constexpr int32_t kPduSegmentKey = 0x100;

}  // namespace tavo::data

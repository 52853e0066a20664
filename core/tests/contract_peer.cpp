// tavo_contract_peer: a participant that knows the hub only by the byte
// layout of its files and the system calls they are used with. The offsets
// are written out here, apart from the core's headers, so that the peer is
// an independent check of the layout; and the peer keeps no records of its
// own in spare bytes or padding: it writes the fields that the layout names
// and nothing else.
//
//   tavo_contract_peer <step> [<step> ...]      the steps in order:
//     master                     master start: the segment file and its
//                                header, the counters 1, 0, 0, 0, 0 one word
//                                at a time, then the record zeroed and
//                                master_pid written under the master lock;
//                                "MASTER <pid>"
//     lock-hold <ms>             P on counter 0, "LOCKED", hold for ms, V,
//                                "UNLOCKED"
//     lock-until <file> <ms>     the same, released once file exists (at the
//                                latest after ms)
//     register <name>            "REGISTERED <slot>" or "REGISTER REFUSED"
//     free <name>                "FREED <slot>" or "FREE REFUSED"
//     declare <robot> <id> <size>
//                                "DECLARED <real id>" or "DECLARE REFUSED <why>"
//     serve <ms>                 stay for ms, answering the start, stop and
//                                reset events of the asset registered here:
//                                "ANSWERED <event> <0|1>"
// Each line is flushed as it is printed. A failure prints "ERROR: ..." and
// exits 1; a master lock not had within a minute exits 3.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tavo/utils/tavo_share/impl/os_file_io.h"

namespace {

// Segment file: a 12-byte header, then the data.
constexpr int32_t kHeaderSize = 12;
constexpr int32_t kMasterKey = 0xff;

// The master record, offsets from the start of the data.
constexpr int32_t kRecordSize = 1129352;
constexpr int32_t kMasterPid = 0;
constexpr int32_t kState = 4;
constexpr int32_t kAssetNum = 32;
constexpr int32_t kAssets = 40;  // 4 entries of 296 bytes
constexpr int32_t kAssetSize = 296;
constexpr int32_t kAssetId = 0;
constexpr int32_t kAssetName = 4;  // uint32 length, then the characters and a NUL
constexpr int32_t kAssetType = 268;
constexpr int32_t kAssetCallbacks = 272;  // 24 bytes
constexpr int32_t kEvents = 1224;         // 4 entries of 40 bytes
constexpr int32_t kEventSize = 40;
constexpr int32_t kEventPid = 0;
constexpr int32_t kEventCtime = 8;
constexpr int32_t kEventUpdateTime = 16;
constexpr int32_t kEvent = 24;
constexpr int32_t kEventFeedback = 28;
constexpr int32_t kEventReserved = 32;
constexpr int32_t kPdu = 1384;
constexpr int32_t kChannelNum = kPdu + 16;
constexpr int32_t kChannels = kPdu + 1560;      // 256 entries of 16 bytes
constexpr int32_t kChannelSize = 8;             // uint64 within an entry
constexpr int32_t kChannelMaps = kPdu + 10776;  // 256 entries of 268 bytes
constexpr int32_t kMapSize = 268;
constexpr int32_t kMapLogicalId = 264;

constexpr int kSlots = 4;
constexpr int kChannelMax = 256;
constexpr int kNameMax = 256;

// The semaphore file: counter n at byte 4 n.
constexpr int32_t kFlockSize = 4096;
constexpr int kCounters = 5;

constexpr uint32_t kPollMs = 20;
constexpr int64_t kLockLimitUsec = 60000000;

void say(const std::string &line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

[[noreturn]] void fail(const std::string &what, int code = 1) {
    say("ERROR: " + what);
    std::exit(code);
}

int64_t now_usec() {
    int64_t c = tavo_os_perf_counter(), f = tavo_os_perf_frequency();
    return (c / f) * 1000000 + (c % f) * 1000000 / f;
}

// Words of the record at their offsets. The data starts 12 bytes into a
// page, so 64-bit fields are only 4-byte aligned.
typedef int64_t i64_at4 __attribute__((aligned(4)));

uint8_t *g_data = nullptr;

uint32_t u32(int32_t at) {
    return __atomic_load_n(reinterpret_cast<uint32_t *>(g_data + at), __ATOMIC_SEQ_CST);
}
void set_u32(int32_t at, uint32_t v) {
    __atomic_store_n(reinterpret_cast<uint32_t *>(g_data + at), v, __ATOMIC_SEQ_CST);
}
uint64_t u64(int32_t at) {
    return uint64_t(__atomic_load_n(reinterpret_cast<i64_at4 *>(g_data + at), __ATOMIC_SEQ_CST));
}
void set_i64(int32_t at, int64_t v) {
    __atomic_store_n(reinterpret_cast<i64_at4 *>(g_data + at), v, __ATOMIC_SEQ_CST);
}

std::string name_at(int32_t at) {
    uint32_t len = u32(at);
    if (len > kNameMax) len = kNameMax;
    return std::string(reinterpret_cast<const char *>(g_data + at + 4), len);
}
void set_name(int32_t at, const std::string &name) {
    set_u32(at, uint32_t(name.size()));
    std::memcpy(g_data + at + 4, name.data(), name.size());
    g_data[at + 4 + name.size()] = 0;
}

int32_t asset_at(int slot) { return kAssets + kAssetSize * slot; }
int32_t event_at(int slot) { return kEvents + kEventSize * slot; }

std::string segment_dir() {
    std::ifstream f(kTavoOsCoreConfigPath);
    if (!f) fail(std::string("no hub configuration at ") + kTavoOsCoreConfigPath);
    try {
        return nlohmann::json::parse(f).at("core_mmap_path").get<std::string>();
    } catch (const std::exception &e) {
        fail(std::string("hub configuration: ") + e.what());
    }
}

// The semaphore file, opened once; the file lock covers [0, size at open).
TavoOsFile g_flock;

void open_flock(bool create) {
    std::string path = segment_dir() + "/flock.bin";
    if (win_open_rw(path.c_str(), &g_flock) == 0) return;
    g_flock.size = kFlockSize;
    if (!create || win_create_rw(path.c_str(), &g_flock) != 0) fail("can not open " + path);
}

// One counter, little-endian, read or written under the file lock the
// caller holds.
bool read_counter(int i, int32_t &v) {
    unsigned char b[4];
    if (win_pread(&g_flock, b, 4, 4 * i) != 0) return false;
    v = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    return true;
}
bool write_counter(int i, int32_t v) {
    unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return win_pwrite(&g_flock, b, 4, 4 * i) == 0;
}

void file_lock() {
    if (win_flock_acquire(&g_flock) != 0) fail("file lock refused");
}
void file_unlock() { win_flock_release(&g_flock); }

// P on counter 0: the counter alone is the lock, nobody is recorded.
void master_lock() {
    int64_t give_up = now_usec() + kLockLimitUsec;
    while (true) {
        file_lock();
        int32_t v = 0;
        if (read_counter(0, v) && v > 0) {
            bool ok = write_counter(0, v - 1);
            file_unlock();
            if (!ok) fail("can not write counter 0");
            return;
        }
        file_unlock();
        if (now_usec() > give_up) fail("master lock not had within a minute", 3);
        tavo_os_sleep_ms(kPollMs);
    }
}

void master_unlock() {
    file_lock();
    int32_t v = 0;
    bool ok = read_counter(0, v) && write_counter(0, v + 1);
    file_unlock();
    if (!ok) fail("can not give back counter 0");
}

TavoOsFile g_master;

// The view of the master segment; its data (the record) is g_data.
uint8_t *map_master(bool create) {
    std::string path = segment_dir() + "/mmap-0xff.bin";
    if (win_open_rw(path.c_str(), &g_master) != 0) {
        g_master.size = kHeaderSize + kRecordSize + 4;
        if (!create || win_create_rw(path.c_str(), &g_master) != 0) {
            fail("no master segment " + path);
        }
    }
    if (g_master.size < kHeaderSize + kRecordSize) fail("master segment too short: " + path);
    auto *view = static_cast<uint8_t *>(win_mmap(&g_master));
    if (view == nullptr) fail("can not map " + path);
    g_data = view + kHeaderSize;
    return view;
}

void master_start() {
    uint8_t *view = map_master(true);
    open_flock(true);
    // One word at a time, each under the file lock; bytes 20 on stay as
    // they are.
    for (int i = 0; i < kCounters; ++i) {
        file_lock();
        bool ok = write_counter(i, i == 0 ? 1 : 0);
        file_unlock();
        if (!ok) fail("can not set counter " + std::to_string(i));
    }
    // The header: shm id, semaphore id (the key), data size.
    const uint32_t header[3] = {uint32_t(-1), uint32_t(kMasterKey), uint32_t(kRecordSize)};
    for (int i = 0; i < 3; ++i) {
        __atomic_store_n(reinterpret_cast<uint32_t *>(view) + i, header[i], __ATOMIC_SEQ_CST);
    }
    master_lock();
    std::memset(g_data, 0, kRecordSize);
    set_u32(kMasterPid, tavo_os_current_pid());
    master_unlock();
    say("MASTER " + std::to_string(tavo_os_current_pid()));
}

// Needs the record and the semaphore file of a running master.
void attach() {
    if (g_data != nullptr) return;
    map_master(false);
    open_flock(false);
}

int find_slot(const std::string &name) {
    for (int i = 0; i < kSlots; ++i) {
        if (u32(asset_at(i) + kAssetType) != 0 && name_at(asset_at(i) + kAssetName) == name) {
            return i;
        }
    }
    return -1;
}

std::string g_asset;

void register_asset(const std::string &name) {
    attach();
    int slot = -1;
    if (name.size() <= size_t(kNameMax)) {
        master_lock();
        if (u32(kState) == 0 && find_slot(name) < 0 && u32(kAssetNum) < kSlots) {
            for (int i = 0; i < kSlots && slot < 0; ++i) {
                int32_t a = asset_at(i), e = event_at(i);
                if (u32(a + kAssetType) != 0) continue;
                set_u32(a + kAssetId, uint32_t(i));
                set_u32(a + kAssetType, 1);
                set_u32(e + kEventReserved, uint32_t(-1));
                std::memset(g_data + a + kAssetCallbacks, 0, 24);
                set_u32(e + kEventPid, tavo_os_current_pid());
                set_i64(e + kEventCtime, 0);
                set_i64(e + kEventUpdateTime, now_usec());
                set_name(a + kAssetName, name);
                set_u32(kAssetNum, u32(kAssetNum) + 1);
                slot = i;
            }
        }
        master_unlock();
    }
    if (slot < 0) {
        say("REGISTER REFUSED");
        return;
    }
    g_asset = name;
    say("REGISTERED " + std::to_string(slot));
}

void free_asset(const std::string &name) {
    attach();
    master_lock();
    uint32_t state = u32(kState);
    int slot = state == 0 || state == 5 ? find_slot(name) : -1;
    if (slot >= 0) {
        set_u32(asset_at(slot) + kAssetType, 0);
        set_u32(kAssetNum, u32(kAssetNum) - 1);
    }
    master_unlock();
    say(slot >= 0 ? "FREED " + std::to_string(slot) : std::string("FREE REFUSED"));
}

void declare(const std::string &robot, int32_t id, uint64_t size) {
    attach();
    if (robot.size() >= size_t(kNameMax)) {
        say("DECLARE REFUSED name too long");
        return;
    }
    master_lock();
    int32_t n = int32_t(u32(kChannelNum));
    for (int32_t r = 0; r < n && r < kChannelMax; ++r) {
        int32_t map = kChannelMaps + kMapSize * r;
        if (int32_t(u32(map + kMapLogicalId)) == id && name_at(map) == robot) {
            master_unlock();
            say("DECLARE REFUSED exists at " + std::to_string(r));
            return;
        }
    }
    if (n >= kChannelMax) {
        master_unlock();
        say("DECLARE REFUSED full");
        return;
    }
    int32_t channel = kChannels + 16 * n;
    if (u64(channel + kChannelSize) == 0) {
        int32_t map = kChannelMaps + kMapSize * n;
        set_name(map, robot);
        set_u32(map + kMapLogicalId, uint32_t(id));
        set_i64(channel + kChannelSize, int64_t(size));
        set_u32(kChannelNum, uint32_t(n + 1));
    }
    master_unlock();
    say("DECLARED " + std::to_string(n));
}

// An answer as the asset controller gives it: under the lock, the contact
// time, whether the state is the one the event waits in, and the event
// cleared.
void answer(int32_t event) {
    const uint32_t waits_in[] = {0, 1, 3, 4};  // Start: Starting, Stop: Stopping, Reset: Resetting
    master_lock();
    int slot = find_slot(g_asset);
    bool ok = false;
    if (slot >= 0) {
        int32_t e = event_at(slot);
        set_i64(e + kEventUpdateTime, now_usec());
        ok = u32(kState) == waits_in[event];
        __atomic_store_n(g_data + e + kEventFeedback, uint8_t(ok ? 1 : 0), __ATOMIC_SEQ_CST);
        set_u32(e + kEvent, 0);
    }
    master_unlock();
    if (slot >= 0) say("ANSWERED " + std::to_string(event) + " " + (ok ? "1" : "0"));
}

void serve(int64_t ms) {
    int64_t until = now_usec() + ms * 1000;
    while (now_usec() < until) {
        int slot = g_asset.empty() ? -1 : find_slot(g_asset);
        if (slot >= 0) {
            int32_t event = int32_t(u32(event_at(slot) + kEvent));
            if (event >= 1 && event <= 3) answer(event);
        }
        tavo_os_sleep_ms(10);
    }
}

void lock_hold(int64_t ms, const std::string &release_file) {
    attach();
    master_lock();
    say("LOCKED");
    int64_t until = now_usec() + ms * 1000;
    while (now_usec() < until) {
        if (!release_file.empty() && std::ifstream(release_file).good()) break;
        tavo_os_sleep_ms(10);
    }
    master_unlock();
    say("UNLOCKED");
}

[[noreturn]] void usage() {
    say("usage: tavo_contract_peer <step> [<step> ...]");
    std::exit(2);
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.empty()) usage();
    for (size_t i = 0; i < a.size(); ++i) {
        size_t left = a.size() - i - 1;
        if (a[i] == "master") {
            master_start();
        } else if (a[i] == "lock-hold" && left >= 1) {
            lock_hold(std::atoll(a[++i].c_str()), "");
        } else if (a[i] == "lock-until" && left >= 2) {
            lock_hold(std::atoll(a[i + 2].c_str()), a[i + 1]);
            i += 2;
        } else if (a[i] == "register" && left >= 1) {
            register_asset(a[++i]);
        } else if (a[i] == "free" && left >= 1) {
            free_asset(a[++i]);
        } else if (a[i] == "declare" && left >= 3) {
            declare(a[i + 1], std::atoi(a[i + 2].c_str()), uint64_t(std::atoll(a[i + 3].c_str())));
            i += 3;
        } else if (a[i] == "serve" && left >= 1) {
            serve(std::atoll(a[++i].c_str()));
        } else {
            usage();
        }
    }
    return 0;
}

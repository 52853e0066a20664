// What the benchmark's processes share while a scenario runs: one small
// mapped file, "bench-mailbox.bin", in the scenario's working directory. The
// orchestrator creates it zeroed; every helper maps it. It carries the go and
// quit signals and the time stamps that the helpers take at the moments that
// matter (registration, first step, the step marks, answers), so that no
// figure depends on how quickly the orchestrator polls. Bulk results (sample
// lists) go to JSON files in the same directory instead.
//
// Every field is written by one process and read by others while it runs:
// access goes through tavo::shared::load / store (the core's atomic helpers),
// never plain reads. Times are nanoseconds of now_ns(), whose origin every
// process on the machine shares.
#pragma once

#include <cstdint>
#include <string>

#include "tavo/utils/tavo_share/impl/os_file_io.h"
#include "tavo/utils/tavo_shared_access.h"

namespace tavo::bench {

constexpr uint32_t kMailboxMagic = 0x74626d62;  // "bmbt"
constexpr int kMaxAssets = 4;
constexpr const char *kMailboxFile = "bench-mailbox.bin";

// One asset process of a lock-step or exchange scenario.
struct alignas(64) AssetSlot {
    int64_t registered_ns;    // tavo_asset_register returned 0
    int64_t register_result;  // its result, +1 (so 0 means "not yet")
    int64_t init_ns;          // on_initialize
    int64_t first_step_ns;    // first on_simulation_step
    int64_t steps;            // on_simulation_step calls so far
    int64_t mark_begin_ns;    // at the end of step `warmup`
    int64_t mark_end_ns;      // at the end of step `warmup + steps`
    int64_t reset_ns;         // on_reset
    int64_t done_ns;          // tavo_asset_start returned
    int64_t start_result;     // its result, +1
};

// The process that issues start, stop and reset.
struct alignas(64) DriverBlock {
    int64_t ready;  // holds the event controller
    int64_t go;     // set by the orchestrator
    int64_t start_call_ns;
    int64_t start_return_ns;
    int64_t start_ok;  // +1 accepted, -1 refused
    int64_t all_first_steps_ns;
    int64_t targets_reached_ns;
    int64_t stop_call_ns;
    int64_t stop_return_ns;
    int64_t stop_ok;
    int64_t stopped_ns;  // state seen back at TavoSim_Stopped
    int64_t reset_call_ns;
    int64_t reset_return_ns;
    int64_t reset_ok;
    int64_t reset_done_ns;
    int64_t error;  // non-zero: what went wrong (DriverError)
};

enum DriverError : int64_t {
    kDriverOk = 0,
    kDriverNoMaster = 1,
    kDriverStartRefused = 2,
    kDriverFirstStepTimeout = 3,
    kDriverTargetTimeout = 4,
    kDriverStopTimeout = 5,
    kDriverResetTimeout = 6,
};

struct Mailbox {
    uint32_t magic;
    uint32_t reserved;
    int64_t master_ready;  // +1 conductor started, -1 failed
    int64_t master_quit;   // set by the orchestrator
    int64_t master_done;

    alignas(64) DriverBlock driver;
    AssetSlot assets[kMaxAssets];

    // The machine's limit: a counter handed back and forth between two
    // processes, alone on its cache line.
    alignas(64) uint64_t handoff;
    alignas(64) int64_t handoff_ready[2];
    // The lock-step's own pattern: each side stores only on its own line and
    // reads the other's. Apart by more than a pair of lines, as the world
    // time and an asset's time are in the master record.
    struct alignas(128) SplitLine {
        uint64_t value;
    };
    SplitLine handoff_split[2];

    // The master lock under contention.
    alignas(64) int64_t lock_master_ready;  // +1 init done, -1 failed
    int64_t lock_peer_ready;                // +1 load done, -1 failed
    int64_t lock_peer_go;
    int64_t lock_peer_quit;
    int64_t lock_peer_ops;
};

// Monotonic nanoseconds from the hub core's clock source.
int64_t now_ns();

// A mapped mailbox. create() makes a zeroed file in dir, open() maps the one
// in the working directory; both give null on failure with a line on stderr.
class MailboxFile {
public:
    MailboxFile() = default;
    ~MailboxFile();
    MailboxFile(const MailboxFile &) = delete;
    MailboxFile &operator=(const MailboxFile &) = delete;
    Mailbox *create(const std::string &dir);
    Mailbox *open_in_cwd();
    Mailbox *get() const { return box_; }

private:
    Mailbox *map(const std::string &path, bool create);
    TavoOsFile file_{};
    Mailbox *box_ = nullptr;
};

}  // namespace tavo::bench

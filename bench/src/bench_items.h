// The benchmark's items as the orchestrator runs them, and the helper roles
// that run inside the processes they start. Each item gives its figures as
// JSON; the report turns them into the table.
#pragma once

#include <nlohmann/json.hpp>

#include "bench_options.h"

namespace tavo::bench {

// Item 3: the machine's limit (cache-line handoff between two processes, and
// one open-file-description lock + unlock).
nlohmann::json run_machine_limit(const Options &opt);
// Item 5: the master lock, uncontended and against a second process.
nlohmann::json run_master_lock(const Options &opt);
// Items 1, 2 and 4: lock-step rate, record exchange and the start, stop and
// reset handshakes, through the asset runtime and the conductor.
nlohmann::json run_hub_scenarios(const Options &opt);

// Helper roles of the orchestrator's own program (tavo_bench --role NAME).
int role_handoff(const Args &args);
int role_lock_master(const Args &args);
int role_lock_peer(const Args &args);

}  // namespace tavo::bench

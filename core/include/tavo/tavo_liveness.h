// What a process may ask of its master data besides the controllers: whether
// the master recorded there still runs, so that a wait on it can end, and a
// fresh contact time for an asset that is only waiting. Segment files
// outlive their processes, so the record can name a master that has ended.
#pragma once

#include <cstdint>
#include <string>

namespace tavo {

// This process has master data and the master it records still runs. Each
// asks the system: call at a bounded interval, not on every step.
bool master_alive();
// This process has master data and the master it records has ended.
bool master_ended();
// The process id of the recorded master; 0 without master data.
uint32_t master_pid();
// Counts as contact of the asset of that name with the master; nothing when
// the name holds no slot or the process has no master data.
void refresh_asset_contact(const std::string &asset_name);

}  // namespace tavo

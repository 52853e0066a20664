// What a process may ask of its master data besides the controllers: whether
// the master recorded there still runs, so that a wait on it can end, and a
// fresh contact time for an asset that is only waiting. Segment files
// outlive their processes, so the record can name a master that has ended,
// or a master that started after the one whose run this process joined.
#pragma once

#include <cstdint>
#include <string>

namespace tavo {

// This process has master data and the master the record names now still
// runs. Each asks the system: call at a bounded interval, not on every step.
bool master_alive();
// This process has master data and the run it joined has lost its master:
// that master has ended, or the record names another one (a master started
// since, whose run is not this process's).
bool master_ended();
// The same without the system call, for every round of a loop: the record
// names another master than the one whose run this process joined.
bool master_replaced();
// The process id of the master whose run this process joined (its own in
// the master's process); 0 without master data.
uint32_t master_pid();
// The master has begun to end and refuses start, stop and reset.
bool master_closing();
// In the master's own process: from now on the master refuses requests (or,
// with false, takes them again). False elsewhere, or when the master lock
// can not be had.
bool set_master_closing(bool closing);
// Counts as contact of the asset of that name with the master; nothing when
// the name holds no slot or the process has no master data.
void refresh_asset_contact(const std::string &asset_name);

}  // namespace tavo

// Whether a participant recorded in the shared files still runs.
//
// A record names a process by its id and, where the writer recorded them,
// the token of its start and the id of its process-id namespace. The token
// tells the process that wrote the record from a later one that the system
// gave the same id; it carries the low bits of the id it was made for, so a
// token left behind by an earlier occupant of a record (a peer that writes
// only the id leaves the old token in place) is seen not to belong to the id
// and is not used. A token or namespace of 0 means the writer recorded none
// (a peer that speaks only the file format): the id alone decides.
//
// Only an answer from the system that the id is free counts as "ended": a
// process this one cannot see (another user's, hidden from /proc, or one of
// another process-id namespace, whose id means nothing here) is alive.
#pragma once

#include <cstdint>

namespace tavo::utils {

// A process as a record names it.
struct ProcessRecord {
    uint32_t pid = 0;
    uint32_t token = 0;
    uint32_t ns = 0;
};

// The calling process's id, asked of the system once: a check of whether a
// slot is this process's own runs on every step of the step loop.
uint32_t current_pid();
// The calling process's own token (0 when its start cannot be read) and
// process-id namespace (0 when it cannot be told).
uint32_t current_process_token();
uint32_t current_pid_namespace();
// The token that process pid, started at the system's start value start
// (tavo_os_process_token), records.
uint32_t make_process_token(uint32_t pid, uint32_t start);
// False only when the process surely is not the one that wrote the record:
// no process has the id any more, or the one that has it started after the
// record's token. Id 0 names no process.
bool process_alive(uint32_t pid, uint32_t token, uint32_t pid_ns = 0);
inline bool process_alive(const ProcessRecord &p) { return process_alive(p.pid, p.token, p.ns); }
// This process as its records name it.
ProcessRecord current_process_record();

}  // namespace tavo::utils

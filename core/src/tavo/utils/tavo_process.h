// Whether a participant recorded in the shared files still runs.
//
// A record names a process by its id and, where the writer recorded it, the
// token of tavo_os_process_token() taken when it wrote the id. The token
// tells the process that wrote the record from a later one that the system
// gave the same id. A token of 0 means the writer did not record one (a peer
// that speaks only the file format): the id alone decides.
#pragma once

#include <cstdint>

namespace tavo::utils {

// The calling process's own token.
uint32_t current_process_token();
// False when no process has the id any more, or when the one that has it is
// not the one that wrote the record. Id 0 names no process.
bool process_alive(uint32_t pid, uint32_t token);

}  // namespace tavo::utils

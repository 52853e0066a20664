#include "tavo/utils/tavo_process.h"

#include "tavo/utils/tavo_share/impl/os_file_io.h"

namespace tavo::utils {

uint32_t current_process_token() {
    static const uint32_t token = tavo_os_process_token(tavo_os_current_pid());
    return token;
}

bool process_alive(uint32_t pid, uint32_t token) {
    if (pid == 0) return false;
    uint32_t now = tavo_os_process_token(pid);
    if (now == 0) return false;
    // 1: the process runs but its start time could not be read (no access):
    // it cannot be told from a newer one, so it counts as the recorded one.
    return token == 0 || now == 1 || now == token;
}

}  // namespace tavo::utils

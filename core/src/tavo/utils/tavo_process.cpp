#include "tavo/utils/tavo_process.h"

#include "tavo/utils/tavo_share/impl/os_file_io.h"

namespace tavo::utils {

namespace {
// The token's low bits are the id's own; the rest come from the start.
constexpr uint32_t kIdBits = 0xfffu;
constexpr uint32_t kUnknownStart = 1;
}  // namespace

uint32_t make_process_token(uint32_t pid, uint32_t start) {
    if (start <= kUnknownStart) return 0;
    uint32_t high = start & ~kIdBits;
    // Never 0 (no token) and never a bare id.
    if (high == 0) high = (start << 12) | 0x80000000u;
    return high | (pid & kIdBits);
}

uint32_t current_pid() {
    static const uint32_t pid = tavo_os_current_pid();
    return pid;
}

uint32_t current_process_token() {
    static const uint32_t token =
        make_process_token(current_pid(), tavo_os_process_token(current_pid()));
    return token;
}

uint32_t current_pid_namespace() { return tavo_os_pid_namespace(); }

ProcessRecord current_process_record() {
    return ProcessRecord{current_pid(), current_process_token(), current_pid_namespace()};
}

bool process_alive(uint32_t pid, uint32_t token, uint32_t pid_ns) {
    if (pid == 0) return false;
    // An id of another namespace cannot be asked about here.
    if (pid_ns != 0 && pid_ns != current_pid_namespace()) return true;
    uint32_t start = tavo_os_process_token(pid);
    if (start == 0) return false;
    if (token == 0 || (token & kIdBits) != (pid & kIdBits)) return true;
    if (start == kUnknownStart) return true;
    return make_process_token(pid, start) == token;
}

}  // namespace tavo::utils

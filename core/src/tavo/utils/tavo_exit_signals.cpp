#include "tavo/utils/tavo_exit_signals.h"

#include <atomic>
#include <cstdint>

#include "tavo/utils/tavo_exit_guard.h"
#include "tavo/utils/tavo_share/impl/os_file_io.h"

namespace tavo::utils {

namespace {
std::atomic<int32_t> threads_inside{0};
std::atomic<int> pending_signal{0};

// Runs in the signal handler (POSIX) or the console handler thread
// (Windows): atomics only. True: hold the signal; false: act on it now.
bool defer_exit_signal(int sig) {
    pending_signal.store(sig);
    if (threads_inside.load() > 0) return true;
    // Nobody inside: act now, unless a leave has already taken the signal
    // and is carrying it out.
    return pending_signal.exchange(0) == 0;
}
}  // namespace

void install_exit_signal_guard() { tavo_os_on_exit_signal(&defer_exit_signal); }

void exit_guard_enter() { threads_inside.fetch_add(1); }

void exit_guard_leave() {
    if (threads_inside.fetch_sub(1) != 1) return;
    int sig = pending_signal.exchange(0);
    if (sig != 0) tavo_os_exit_by_signal(sig);
}

}  // namespace tavo::utils

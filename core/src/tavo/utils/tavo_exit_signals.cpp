#include "tavo/utils/tavo_exit_signals.h"

#include <atomic>
#include <cstdint>

#include "tavo/utils/tavo_exit_guard.h"
#include "tavo/utils/tavo_share/impl/os_file_io.h"

namespace tavo::utils {

namespace {
std::atomic<int32_t> threads_inside{0};
std::atomic<int> pending_signal{0};

bool is_stop(int sig) { return kTavoOsStopSignal != 0 && sig == kTavoOsStopSignal; }

// Runs in the signal handler (POSIX) or the console handler thread
// (Windows): atomics only. Returns 0 to hold the signal, or the signal to
// act on now. A held exit signal is not replaced by a later stop.
int route_signal(int sig) {
    int held = pending_signal.load();
    while (!(is_stop(sig) && held != 0) && !pending_signal.compare_exchange_weak(held, sig)) {
    }
    if (threads_inside.load() > 0) return 0;
    // Nobody inside: act now, unless a leave has already taken the signal
    // and is carrying it out.
    return pending_signal.exchange(0);
}
}  // namespace

void install_exit_signal_guard() { tavo_os_on_exit_signal(&route_signal); }

void exit_guard_enter() { threads_inside.fetch_add(1); }

// The count goes up before the pending signal is looked at, and the handler
// stores the signal before it looks at the count: one of the two always sees
// the other, so no take can slip in after a signal has decided to act.
bool exit_guard_try_enter() {
    threads_inside.fetch_add(1);
    if (pending_signal.load() == 0) return true;
    exit_guard_leave();
    return false;
}

void exit_guard_leave() {
    if (threads_inside.fetch_sub(1) != 1) return;
    int sig = pending_signal.exchange(0);
    if (sig != 0) tavo_os_act_on_signal(sig);
}

}  // namespace tavo::utils

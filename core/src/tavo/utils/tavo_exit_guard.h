// The core's side of the exit-signal guard (tavo/utils/tavo_exit_signals.h).
#pragma once

namespace tavo::utils {

// The master-lock code brackets the span in which a thread of this process
// holds the lock: enter before the counter is taken, leave once it is given
// back (or was not taken after all).
void exit_guard_enter();
void exit_guard_leave();

}  // namespace tavo::utils

// The core's side of the exit-signal guard (tavo/utils/tavo_exit_signals.h).
#pragma once

namespace tavo::utils {

// The semaphore-file code brackets each span in which a thread of this
// process holds the master lock or the file's own lock. try_enter before
// taking one: false (nothing entered) when a signal is already held, so
// that nothing is taken which the signal would then leave behind; the
// caller gives the take up, and the signal acts at once unless another
// thread is inside. enter where the span must go on whatever is pending
// (giving a lock back). leave once the lock is given back, or was not taken
// after all: the last thread out carries out a held signal.
bool exit_guard_try_enter();
void exit_guard_enter();
void exit_guard_leave();

}  // namespace tavo::utils

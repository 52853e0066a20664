// Ending a program on SIGINT or SIGTERM (on Windows: Ctrl-C, Ctrl-Break or
// the console closing), or stopping it on the terminal's SIGTSTP, only at a
// safe point.
//
// A process that dies while one of its threads holds the master lock leaves
// counter 0 of the semaphore file taken with nobody to give it back, and
// every process of the simulation waits on it; one that is stopped there
// holds them all for as long as it is stopped. With the guard installed, such
// a signal that arrives while this process holds the lock (or the semaphore
// file's own lock) is held until the release that leaves no thread of the
// process holding it, and then acts as it would have; outside the lock it
// acts at once.
#pragma once

namespace tavo::utils {

// Call once, near the top of main.
void install_exit_signal_guard();

}  // namespace tavo::utils

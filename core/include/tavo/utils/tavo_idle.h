// Waiting without burning a core: a loop that polls another process keeps
// spinning while the other side makes progress, and backs off once it has
// seen none for a while; and a wall-clock interval for questions that cost a
// system call (is that process still there), so a hot loop asks them rarely.
#pragma once

#include <cstdint>

namespace tavo::utils {

class IdleBackoff {
public:
    // Spinning covers the lock-step hand-over, which takes microseconds; a
    // peer silent for longer is paused, busy elsewhere or gone.
    static constexpr int64_t kSpinUsec = 300;
    static constexpr int64_t kYieldUsec = 2000;
    static constexpr int32_t kSleepUsec = 1000;

    // The other side moved: spin again on the next idle round.
    void progress() { idle_since_usec_ = -1; }
    // One round without progress: spins, yields or sleeps by how long the
    // rounds have been idle.
    void idle();

private:
    int64_t idle_since_usec_ = -1;
    uint32_t rounds_ = 0;
};

class IntervalCheck {
public:
    explicit IntervalCheck(int64_t interval_usec) : interval_usec_(interval_usec) {}
    // True at the first call and then once per interval. Reads the clock
    // only every few calls, so it is cheap on every round of a hot loop.
    bool due();

private:
    int64_t interval_usec_;
    int64_t next_usec_ = 0;
    uint32_t calls_ = 0;
};

}  // namespace tavo::utils

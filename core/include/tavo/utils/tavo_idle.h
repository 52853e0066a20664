// Waiting for another process without burning a core for nothing and
// without sleeping through its answer. A loop of the step path polls a peer
// that may hand over in microseconds, compute for milliseconds per step (a
// model), be paused or be gone: it spins through the hand-over, yields while
// the peer may still be computing, and sleeps only once the peer has been
// silent far longer than a step. Also a wall-clock interval for questions
// that cost a system call (is that process still there), so a hot loop asks
// them rarely.
#pragma once

#include <cstdint>

namespace tavo::utils {

// What a waiting loop needs of the system; tests put in their own clock and
// sleeper.
class IdleHost {
public:
    virtual ~IdleHost() = default;
    virtual int64_t now_usec() = 0;
    virtual void yield() = 0;
    virtual void sleep_usec(int32_t usec) = 0;
    // A fine timer for the sleeping rounds: without it a sleep on Windows
    // lasts a scheduler tick (about 15.6 ms). True when a restore is owed.
    virtual bool raise_timer_resolution() = 0;
    virtual void restore_timer_resolution() = 0;
};

// The system's clock, yield, millisecond sleep and timer resolution.
IdleHost &system_idle_host();

// How long a loop's last wait lasted, for loops that make a back-off per
// wait and keep this across them.
struct WaitPace {
    int64_t last_wait_usec = 0;
};

class IdleBackoff {
public:
    // Spinning covers the lock-step hand-over, which takes microseconds.
    static constexpr int64_t kSpinUsec = 300;
    // A wait sleeps once it has seen no progress for kSleepAfterUsec, or for
    // kSleepAfterSteps times the loop's last wait when that is longer (a
    // model with long steps is not a paused one), but from kSleepAfterMaxUsec
    // on in any case: waking a sleep's length late costs a step that long
    // next to nothing.
    static constexpr int64_t kSleepAfterUsec = 100000;
    static constexpr int64_t kSleepAfterSteps = 4;
    static constexpr int64_t kSleepAfterMaxUsec = 1000000;
    static constexpr int32_t kSleepUsec = 1000;
    // While spinning the clock is read only on every kClockEvery-th round:
    // a read per round would slow the hand-over it serves.
    static constexpr uint32_t kClockEvery = 16;

    enum class Round { Spin, Yield, Sleep };
    // What a round does once the wait has seen no progress for idle_usec,
    // the loop's last wait having lasted last_wait_usec.
    static Round round_for(int64_t idle_usec, int64_t last_wait_usec);
    static int64_t sleep_after_usec(int64_t last_wait_usec);

    explicit IdleBackoff(IdleHost &host = system_idle_host());
    // A back-off for one wait of a loop whose waits share pace.
    explicit IdleBackoff(WaitPace &pace, IdleHost &host = system_idle_host());
    // Ends the wait in progress.
    ~IdleBackoff();
    IdleBackoff(const IdleBackoff &) = delete;
    IdleBackoff &operator=(const IdleBackoff &) = delete;

    // The other side moved: the wait ends, and the next idle round spins
    // again.
    void progress() {
        if (idle_since_usec_ >= 0) end_wait();
    }
    // One round without progress: spins, yields or sleeps by how long the
    // wait has lasted.
    void idle();

private:
    void end_wait();

    IdleHost &host_;
    WaitPace own_pace_;
    WaitPace &pace_;
    int64_t idle_since_usec_ = -1;  // -1: no wait in progress
    int64_t last_seen_usec_ = 0;    // the clock at its last reading in this wait
    uint32_t rounds_ = 0;
    bool timer_asked_ = false;
    bool timer_raised_ = false;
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

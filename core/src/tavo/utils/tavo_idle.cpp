#include "tavo/utils/tavo_idle.h"

#include <thread>

#include "tavo/utils/tavo_clock.h"
#include "tavo/utils/tavo_share/impl/os_file_io.h"

namespace tavo::utils {

namespace {

class SystemIdleHost final : public IdleHost {
public:
    int64_t now_usec() override { return get_clock_usec(); }
    void yield() override { std::this_thread::yield(); }
    void sleep_usec(int32_t usec) override { tavo_usleep(usec); }
    bool raise_timer_resolution() override { return tavo_os_timer_resolution_raise(); }
    void restore_timer_resolution() override { tavo_os_timer_resolution_restore(); }
};

}  // namespace

IdleHost &system_idle_host() {
    // Never destroyed: waits on detached threads may outlive static
    // destruction.
    static IdleHost *host = new SystemIdleHost;
    return *host;
}

int64_t IdleBackoff::sleep_after_usec(int64_t last_wait_usec) {
    if (last_wait_usec >= kSleepAfterMaxUsec / kSleepAfterSteps) return kSleepAfterMaxUsec;
    int64_t after = last_wait_usec * kSleepAfterSteps;
    return after > kSleepAfterUsec ? after : kSleepAfterUsec;
}

IdleBackoff::Round IdleBackoff::round_for(int64_t idle_usec, int64_t last_wait_usec) {
    if (idle_usec < kSpinUsec) return Round::Spin;
    if (idle_usec < sleep_after_usec(last_wait_usec)) return Round::Yield;
    return Round::Sleep;
}

IdleBackoff::IdleBackoff(IdleHost &host) : host_(host), pace_(own_pace_) {}

IdleBackoff::IdleBackoff(WaitPace &pace, IdleHost &host) : host_(host), pace_(pace) {}

IdleBackoff::~IdleBackoff() { progress(); }

void IdleBackoff::idle() {
    if (idle_since_usec_ < 0) {
        idle_since_usec_ = last_seen_usec_ = host_.now_usec();
        rounds_ = 0;
        return;
    }
    if (++rounds_ < kClockEvery) return;
    last_seen_usec_ = host_.now_usec();
    switch (round_for(last_seen_usec_ - idle_since_usec_, pace_.last_wait_usec)) {
        case Round::Spin:
            rounds_ = 0;
            return;
        case Round::Yield:
            host_.yield();
            return;
        case Round::Sleep:
            // Asked once per wait: a refusal is not asked again every round.
            if (!timer_asked_) {
                timer_asked_ = true;
                timer_raised_ = host_.raise_timer_resolution();
            }
            host_.sleep_usec(kSleepUsec);
            return;
    }
}

// The wait's length is taken from the clock's last reading in it, which
// lags by at most kClockEvery spinning rounds: no clock read on the way out
// of a wait, which in lock-step is every step.
void IdleBackoff::end_wait() {
    pace_.last_wait_usec = last_seen_usec_ - idle_since_usec_;
    idle_since_usec_ = -1;
    if (timer_raised_) host_.restore_timer_resolution();
    timer_asked_ = false;
    timer_raised_ = false;
}

bool IntervalCheck::due() {
    if (calls_++ % IdleBackoff::kClockEvery != 0) return false;
    int64_t now = get_clock_usec();
    if (now < next_usec_) return false;
    next_usec_ = now + interval_usec_;
    return true;
}

}  // namespace tavo::utils

#include "tavo/utils/tavo_idle.h"

#include <thread>

#include "tavo/utils/tavo_clock.h"

namespace tavo::utils {

namespace {
// While spinning (and between interval checks) the clock is read only on
// every 16th round: a read per round would slow the hand-over it serves.
constexpr uint32_t kClockEvery = 16;
}  // namespace

void IdleBackoff::idle() {
    if (idle_since_usec_ < 0) {
        idle_since_usec_ = get_clock_usec();
        rounds_ = 0;
        return;
    }
    if (++rounds_ < kClockEvery) return;
    int64_t idle_for = get_clock_usec() - idle_since_usec_;
    if (idle_for < kSpinUsec) {
        rounds_ = 0;
        return;
    }
    if (idle_for < kYieldUsec) {
        std::this_thread::yield();
        return;
    }
    tavo_usleep(kSleepUsec);
}

bool IntervalCheck::due() {
    if (calls_++ % kClockEvery != 0) return false;
    int64_t now = get_clock_usec();
    if (now < next_usec_) return false;
    next_usec_ = now + interval_usec_;
    return true;
}

}  // namespace tavo::utils

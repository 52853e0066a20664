// How a waiting loop of the step path spends its rounds: spinning through
// the hand-over, yielding while a peer computes, sleeping only once the peer
// has been silent far longer than a step, on a fine timer that is held only
// while it sleeps. The policy runs on a scripted clock and sleeper; the
// timer's seam on the system's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tavo/utils/tavo_clock.h"
#include "tavo/utils/tavo_idle.h"
#include "tavo/utils/tavo_share/impl/os_file_io.h"
#include "tavo_testkit/testkit.h"

namespace {

using tavo::utils::IdleBackoff;
using tavo::utils::IdleHost;
using tavo::utils::WaitPace;
using Round = IdleBackoff::Round;

constexpr int64_t kMs = 1000;

// A clock that moves only when told, and a record of what the rounds did.
class ScriptedHost : public IdleHost {
public:
    int64_t now = 1000000;
    int yields = 0;
    std::vector<int32_t> sleeps;
    bool grant_timer = true;
    int raises = 0, restores = 0;

    int64_t now_usec() override { return now; }
    void yield() override { ++yields; }
    void sleep_usec(int32_t usec) override { sleeps.push_back(usec); }
    bool raise_timer_resolution() override {
        ++raises;
        return grant_timer;
    }
    void restore_timer_resolution() override { ++restores; }
};

// A wait on a scripted host: idle rounds at chosen moments.
class Waiting : public ::testing::Test {
protected:
    // Enough rounds for the clock to be read at least once more.
    void rounds_at(IdleBackoff &b, int64_t since_start_usec) {
        host.now = start + since_start_usec;
        for (uint32_t i = 0; i < 2 * IdleBackoff::kClockEvery; ++i) b.idle();
    }
    void begin(IdleBackoff &b) {
        host.now = start;
        b.idle();
    }
    // What the rounds at that moment did, the counts cleared first.
    Round round_at(IdleBackoff &b, int64_t since_start_usec) {
        host.yields = 0;
        host.sleeps.clear();
        rounds_at(b, since_start_usec);
        if (!host.sleeps.empty()) {
            EXPECT_EQ(0, host.yields) << "a round that sleeps does not also yield";
            return Round::Sleep;
        }
        return host.yields > 0 ? Round::Yield : Round::Spin;
    }

    ScriptedHost host;
    int64_t start = 1000000;
};

// The thresholds, by how long the wait has lasted and how long the loop's
// last wait lasted: a peer that computes its step, however long the step,
// is never slept through; one silent far longer than its steps is.
TEST(IdlePolicy, RoundsByIdleTimeAndThePaceOfEarlierWaits) {
    struct Case {
        int64_t idle_usec, last_wait_usec;
        Round want;
    } cases[] = {
        {0, 0, Round::Spin},
        {IdleBackoff::kSpinUsec - 1, 0, Round::Spin},
        {IdleBackoff::kSpinUsec, 0, Round::Yield},
        // A model computing 1, 3, 10 or 50 ms per step keeps its peers awake.
        {1 * kMs, 0, Round::Yield},
        {3 * kMs, 3 * kMs, Round::Yield},
        {10 * kMs, 10 * kMs, Round::Yield},
        {50 * kMs, 50 * kMs, Round::Yield},
        {100 * kMs - 1, 0, Round::Yield},
        {100 * kMs, 0, Round::Sleep},
        {100 * kMs, 25 * kMs, Round::Sleep},
        // Steps of 60 ms: a wait of 200 ms may be a slow step, 240 ms is not.
        {200 * kMs, 60 * kMs, Round::Yield},
        {240 * kMs, 60 * kMs, Round::Sleep},
        // However long the steps, a wait of a second sleeps.
        {999 * kMs, 400 * kMs, Round::Yield},
        {1000 * kMs, 400 * kMs, Round::Sleep},
        {1000 * kMs, INT64_MAX / 2, Round::Sleep},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("idle " + std::to_string(c.idle_usec) + " us, last wait " +
                     std::to_string(c.last_wait_usec) + " us");
        EXPECT_EQ(c.want, IdleBackoff::round_for(c.idle_usec, c.last_wait_usec));
    }
}

TEST_F(Waiting, SpinsThenYieldsThenSleepsOneMillisecondAtATime) {
    IdleBackoff b(host);
    begin(b);
    EXPECT_EQ(Round::Spin, round_at(b, 100));
    EXPECT_EQ(Round::Yield, round_at(b, 400));
    EXPECT_EQ(Round::Yield, round_at(b, 3 * kMs));
    EXPECT_EQ(Round::Yield, round_at(b, 99 * kMs));
    EXPECT_EQ(0, host.raises) << "no fine timer before the first sleep";
    EXPECT_EQ(Round::Sleep, round_at(b, 100 * kMs));
    for (int32_t s : host.sleeps) EXPECT_EQ(IdleBackoff::kSleepUsec, s);
}

// Progress ends the wait: the next idle round spins again, from a fresh
// start, and the fine timer is given back.
TEST_F(Waiting, ProgressStartsTheNextWaitSpinning) {
    IdleBackoff b(host);
    begin(b);
    EXPECT_EQ(Round::Sleep, round_at(b, 150 * kMs));
    EXPECT_EQ(1, host.raises);
    EXPECT_EQ(0, host.restores);
    b.progress();
    EXPECT_EQ(1, host.restores);
    start += 200 * kMs;
    begin(b);
    EXPECT_EQ(Round::Spin, round_at(b, 100));
    EXPECT_EQ(Round::Yield, round_at(b, 1 * kMs));
    // The last wait (150 ms) sets the next one's threshold at 600 ms.
    EXPECT_EQ(Round::Yield, round_at(b, 500 * kMs));
    EXPECT_EQ(Round::Sleep, round_at(b, 600 * kMs));
    EXPECT_EQ(2, host.raises);
    b.progress();
    EXPECT_EQ(2, host.restores);
    b.progress();
    EXPECT_EQ(2, host.restores) << "a second progress ends no wait";
}

// The fine timer: asked for once per sleeping wait, kept through its
// sleeps, given back at its end (the end of the back-off too), and neither
// asked again every round nor given back when the system refused it.
TEST_F(Waiting, TheFineTimerIsHeldOnlyWhileTheWaitSleeps) {
    {
        IdleBackoff b(host);
        begin(b);
        rounds_at(b, 120 * kMs);
        rounds_at(b, 130 * kMs);
        EXPECT_EQ(1, host.raises);
        EXPECT_EQ(0, host.restores);
    }
    EXPECT_EQ(1, host.restores) << "the back-off's end ends its wait";

    host.grant_timer = false;
    host.raises = host.restores = 0;
    host.sleeps.clear();
    IdleBackoff b(host);
    begin(b);
    rounds_at(b, 120 * kMs);
    rounds_at(b, 130 * kMs);
    EXPECT_EQ(1, host.raises);
    EXPECT_FALSE(host.sleeps.empty()) << "a refused timer still sleeps";
    b.progress();
    EXPECT_EQ(0, host.restores);
}

// A loop that makes a back-off per wait keeps its pace in a WaitPace: a
// long step seen by one wait keeps the next awake as long.
TEST_F(Waiting, ThePaceOutlivesEachWaitsBackoff) {
    WaitPace pace;
    {
        IdleBackoff b(pace, host);
        begin(b);
        EXPECT_EQ(Round::Yield, round_at(b, 80 * kMs));
    }
    EXPECT_EQ(80 * kMs, pace.last_wait_usec);
    start += 100 * kMs;
    {
        IdleBackoff b(pace, host);
        begin(b);
        EXPECT_EQ(Round::Yield, round_at(b, 300 * kMs)) << "threshold 4 x 80 ms";
        EXPECT_EQ(Round::Sleep, round_at(b, 320 * kMs));
    }
    // A short wait brings the threshold back down at once.
    start += 400 * kMs;
    {
        IdleBackoff b(pace, host);
        begin(b);
        rounds_at(b, 10);
    }
    EXPECT_LT(pace.last_wait_usec, IdleBackoff::kSpinUsec);
    start += 1 * kMs;
    IdleBackoff b(pace, host);
    begin(b);
    EXPECT_EQ(Round::Sleep, round_at(b, 100 * kMs));
}

// The system's seam: on Windows every raise is a timeBeginPeriod the system
// accepted and every restore a timeEndPeriod; POSIX has nothing to raise.
TEST(TimerResolution, RaisedAndRestoredInPairs) {
    const uint32_t per = tavo::testkit::on_windows() ? 1 : 0;
    const TavoOsTimerCalls before = tavo_os_timer_resolution_calls();
    const bool first = tavo_os_timer_resolution_raise();
    const bool second = tavo_os_timer_resolution_raise();
    EXPECT_EQ(per == 1, first);
    EXPECT_EQ(per == 1, second);
    const TavoOsTimerCalls raised = tavo_os_timer_resolution_calls();
    EXPECT_EQ(before.raised + 2 * per, raised.raised);
    EXPECT_EQ(before.restored, raised.restored);
    if (first) tavo_os_timer_resolution_restore();
    if (second) tavo_os_timer_resolution_restore();
    const TavoOsTimerCalls after = tavo_os_timer_resolution_calls();
    EXPECT_EQ(raised.raised, after.raised);
    EXPECT_EQ(before.restored + 2 * per, after.restored);
}

// With the system's own clock and sleep, a wait that reaches its sleeping
// rounds raises the timer resolution once and restores it when it ends.
TEST(TimerResolution, ASleepingWaitHoldsItUntilItEnds) {
    if (!tavo::testkit::on_windows()) GTEST_SKIP() << "only Windows has a timer to raise";
    const TavoOsTimerCalls before = tavo_os_timer_resolution_calls();
    IdleBackoff b;
    const int64_t limit = get_clock_usec() + 10 * 1000 * kMs;
    while (tavo_os_timer_resolution_calls().raised == before.raised && get_clock_usec() < limit) {
        b.idle();
    }
    ASSERT_EQ(before.raised + 1, tavo_os_timer_resolution_calls().raised) << "the wait never slept";
    for (int i = 0; i < 5; ++i) b.idle();
    EXPECT_EQ(before.raised + 1, tavo_os_timer_resolution_calls().raised);
    EXPECT_EQ(before.restored, tavo_os_timer_resolution_calls().restored);
    b.progress();
    EXPECT_EQ(before.restored + 1, tavo_os_timer_resolution_calls().restored);
}

}  // namespace

// copterscope's pacing decision: sleep before reading only while the world
// time is ahead of the wall-clock time elapsed since the start.
#include "copterscope_pacing.h"

#include <gtest/gtest.h>

namespace {

TEST(CopterscopePacing, SleepsOnlyWhileTheSimulationIsAheadOfTheWallClock) {
    struct Case {
        uint64_t world_usec;
        double elapsed_sec;
        bool sleeps;
    };
    const Case cases[] = {
        {6000, 0.004, true},
        {6000, 0.006, false},  // equal is not ahead
        {6000, 0.0061, false},
        {6000, 1.0, false},
        {0, 0.0, false},
        {3000, 0.0, true},
        {3600000000ull, 3599.999, true},
        {3600000000ull, 3600.001, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(copterscope_is_ahead(c.world_usec, c.elapsed_sec), c.sleeps)
            << c.world_usec << " us, " << c.elapsed_sec << " s";
    }
}

}  // namespace

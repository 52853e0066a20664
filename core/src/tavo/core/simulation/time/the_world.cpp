#include "tavo/core/simulation/time/the_world.h"

namespace tavo::core::simulation::time {

namespace {
// Wraps instead of overflowing: the sums only ever grow by the step.
int64_t wrapping_add(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
}  // namespace

TheWorld::TheWorld(int64_t max_delay, int64_t delta)
    : max_delay_(max_delay), delta_(delta), stall_usec_(0), world_time_(0) {}

int64_t TheWorld::clock_step(const std::vector<int64_t> &asset_times) {
    bool stand_still = false;
    for (int64_t t : asset_times) {
        // Exact for any time an asset may report: t - world > -max_delay.
        if (!(__int128(t) - world_time_ > -__int128(max_delay_))) {
            stand_still = true;
            break;
        }
    }
    if (stand_still) {
        stall_usec_ = wrapping_add(stall_usec_, delta_);
    } else {
        world_time_ = wrapping_add(world_time_, delta_);
    }
    return world_time_;
}

}  // namespace tavo::core::simulation::time

// The world clock of the master process. It advances by a fixed step only
// while every registered asset lags it by less than the maximum delay.
#pragma once

#include <cstdint>
#include <vector>

namespace tavo::core::simulation::time {

class TheWorld {
public:
    TheWorld(int64_t max_delay, int64_t delta);
    ~TheWorld() = default;

    // One step over the assets' own times; gives the world time after it.
    int64_t clock_step(const std::vector<int64_t> &asset_times);
    int64_t get_max_delay() const { return max_delay_; }
    int64_t get_delta() const { return delta_; }
    int64_t get_world_time() const { return world_time_; }
    // The steps withheld while the clock stood still.
    int64_t get_stall_usec() const { return stall_usec_; }
    void reset_world_time() { world_time_ = 0; }

private:
    int64_t max_delay_;
    int64_t delta_;
    int64_t stall_usec_;
    int64_t world_time_;
};

}  // namespace tavo::core::simulation::time

// copterscope holds the simulation back to wall-clock time: before it reads,
// a step sleeps 3 ms once when the world time is ahead of the wall-clock
// time elapsed since the simulation started.
#pragma once

#include <cstdint>

// True when world_usec, in seconds, is greater than elapsed_sec; equal is
// not ahead.
inline bool copterscope_is_ahead(uint64_t world_usec, double elapsed_sec) {
    return double(world_usec) / 1000000.0 > elapsed_sec;
}

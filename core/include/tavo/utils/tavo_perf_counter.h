// The monotonic high-resolution counter beneath the hub's clock, for a
// program that paces itself against wall-clock time by counts rather than
// microseconds. It belongs to the core's operating-system seam.
#pragma once

#include <cstdint>

// Counts since an origin that is the same for every process on the machine,
// and counts per second.
int64_t tavo_os_perf_counter();
int64_t tavo_os_perf_frequency();

// Monotonic microsecond clock shared by every process on the machine, and the
// hub's sleep.
#pragma once

#include <cstdint>

int64_t get_clock_usec();
// True once get_clock_usec() >= start_usec + timeout_usec.
bool is_timeout(int64_t start_usec, int64_t timeout_usec);
// Sleeps usec / 1000 whole milliseconds (below 1000: yields only).
void tavo_usleep(int32_t usec);

#include "tavo/utils/tavo_clock.h"

#include "tavo/utils/tavo_share/impl/os_file_io.h"

int64_t get_clock_usec() {
    int64_t c = tavo_os_perf_counter();
    int64_t f = tavo_os_perf_frequency();
    // Whole seconds and the remainder separately, so no product overflows.
    return (c / f) * 1000000 + (c % f) * 1000000 / f;
}

bool is_timeout(int64_t start_usec, int64_t timeout_usec) {
    return get_clock_usec() >= start_usec + timeout_usec;
}

void tavo_usleep(int32_t usec) { tavo_os_sleep_ms(usec > 0 ? uint32_t(usec / 1000) : 0u); }

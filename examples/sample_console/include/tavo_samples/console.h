// Console output of the sample programs and the readers. Every line they
// print reaches a pipe or a file at once, so a person or a test following
// the output sees each line as it is printed.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "tavo_os/os.h"

#if defined(__MINGW32__)
#define TAVO_SAMPLES_PRINTF(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))
#elif defined(__GNUC__)
#define TAVO_SAMPLES_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define TAVO_SAMPLES_PRINTF(f, a)
#endif

namespace tavo::samples {

// Line-buffered standard output, for the lines that the hub core and the
// asset runtime print as well; where the system cannot (tavo_os/os.h),
// console_printf flushes each line.
inline void console_line_buffered() { tavo::os::stdout_line_buffered(); }

// printf to standard output, flushed before it returns.
TAVO_SAMPLES_PRINTF(1, 2) inline int console_printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = std::vprintf(fmt, ap);
    va_end(ap);
    std::fflush(stdout);
    return n;
}

// The program name for a usage line: argv[0], or the fallback when the
// program was started without one (an argument count of 0, or an empty
// name, which a Linux kernel puts in place of an empty vector).
inline const char *program_name(int argc, char **argv, const char *fallback) {
    if (argc < 1 || argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0') return fallback;
    return argv[0];
}

}  // namespace tavo::samples

// Console output of the sample programs and the readers. Every line they
// print reaches a pipe or a file at once, so a person or a test following
// the output sees each line as it is printed.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>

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

// Whether the command line is the program's name and "--help" or "-h" alone.
inline bool asks_for_help(int argc, char **argv) {
    if (argc != 2 || argv == nullptr || argv[1] == nullptr) return false;
    return std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
}

// A sample's answer to --help: its usage line, as a wrong argument count
// prints it, then what it does. False, printing nothing, for any other
// command line.
inline bool answered_help(int argc, char **argv, const char *fallback, const char *what) {
    if (!asks_for_help(argc, argv)) return false;
    console_printf("Usage: %s <config_path>\n%s", program_name(argc, argv, fallback), what);
    return true;
}

}  // namespace tavo::samples

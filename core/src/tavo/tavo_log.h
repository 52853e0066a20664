// The shared log kept in the master record: at most 4096 entries of 256
// bytes, written by every process and readable by any.
#pragma once

namespace tavo {
// Entry "<level> [<file>:<line> <function>] <message>". function may be a
// qualified name or the compiler's pretty function text (reduced to the
// qualified name). Dropped without a word in a process without master data,
// and with a WARN line while this process holds the master lock.
void log(const char *level, const char *file, int line, const char *function, const char *format,
         ...) __attribute__((format(printf, 5, 6)));
}  // namespace tavo

#define TAVO_LOG(level, ...) \
    ::tavo::log(level, __FILE__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__)
#define TAVO_LOG_INFO(...) TAVO_LOG("INFO", __VA_ARGS__)
#define TAVO_LOG_ERROR(...) TAVO_LOG("ERROR", __VA_ARGS__)

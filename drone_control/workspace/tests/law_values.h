// Bit-level comparison of control values: a law must give the very double
// that its order of operations gives, and +0.0 is not -0.0.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace tavo::testing {

inline bool same_bits(double a, double b) {
    uint64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

inline std::string exact(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

}  // namespace tavo::testing

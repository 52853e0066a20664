// Small helpers shared by the core's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tavo_testkit/testkit.h"

namespace tavo::test {

inline int32_t file_i32(const std::string &path, int64_t offset) {
    auto b = tavo::testkit::read_bytes(path, offset, 4);
    if (b.size() != 4) return INT32_MIN;
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                   uint32_t(b[3]) << 24);
}

inline std::vector<int32_t> counters(const std::string &flock_path) {
    std::vector<int32_t> v;
    for (int i = 0; i < 5; ++i) v.push_back(file_i32(flock_path, 4 * i));
    return v;
}

inline std::string probe() { return tavo::testkit::exe_path("tavo_core_probe"); }

}  // namespace tavo::test

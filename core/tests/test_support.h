// Small helpers shared by the core's tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tavo/utils/tavo_share/impl/tavo_sem_flock.h"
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

// Occurrences of what in a program's output, read with Unix line ends.
inline int count_of(const std::string &output, const std::string &what) {
    std::string text;
    for (char ch : output)
        if (ch != '\r') text += ch;
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

inline int64_t ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 t0)
        .count();
}

// A test of the master lock and the hub's files, in its own directory.
class LockTest : public tavo::testkit::HubDirTest {
protected:
    std::string flock_file() { return dir().seg_path("flock.bin"); }
    std::string master_file() { return dir().seg_path("mmap-0xff.bin"); }
    void TearDown() override {
        // This thread's handle belongs to this test's directory.
        tavo::utils::sem::flock::destroy(0);
        tavo::testkit::HubDirTest::TearDown();
    }
};

}  // namespace tavo::test

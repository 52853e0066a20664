// What the plant and the controller samples share: the record they exchange
// and the manual timing loop in which each writes its record, reads the
// other's and prints it.
#pragma once

#include <cstddef>

#include "tavo_asset.h"

namespace tavo::samples {

// Six little-endian doubles; the samples use the first three.
struct SamplePdu {
    double value[3];
    double reserved[3];  // written as 0.0
};
static_assert(sizeof(SamplePdu) == 48, "SamplePdu is a 48-byte record");
static_assert(offsetof(SamplePdu, reserved) == 24, "SamplePdu layout");

// The robot both samples deal with.
inline constexpr const char *kSampleRobot = "Robot";

// One side of the exchange.
struct SampleRole {
    int write_channel;  // logical channel of robot "Robot" this side writes
    int read_channel;   // logical channel it reads
    double write_base;  // cycle n (from 1) writes (base + n, base + n + 1, base + n + 2)
    const char *label;  // "motor" or "pos": the data line names what it read
};

// The manual timing loop: once per cycle, write this side's record, advance
// one step, read the other side's record, print it with the world time,
// advance one more step and wait a second of wall-clock time; until the
// simulation has been stopped and reset. Returns 0, or the sleep's error
// result when the run ended in an error.
int sample_manual_loop(const SampleRole &role);

}  // namespace tavo::samples

// The flight of the stand-in drone simulator tavo-skyrig-rsim: a function of
// the world time alone, so anyone can compute the pose the simulator wrote
// at a given world time.
//
// The drone circles the origin counter-clockwise, 20 m out, once every 40 s,
// starting at (20, 0) at a height of 2 m and climbing 0.1 m/s. Its nose
// points along the path (angle z, the heading, in [0, 2 pi)), it is pitched
// up by the angle of its climb and rolls gently to and fro with a period of
// 8 s. Angles are in radians.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace skyrig {

struct FlightPose {
    double pos_x, pos_y, pos_z;
    double angle_x, angle_y, angle_z;
};

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kRadiusM = 20.0;
inline constexpr int64_t kLapUsec = 40000000;
inline constexpr double kStartHeightM = 2.0;
inline constexpr double kClimbMps = 0.1;
inline constexpr double kRollAmplitudeRad = 0.05;
inline constexpr int64_t kRollPeriodUsec = 8000000;

// Phase in [0, 2 pi) of time t on a cycle of period microseconds; whole
// cycles are dropped in integers, so the phase stays exact for long runs.
inline double cycle_phase(int64_t t_usec, int64_t period_usec) {
    int64_t r = t_usec % period_usec;
    if (r < 0) r += period_usec;
    return 2.0 * kPi * double(r) / double(period_usec);
}

inline FlightPose flight_pose(int64_t world_usec) {
    const double t = double(world_usec) / 1000000.0;
    const double phase = cycle_phase(world_usec, kLapUsec);
    const double speed = 2.0 * kPi * kRadiusM / (double(kLapUsec) / 1000000.0);
    FlightPose p;
    p.pos_x = kRadiusM * std::cos(phase);
    p.pos_y = kRadiusM * std::sin(phase);
    p.pos_z = kStartHeightM + kClimbMps * t;
    p.angle_x = kRollAmplitudeRad * std::sin(cycle_phase(world_usec, kRollPeriodUsec));
    p.angle_y = std::atan2(kClimbMps, speed);
    p.angle_z = cycle_phase(world_usec + kLapUsec / 4, kLapUsec);
    return p;
}

// The DronePose record of a pose: six little-endian doubles in the order
// position x, y, z, angle x, y, z.
inline void encode_pose(const FlightPose &p, uint8_t out[48]) {
    const double v[6] = {p.pos_x, p.pos_y, p.pos_z, p.angle_x, p.angle_y, p.angle_z};
    for (int i = 0; i < 6; ++i) {
        uint64_t bits;
        static_assert(sizeof(bits) == sizeof(v[i]), "IEEE-754 double");
        std::memcpy(&bits, &v[i], sizeof(bits));
        for (int b = 0; b < 8; ++b) out[i * 8 + b] = uint8_t(bits >> (8 * b));
    }
}

}  // namespace skyrig

// DronePose: the pose of the drone that the drone simulator writes on
// logical channel 1 of robot "DroneTransporter" and the readers print. Six
// little-endian doubles; the angles are in radians.
#pragma once

#include <cstddef>

struct DronePose {
    double pos_x;    // 0
    double pos_y;    // 8
    double pos_z;    // 16
    double angle_x;  // 24
    double angle_y;  // 32
    double angle_z;  // 40
};
static_assert(offsetof(DronePose, pos_x) == 0, "DronePose layout");
static_assert(offsetof(DronePose, pos_z) == 16, "DronePose layout");
static_assert(offsetof(DronePose, angle_x) == 24, "DronePose layout");
static_assert(offsetof(DronePose, angle_z) == 40, "DronePose layout");
static_assert(sizeof(DronePose) == 48, "DronePose is a 48-byte record");

// The PDU the readers read.
inline constexpr const char *kDronePoseRobot = "DroneTransporter";
inline constexpr int kDronePoseChannel = 1;

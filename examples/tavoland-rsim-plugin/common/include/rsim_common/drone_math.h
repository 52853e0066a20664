// The drone's pose and camera arithmetic that both road-simulator plug-ins
// share: the mapping of a DronePose record onto the host's model, the
// drone-view and chase-view matrices, the follow camera's pose matrix, the
// rotation of the turning drone and the camera-pitch bounds. GLM in double
// precision; matrices are column-major, as the host's camera record wants.
#pragma once

#include <array>
#include <glm/glm.hpp>

#include "drone_pose.h"
#include "rsh/rsh_types.h"

namespace tavo::rsim {

glm::dvec3 MakeVec3(double x, double y, double z);
glm::dvec4 MakeVec4(double x, double y, double z, double w);
// Columns 0 to 3, in argument order.
glm::dmat4 MakeMat4(const glm::dvec4 &c0, const glm::dvec4 &c1, const glm::dvec4 &c2,
                    const glm::dvec4 &c3);

struct ModelPose {
    RshVector3 position;
    double yaw;
    double pitch;
    double roll;
};

// The model's pose for a record, relative to the model's start position: the
// record's y becomes the model's negative z and its z the model's y.
ModelPose ModelPoseFromDronePose(const RshVector3 &start, const DronePose &pose);

// Placement of a camera at the drone, turned about +Y by yaw - 90 degrees and
// tilted about its X axis by the pitch offset.
glm::dmat4 DroneViewMatrix(const glm::dvec3 &position, double pitch_offset, double yaw);

// Distance behind and height above the drone of the chase camera.
constexpr double kChaseDistance = 5.0;
constexpr double kChaseHeight = 2.0;
glm::dvec3 ChaseCameraPosition(const glm::dvec3 &drone_position, double yaw);
// Right-handed look-at from the camera to the drone, up +Y.
glm::dmat4 ChaseViewMatrix(const glm::dvec3 &drone_position, const glm::dvec3 &camera_position);

// The drone-view camera's tilt stays within [kPitchOffsetMin, kPitchOffsetMax].
constexpr double kPitchOffsetMin = -1.5;
constexpr double kPitchOffsetMax = 0.0;
constexpr double kPitchStep = 0.01;
constexpr int kJoystickAxisThreshold = 250;
double RaiseCameraPitch(double pitch_offset, double step);
double LowerCameraPitch(double pitch_offset, double step);
// One joystick move: the fourth axis at the threshold lowers, else the fifth
// raises; at most one step per event.
double PitchAfterJoystickMove(double pitch_offset, int axis4, int axis5);

// Row by row: element (i, j) is row i, column j.
using Rotation3 = std::array<std::array<double, 3>, 3>;
// Rz(c) * Ry(b) * Rx(a).
Rotation3 MakeRotation(double a, double b, double c);
// Rotation r and translation p as one 4x4 matrix.
glm::dmat4 PoseMatrix(const Rotation3 &r, const RshVector3 &p);

// A camera record with every byte zero (so the flag byte is 0).
MainCameraState MakeCameraState();
// Sets the mode and copies the matrix in, column 0 first, each row 0 first.
void SetCameraMatrix(MainCameraState &state, int32_t mode, const glm::dmat4 &matrix);
glm::dmat4 CameraMatrix(const MainCameraState &state);

}  // namespace tavo::rsim

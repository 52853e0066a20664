/*
 * Turns drone poses into the matrices and clamped angles that the host's camera and model take.
 * The functions keep no state of their own, and angles are in radians. A chase view takes two
 * steps, since the position from ChaseCameraPosition goes into ChaseViewMatrix. SetCameraMatrix
 * and CameraMatrix share one element order, so a matrix survives the round trip.
 */
#include "rsim_common/drone_math.h"

#include <cmath>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>

namespace tavo::rsim {

glm::dvec3 MakeVec3(double x, double y, double z) { return glm::dvec3(x, y, z); }

glm::dvec4 MakeVec4(double x, double y, double z, double w) { return glm::dvec4(x, y, z, w); }

glm::dmat4 MakeMat4(const glm::dvec4 &c0, const glm::dvec4 &c1, const glm::dvec4 &c2,
                    const glm::dvec4 &c3) {
    return glm::dmat4(c0, c1, c2, c3);
}

ModelPose ModelPoseFromDronePose(const RshVector3 &start, const DronePose &d) {
    ModelPose p;
    // With start (10, 1, 20) and a record at (3, 4, 5) the model stands at (13, 6, 16).
    p.position = RshVector3{start.x + d.pos_x, start.y + d.pos_z, start.z - d.pos_y};
    p.yaw = d.angle_z;
    p.pitch = d.angle_x;
    p.roll = -d.angle_y;
    return p;
}

glm::dmat4 DroneViewMatrix(const glm::dvec3 &position, double pitch_offset, double yaw) {
    const glm::dmat4 identity(1.0);
    glm::dmat4 translation = glm::translate(identity, position);
    glm::dmat4 pitch = glm::rotate(identity, pitch_offset, glm::dvec3(1.0, 0.0, 0.0));
    glm::dmat4 yaw_matrix =
        glm::rotate(identity, yaw - glm::radians(90.0), glm::dvec3(0.0, 1.0, 0.0));
    // Pitch applies first, so the tilt is about the camera's own X axis; swapped, it would be
    // about the world's. At yaw 0 the camera's -Z points along world +X.
    glm::dmat4 rotation = yaw_matrix * pitch;
    return translation * rotation;
}

// The heading is (cos yaw, 0, -sin yaw), hence the opposite signs: yaw 0 puts the camera at x - 5,
// a quarter turn at z + 5.
glm::dvec3 ChaseCameraPosition(const glm::dvec3 &p, double yaw) {
    return glm::dvec3(p.x - kChaseDistance * std::cos(yaw), p.y + kChaseHeight,
                      p.z + kChaseDistance * std::sin(yaw));
}

glm::dmat4 ChaseViewMatrix(const glm::dvec3 &drone_position, const glm::dvec3 &camera_position) {
    // Maps world to camera, unlike DroneViewMatrix, which places the camera in the world.
    return glm::lookAtRH(camera_position, drone_position, glm::dvec3(0.0, 1.0, 0.0));
}

double RaiseCameraPitch(double pitch_offset, double step) {
    if (pitch_offset <= kPitchOffsetMax) {
        pitch_offset += step;
        // From -0.005, a step of 0.01 ends at 0, not 0.005.
        if (pitch_offset > kPitchOffsetMax) pitch_offset = kPitchOffsetMax;
    }
    return pitch_offset;
}

double LowerCameraPitch(double pitch_offset, double step) {
    pitch_offset -= step;
    if (pitch_offset < kPitchOffsetMin) pitch_offset = kPitchOffsetMin;
    return pitch_offset;
}

double PitchAfterJoystickMove(double pitch_offset, int axis4, int axis5) {
    if (axis4 >= kJoystickAxisThreshold) return LowerCameraPitch(pitch_offset, kPitchStep);
    if (axis5 >= kJoystickAxisThreshold) return RaiseCameraPitch(pitch_offset, kPitchStep);
    return pitch_offset;
}

Rotation3 MakeRotation(double a, double b, double c) {
    const double ca = std::cos(a), sa = std::sin(a);
    const double cb = std::cos(b), sb = std::sin(b);
    const double cc = std::cos(c), sc = std::sin(c);
    Rotation3 r;
    r[0] = {cc * cb, cc * sb * sa - sc * ca, sc * sa + cc * sb * ca};
    r[1] = {sc * cb, cc * ca + sc * sb * sa, sc * sb * ca - cc * sa};
    r[2] = {-sb, cb * sa, cb * ca};
    return r;
}

glm::dmat4 PoseMatrix(const Rotation3 &r, const RshVector3 &p) {
    // Gathers r's columns; passing its rows would transpose the rotation and so invert it.
    return MakeMat4(MakeVec4(r[0][0], r[1][0], r[2][0], 0.0),
                    MakeVec4(r[0][1], r[1][1], r[2][1], 0.0),
                    MakeVec4(r[0][2], r[1][2], r[2][2], 0.0), MakeVec4(p.x, p.y, p.z, 1.0));
}

MainCameraState MakeCameraState() {
    MainCameraState state;
    std::memset(&state, 0, sizeof state);
    return state;
}

void SetCameraMatrix(MainCameraState &state, int32_t mode, const glm::dmat4 &matrix) {
    state.mode = mode;
    // The translation, column 3, lands in elements 12 to 14.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) state.matrix[4 * c + r] = matrix[c][r];
}

glm::dmat4 CameraMatrix(const MainCameraState &state) {
    glm::dmat4 m(0.0);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) m[c][r] = state.matrix[4 * c + r];
    return m;
}

}  // namespace tavo::rsim

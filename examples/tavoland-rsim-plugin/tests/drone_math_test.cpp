// The pose, camera and rotation arithmetic the plug-ins share.

#include "rsim_common/drone_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>

namespace {

using namespace tavo::rsim;
const double kPi = 3.14159265358979323846;

// start and pose are the inputs; position, yaw, pitch and roll are the expected results.
struct PoseCase {
    RshVector3 start;
    DronePose pose;
    RshVector3 position;
    double yaw, pitch, roll;
};

// In the second case x is 10 + 1, y is 20 + 3 and z is 30 - 2: the record's third value goes up
// the model's y axis and its second goes to z with the sign turned. Likewise yaw takes the sixth
// value, pitch the fourth, and roll the negated fifth, here 0.3, 0.1 and -0.2.
TEST(RsimDronePose, RecordAxesMapOntoTheModel) {
    const PoseCase cases[] = {
        {{4, 5, 6}, {0, 0, 0, 0, 0, 0}, {4, 5, 6}, 0, 0, -0.0},
        {{10, 20, 30}, {1, 2, 3, 0.1, 0.2, 0.3}, {11, 23, 28}, 0.3, 0.1, -0.2},
        {{0, 0, 0}, {-1, -2, -3, -0.5, 0.25, 1.5}, {-1, -3, 2}, 1.5, -0.5, -0.25},
    };
    // EXPECT_DOUBLE_EQ takes 0.0 and -0.0 as equal, so the sign of a zero roll needs the separate
    // signbit check after the loop.
    for (const PoseCase &c : cases) {
        ModelPose p = ModelPoseFromDronePose(c.start, c.pose);
        EXPECT_DOUBLE_EQ(p.position.x, c.position.x);
        EXPECT_DOUBLE_EQ(p.position.y, c.position.y);
        EXPECT_DOUBLE_EQ(p.position.z, c.position.z);
        EXPECT_DOUBLE_EQ(p.yaw, c.yaw);
        EXPECT_DOUBLE_EQ(p.pitch, c.pitch);
        EXPECT_DOUBLE_EQ(p.roll, c.roll);
    }
    // An all-zero record turns the roll into a negative zero.
    EXPECT_TRUE(std::signbit(ModelPoseFromDronePose({0, 0, 0}, {}).roll));
}

TEST(RsimCameras, ChaseCameraStandsBehindAndAbove) {
    // Yaw 0 puts the camera 5 back along x and 2 up, from (10, 0, 20) to (5, 2, 20).
    glm::dvec3 a = ChaseCameraPosition({10, 0, 20}, 0.0);
    EXPECT_DOUBLE_EQ(a.x, 5.0);
    EXPECT_DOUBLE_EQ(a.y, 2.0);
    EXPECT_DOUBLE_EQ(a.z, 20.0);
    // A quarter turn moves the 5 units to +z. The cosine of the rounded kPi / 2 is not exactly
    // zero, so x and z get a tolerance here.
    glm::dvec3 b = ChaseCameraPosition({10, 0, 20}, kPi / 2);
    EXPECT_NEAR(b.x, 10.0, 1e-12);
    EXPECT_DOUBLE_EQ(b.y, 2.0);
    EXPECT_NEAR(b.z, 25.0, 1e-12);
}

TEST(RsimCameras, ChaseViewLooksFromTheCameraAtTheDrone) {
    glm::dvec3 drone(10, 0, 20);
    glm::dvec3 cam = ChaseCameraPosition(drone, 0.7);
    glm::dmat4 view = ChaseViewMatrix(drone, cam);
    // A view matrix takes the camera's own position to the origin, and a rigid one keeps
    // distances. The drone must therefore land on the -Z axis as far away as it is from the camera
    // in the world, about 5.39 for 5 back and 2 up.
    glm::dvec4 eye = view * glm::dvec4(cam, 1.0);
    EXPECT_NEAR(glm::length(glm::dvec3(eye)), 0.0, 1e-12);
    glm::dvec4 target = view * glm::dvec4(drone, 1.0);
    EXPECT_NEAR(target.x, 0.0, 1e-12);
    EXPECT_LT(target.z, 0.0);  // right-handed: straight ahead is -Z
    EXPECT_NEAR(-target.z, glm::length(drone - cam), 1e-12);
}

TEST(RsimCameras, DroneViewIsAPlacementAtTheDrone) {
    // With yaw 90 degrees and no tilt, only the translation is left.
    glm::dmat4 m = DroneViewMatrix({1, 2, 3}, 0.0, kPi / 2);
    // glm indexes the column first, so m[c][r] is row r of column c; the first three columns must
    // be those of the identity.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(m[c][r], c == r ? 1.0 : 0.0, 1e-12) << c << r;
    EXPECT_DOUBLE_EQ(m[3][0], 1.0);
    EXPECT_DOUBLE_EQ(m[3][1], 2.0);
    EXPECT_DOUBLE_EQ(m[3][2], 3.0);
    EXPECT_DOUBLE_EQ(m[3][3], 1.0);

    // Yaw 0 turns the camera by -90 degrees about +Y; a tilt then rotates
    // about the turned X axis, which is world +Z.
    glm::dmat4 t = DroneViewMatrix({0, 0, 0}, -0.5, 0.0);
    // Column 0 of a placement is where the camera's own X axis points in the world, and column 1
    // where its Y axis points.
    glm::dvec3 x_axis(t[0]);
    EXPECT_NEAR(x_axis.z, 1.0, 1e-12);
    glm::dvec3 y_axis(t[1]);
    EXPECT_NEAR(y_axis.y, std::cos(-0.5), 1e-12);
    // A tilt of -0.5 leaves about 0.878 of the Y axis upright and moves about 0.479 into x. Only
    // the size is checked, so the direction of the lean is left open.
    EXPECT_NEAR(std::abs(y_axis.x), std::abs(std::sin(-0.5)), 1e-12);
}

TEST(RsimJoystick, PitchOffsetStaysWithinItsBoundsExactly) {
    double p = 0.0;
    // 150 steps of 0.01 come to 1.5, but a sum of rounded steps need not hit that value. The exact
    // comparison asks for the bound itself, and the next move must not go past it.
    for (int i = 0; i < 150; ++i) p = PitchAfterJoystickMove(p, 250, 0);
    EXPECT_EQ(p, -1.5);
    p = PitchAfterJoystickMove(p, 400, 0);
    EXPECT_EQ(p, -1.5);
    for (int i = 0; i < 150; ++i) p = PitchAfterJoystickMove(p, 0, 250);
    EXPECT_EQ(p, 0.0);
    p = PitchAfterJoystickMove(p, 0, 300);
    EXPECT_EQ(p, 0.0);
}

TEST(RsimJoystick, OneStepPerMoveAndTheFourthAxisWins) {
    struct Case {
        int a4, a5;
        double change;
    } cases[] = {{249, 249, 0.0}, {250, 0, -0.01}, {0, 250, 0.01}, {300, 300, -0.01}, {0, 0, 0.0}};
    // The start of -0.5 lies well inside the range -1.5 to 0, so neither bound cuts a step short.
    // 249 does nothing, while 300 moves no further than 250.
    for (const Case &c : cases)
        EXPECT_NEAR(PitchAfterJoystickMove(-0.5, c.a4, c.a5) - -0.5, c.change, 1e-12)
            << c.a4 << " " << c.a5;
}

TEST(RsimRotation, PureTurnAboutTheVerticalAxis) {
    const double b = 0.8;
    Rotation3 r = MakeRotation(0, b, 0);
    const double want[3][3] = {
        {std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(r[i][j], want[i][j], 1e-15) << i << j;
    // The sine and cosine of zero are exact, so the identity is compared without a tolerance.
    Rotation3 id = MakeRotation(0, 0, 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(id[i][j], i == j ? 1.0 : 0.0);
}

TEST(RsimRotation, IsOrthonormalAndMatchesItsFactors) {
    const double angles[][3] = {{0.3, -1.2, 2.5}, {-3.0, 0.01, 0.7}, {1.5, 1.5, -1.5}};
    for (auto &a : angles) {
        Rotation3 r = MakeRotation(a[0], a[1], a[2]);
        glm::dmat3 m;
        // Rotation3 is indexed by row and then column, glm the other way round, hence the swapped
        // indices.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m[j][i] = r[i][j];
        // The transpose times the matrix is the identity for a mirror image too; the determinant
        // of +1 rules that out.
        glm::dmat3 rtr = glm::transpose(m) * m;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(rtr[i][j], i == j ? 1.0 : 0.0, 1e-12);
        EXPECT_NEAR(glm::determinant(m), 1.0, 1e-12);
        // Rz(c) * Ry(b) * Rx(a)
        glm::dmat4 id(1.0);
        // The rightmost factor acts first: a vector is turned about X, then Y, then Z. Another
        // order gives a different matrix for these angles.
        glm::dmat3 f(glm::rotate(id, a[2], glm::dvec3(0, 0, 1)) *
                     glm::rotate(id, a[1], glm::dvec3(0, 1, 0)) *
                     glm::rotate(id, a[0], glm::dvec3(1, 0, 0)));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(m[j][i], f[j][i], 1e-12);
    }
}

TEST(RsimCameraRecord, MatrixGoesInColumnByColumn) {
    MainCameraState s = MakeCameraState();
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&s);
    // The bytes are checked rather than the fields, so padding has to be zero as well. The pointer
    // looks into s itself and sees what SetCameraMatrix writes later.
    for (size_t i = 0; i < sizeof s; ++i) ASSERT_EQ(bytes[i], 0) << i;

    glm::dmat4 m = PoseMatrix(MakeRotation(0, 0.25, 0), RshVector3{7, 8, 9});
    SetCameraMatrix(s, kCameraModePlacement, m);
    EXPECT_EQ(s.mode, 3);
    EXPECT_EQ(s.flag, 0);
    // Column 3 holds the translation at bytes 184..215.
    double col3[4];
    // Four doubles make a column of 32 bytes, so the matrix starts at 184 - 3 * 32 = 88.
    std::memcpy(col3, bytes + 184, sizeof col3);
    EXPECT_EQ(col3[0], 7.0);
    EXPECT_EQ(col3[1], 8.0);
    EXPECT_EQ(col3[2], 9.0);
    EXPECT_EQ(col3[3], 1.0);
    // Column 0 is (cos b, 0, -sin b, 0).
    EXPECT_DOUBLE_EQ(s.matrix[0], std::cos(0.25));
    EXPECT_DOUBLE_EQ(s.matrix[2], -std::sin(0.25));
    // Index 8 is column 2, row 0, as each column takes four places.
    EXPECT_DOUBLE_EQ(s.matrix[8], std::sin(0.25));
    glm::dmat4 back = CameraMatrix(s);
    EXPECT_EQ(back, m);
    // Setting the matrix must leave the bytes between the flag and the matrix at zero.
    for (size_t i = 5; i < 88; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

}  // namespace

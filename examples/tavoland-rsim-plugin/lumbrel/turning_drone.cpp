// The turning drone and the follow camera: every world move while playing
// turns the model by a small step about its vertical axis, reads its pose
// back and hands the main camera a state.

#include <cmath>

#include "drone_plugin.h"
#include "rsim_common/drone_math.h"

namespace rsim = tavo::rsim;

namespace {
const double kTurnStep = 0.01;
}

void DronePlugin::OnTransientWorldMove() {
    if (!isActive || !isPlaying) return;
    // Activate may have found no model named "Drone".
    if (!IsValidProxy(droneModel)) return;

    RshModelInstanceProxySetYawAngle(droneModel, yawAngle + kTurnStep);
    dronePosition = RshModelInstanceProxyGetPosition(droneModel);
    pitchAngle = RshModelInstanceProxyGetPitchAngle(droneModel);
    yawAngle = RshModelInstanceProxyGetYawAngle(droneModel);
    rollAngle = RshModelInstanceProxyGetRollAngle(droneModel);

    RshVector3 p = dronePosition;
    UpdateCamera(p.x, p.y, p.z, pitchAngle, yawAngle, rollAngle);
}

void DronePlugin::UpdateCamera(double x, double y, double z, double pitch, double yaw,
                               double roll) {
    MakeRotation(pitch, yaw, roll);

    // Without the follow camera the record goes with mode 0 and no matrix,
    // which leaves the camera to the user.
    MainCameraState state = rsim::MakeCameraState();
    state.flag = 0;
    if (followCamera) {
        const double(&R)[3][3] = droneRotation;
        glm::dmat4 pose = MakeMat4(
            MakeVec4(R[0][0], R[1][0], R[2][0], 0.0), MakeVec4(R[0][1], R[1][1], R[2][1], 0.0),
            MakeVec4(R[0][2], R[1][2], R[2][2], 0.0), MakeVec4(x, y, z, 1.0));
        rsim::SetCameraMatrix(state, kCameraModePlacement, pose);
    }

    RshApplicationServices_Ptr app = RshGetApplicationServices();
    RshMainFormProxy_Ptr mainForm = RshApplicationServicesGetMainForm(app);
    RshMainCameraProxy_Ptr camera = RshMainFormProxyGetMainCamera(mainForm);
    RshMainCameraProxySetMainCameraState(camera, state);
}

void DronePlugin::MakeRotation(double a, double b, double c) {
    rsim::Rotation3 r = rsim::MakeRotation(a, b, c);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) droneRotation[i][j] = r[i][j];
}

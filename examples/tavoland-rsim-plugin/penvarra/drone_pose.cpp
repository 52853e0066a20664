// The drone model following the latest DronePose record on every traffic
// world move, the drone-view and chase-view cameras, and the joystick.

#include <cstdio>

#include "drone_plugin.h"
#include "rsim_common/drone_math.h"
#include "rsim_common/proxy.h"

namespace rsim = tavo::rsim;

void DronePlugin::OnTransientWorldMove() {
    if (!isActive || !isPlaying) return;
    // Activate may have found no model named "Drone".
    if (!IsValidProxy(moduleState.droneModel)) return;
    ApplyDronePose();
    glm::dvec3 position = MakeVec3(moduleState.currentPosition.x, moduleState.currentPosition.y,
                                   moduleState.currentPosition.z);
    UpdateCamera(position, pitchOffset.load(), moduleState.currentYaw);
}

void DronePlugin::ApplyDronePose() {
    // One whole record, never a mix of two.
    rsim::ModelPose pose =
        rsim::ModelPoseFromDronePose(moduleState.startPosition, moduleState.dronePose.Load());
    moduleState.currentPosition = pose.position;
    moduleState.currentYaw = pose.yaw;
    moduleState.currentPitch = pose.pitch;
    moduleState.currentRoll = pose.roll;
    if (!IsValidProxy(moduleState.droneModel)) return;
    RshModelInstanceProxySetPosition(moduleState.droneModel, moduleState.currentPosition);
    RshModelInstanceProxySetYawAngle(moduleState.droneModel, moduleState.currentYaw);
    RshModelInstanceProxySetPitchAngle(moduleState.droneModel, moduleState.currentPitch);
    RshModelInstanceProxySetRollAngle(moduleState.droneModel, moduleState.currentRoll);
}

void DronePlugin::UpdateCamera(glm::dvec3 position, double pitch_offset, double yaw) {
    // Every byte zero first, so no part of the record is left undefined;
    // with no camera mode chosen the record goes with mode 0 and no matrix,
    // which leaves the camera to the user.
    MainCameraState state = rsim::MakeCameraState();
    state.flag = 0;
    switch (cameraMode.load()) {
        case 1:
            MakeDroneViewMatrix(position, pitch_offset, yaw);
            rsim::SetCameraMatrix(state, kCameraModePlacement, droneViewMatrix);
            break;
        case 2: {
            glm::dvec3 camera = rsim::ChaseCameraPosition(position, yaw);
            MakeChaseViewMatrix(position, camera, yaw);
            rsim::SetCameraMatrix(state, kCameraModeLookAt, chaseViewMatrix);
            break;
        }
        default:
            break;
    }
    RshApplicationServices_Ptr app = RshGetApplicationServices();
    RshMainFormProxy_Ptr mainForm = RshApplicationServicesGetMainForm(app);
    RshMainCameraProxy_Ptr camera = RshMainFormProxyGetMainCamera(mainForm);
    RshMainCameraProxySetMainCameraState(camera, state);
}

void DronePlugin::MakeDroneViewMatrix(const glm::dvec3 &position, double pitch_offset, double yaw) {
    droneViewMatrix = glm::dmat4(1.0);
    droneViewMatrix = rsim::DroneViewMatrix(position, pitch_offset, yaw);
}

void DronePlugin::MakeChaseViewMatrix(const glm::dvec3 &drone_position,
                                      const glm::dvec3 &camera_position, double) {
    chaseViewMatrix = glm::dmat4(1.0);
    chaseViewMatrix = rsim::ChaseViewMatrix(drone_position, camera_position);
}

void DronePlugin::OnJoystickButtonDown(int button) {
    std::printf("JoystickButtonDown: %d\n", button);
    std::fflush(stdout);
    if (!isActive) return;
    switch (button) {
        case 2:
            ToggleFanSound();
            break;
        case 4:
            cameraMode = 0;
            break;
        case 5:
            cameraMode = 2;
            break;
        case 6:
            cameraMode = 1;
            break;
        default:
            break;
    }
}

void DronePlugin::OnJoystickMove(int, int, int, int a4, int a5, int, int, int) {
    if (!isPlaying) return;
    if (a4 >= rsim::kJoystickAxisThreshold)
        LowerCameraPitch(rsim::kPitchStep);
    else if (a5 >= rsim::kJoystickAxisThreshold)
        RaiseCameraPitch(rsim::kPitchStep);
}

// The joystick handlers are the only writers; a load and a store suffice.
void DronePlugin::RaiseCameraPitch(double step) {
    pitchOffset = rsim::RaiseCameraPitch(pitchOffset.load(), step);
}

void DronePlugin::LowerCameraPitch(double step) {
    pitchOffset = rsim::LowerCameraPitch(pitchOffset.load(), step);
}

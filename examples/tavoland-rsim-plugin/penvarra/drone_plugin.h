// penvarra's one plug-in object and the module state beside it: the plug-in
// frame with Activate, Start and Deactivate; the outside drone simulator,
// start command and remote-control script; an asset of the hub that reads
// the drone's pose on a thread of its own; the drone model following that
// pose on every traffic-world move, under a drone-view or a chase-view
// camera; sounds, proximity detection and the joystick.
//
// Threads: the host calls every member operation on its own threads. The
// asset thread touches only moduleState.dronePose (a mailbox that hands over
// whole records) and the pacing values; cameraMode and pitchOffset, which the
// joystick changes and the world move reads, are atomics.
#pragma once

#include <atomic>
#include <cstdint>

#include "rsim_common/os_process.h"
#include "rsim_common/plugin_frame.h"
#include "rsim_common/pose_mailbox.h"

class DronePlugin : public tavo::rsim::PluginFrame {
public:
    DronePlugin();
    ~DronePlugin() override;

    void OnPluginAbleMenus(bool enable) override;

    void Activate() override;
    void StartPlaying() override;
    void Deactivate() override;

    void OnTransientWorldAfterMove() override;
    void SetDetection(int count);
    void ToggleFanSound();

    void OnTransientWorldMove() override;
    void ApplyDronePose();
    void UpdateCamera(glm::dvec3 position, double pitch_offset, double yaw);
    void MakeDroneViewMatrix(const glm::dvec3 &position, double pitch_offset, double yaw);
    void MakeChaseViewMatrix(const glm::dvec3 &drone_position, const glm::dvec3 &camera_position,
                             double yaw);
    void OnJoystickButtonDown(int button) override;
    void OnJoystickMove(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8);
    void RaiseCameraPitch(double step);
    void LowerCameraPitch(double step);

    glm::dvec3 MakeVec3(double x, double y, double z);

    RshCallbackHandle joystickMoveHandle = 0;
    bool isSoundOn;
    std::atomic<double> pitchOffset{0.0};
    std::atomic<int32_t> cameraMode{0};
    glm::dmat4 droneViewMatrix{0.0};
    glm::dmat4 chaseViewMatrix{0.0};

private:
    void RegisterFormEvents(const RshMainFormProxy_Ptr &mainForm) override;
    void UnregisterFormEvents(const RshMainFormProxy_Ptr &mainForm) override;
    // The asset thread runs this library's code.
    void BeforeUnload() override;
};

extern DronePlugin theDronePlugin;

struct Attitude {
    double roll;
    double pitch;
    double yaw;
};

tavo::rsim::PoseMailbox &TheDronePoseMailbox();

// The module state beside the plug-in object, shared by its parts; zero at
// load.
struct ModuleState {
    tavo::rsim::os::ProcessInformation simulatorProcess;
    tavo::rsim::os::ProcessInformation scriptProcess;
    RshVector3 startPosition{0.0, 0.0, 0.0};
    Attitude startAttitude{0.0, 0.0, 0.0};
    // The latest DronePose record; written by the asset thread, read on the
    // host's threads. A static with nothing to destroy: the asset thread may
    // still store a pose while the library's static objects are destroyed.
    tavo::rsim::PoseMailbox &dronePose = TheDronePoseMailbox();
    RshThreeDModelInstanceProxy_Ptr droneModel;
    int32_t nearbyCount = 0;
    int64_t counterFrequency = 0;
    int64_t startCounter = 0;
    RshVector3 currentPosition{0.0, 0.0, 0.0};
    double currentYaw = 0.0;
    double currentPitch = 0.0;
    double currentRoll = 0.0;
};

extern ModuleState moduleState;

// --- the asset (asset_thread.cpp)

// Registers the asset "Reader" and starts the asset thread, once an asset
// thread of an earlier Activate has ended; when it still runs after a
// bounded wait, nothing is registered or started.
void StartAssetUnlessRunning();
// Called by Stop: when the asset thread still runs, the library stays mapped
// for the rest of the process, since the host may unload it next.
void SecureAssetThreadBeforeUnload();

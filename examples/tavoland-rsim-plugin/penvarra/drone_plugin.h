// penvarra's one plug-in object and the module state beside it: a ribbon
// group with Activate, Start and Deactivate; the outside drone simulator,
// start command and remote-control script; an asset of the hub that reads
// the drone's pose on a thread of its own; the drone model following that
// pose on every traffic-world move, under a drone-view or a chase-view
// camera; sounds, proximity detection and the joystick.
//
// Threads: the host calls every member operation on its own threads. The
// asset thread touches only dronePose (a mailbox that hands over whole
// records) and the pacing values; cameraMode and pitchOffset, which the
// joystick changes and the world move reads, are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <string>

#include "rsh/rsh_plugin.h"
#include "rsim_common/os_process.h"
#include "rsim_common/pose_mailbox.h"

class DronePlugin {
public:
    DronePlugin();
    ~DronePlugin();
    DronePlugin(const DronePlugin &) = delete;
    DronePlugin &operator=(const DronePlugin &) = delete;

    void Start();
    void Stop();
    void OnPluginAbleMenus(bool enable);

    void Activate();
    void StartPlaying();
    void Deactivate();

    void OnTransientWorldAfterMove();
    void SetDetection(int count);
    void ToggleFanSound();

    void OnTransientWorldMove();
    void ApplyDronePose();
    void UpdateCamera(glm::dvec3 position, double pitch_offset, double yaw);
    void MakeDroneViewMatrix(const glm::dvec3 &position, double pitch_offset, double yaw);
    void MakeChaseViewMatrix(const glm::dvec3 &drone_position, const glm::dvec3 &camera_position,
                             double yaw);
    void OnJoystickButtonDown(int button);
    void OnJoystickMove(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8);
    void RaiseCameraPitch(double step);
    void LowerCameraPitch(double step);

    glm::dvec3 MakeVec3(double x, double y, double z);
    glm::dvec4 MakeVec4(double x, double y, double z, double w);
    glm::dmat4 MakeMat4(const glm::dvec4 &c0, const glm::dvec4 &c1, const glm::dvec4 &c2,
                        const glm::dvec4 &c3);
    bool IsValidProxy(const std::shared_ptr<RshProxyBase_Class> &proxy);

    RshMainRibbonTabProxy_Ptr ribbonTab;
    RshMainRibbonGroupProxy_Ptr ribbonGroup;
    RshMainRibbonButtonProxy_Ptr buttonActivate;
    RshMainRibbonButtonProxy_Ptr buttonStartPlaying;
    RshMainRibbonButtonProxy_Ptr buttonDeactivate;
    RshProjectProxy_Ptr project;
    RshVector3 dronePosition{0.0, 0.0, 0.0};
    RshCallbackHandle ableMenusHandle = 0;
    RshCallbackHandle activateClickHandle = 0;
    RshCallbackHandle startPlayingClickHandle = 0;
    RshCallbackHandle deactivateClickHandle = 0;
    RshCallbackHandle joystickButtonDownHandle = 0;
    RshCallbackHandle joystickMoveHandle = 0;
    RshCallbackHandle worldMoveHandle = 0;
    RshCallbackHandle worldAfterMoveHandle = 0;
    bool isActive;
    bool isPlaying;
    bool isSoundOn;
    std::atomic<double> pitchOffset{0.0};
    std::atomic<int32_t> cameraMode{0};
    std::wstring pluginName;
    glm::dmat4 droneViewMatrix{0.0};
    glm::dmat4 chaseViewMatrix{0.0};

private:
    void SetButtonsEnabled(bool activate, bool start, bool deactivate);
};

extern DronePlugin theDronePlugin;

// --- module state

extern tavo::rsim::os::ProcessInformation simulatorProcess;
extern tavo::rsim::os::ProcessInformation scriptProcess;

struct Attitude {
    double roll;
    double pitch;
    double yaw;
};
extern RshVector3 startPosition;
extern Attitude startAttitude;

// The latest DronePose record; written by the asset thread, read on the
// host's threads. Never destroyed: the asset thread may still run while the
// library's static objects are.
extern tavo::rsim::PoseMailbox &dronePose;

extern RshThreeDModelInstanceProxy_Ptr droneModel;
extern int32_t nearbyCount;
extern int64_t counterFrequency;
extern int64_t startCounter;
extern RshVector3 currentPosition;
extern double currentYaw;
extern double currentPitch;
extern double currentRoll;

// --- the asset (asset_thread.cpp)

// Registers the asset "Reader" and starts the asset thread, once an asset
// thread of an earlier Activate has ended; when it still runs after a
// bounded wait, nothing is registered or started.
void StartAssetUnlessRunning();
// Called by Stop: when the asset thread still runs, the library stays mapped
// for the rest of the process, since the host may unload it next.
void SecureAssetThreadBeforeUnload();

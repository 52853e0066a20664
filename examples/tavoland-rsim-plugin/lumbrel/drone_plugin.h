// lumbrel's one plug-in object: a ribbon group with four buttons, a drone
// model that turns on every traffic-world move, a camera that can follow it,
// and a data window that shows how many traffic objects are near the drone.
#pragma once

#include <atomic>
#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <string>

#include "rsh/rsh_plugin.h"
#include "rsim_common/os.h"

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
    void Deactivate();
    void StartPlaying();
    void StopPlaying();
    void OnJoystickButtonDown(int button);

    void OnTransientWorldMove();
    void UpdateCamera(double x, double y, double z, double pitch, double yaw, double roll);
    void MakeRotation(double a, double b, double c);

    void OnTransientWorldAfterMove();
    void ShowDataWindow();

    glm::dvec4 MakeVec4(double x, double y, double z, double w);
    glm::dmat4 MakeMat4(const glm::dvec4 &c0, const glm::dvec4 &c1, const glm::dvec4 &c2,
                        const glm::dvec4 &c3);
    bool IsValidProxy(const std::shared_ptr<RshProxyBase_Class> &proxy);

    RshMainRibbonTabProxy_Ptr ribbonTab;
    RshMainRibbonGroupProxy_Ptr ribbonGroup;
    RshMainRibbonButtonProxy_Ptr buttonActivate;
    RshMainRibbonButtonProxy_Ptr buttonStartPlaying;
    RshMainRibbonButtonProxy_Ptr buttonDeactivate;
    RshMainRibbonButtonProxy_Ptr buttonStopPlaying;
    RshProjectProxy_Ptr project;
    RshThreeDModelInstanceProxy_Ptr droneModel;
    RshVector3 dronePosition{0.0, 0.0, 0.0};
    RshCallbackHandle ableMenusHandle = 0;
    RshCallbackHandle activateClickHandle = 0;
    RshCallbackHandle startPlayingClickHandle = 0;
    RshCallbackHandle deactivateClickHandle = 0;
    RshCallbackHandle stopPlayingClickHandle = 0;
    RshCallbackHandle joystickButtonDownHandle = 0;
    RshCallbackHandle worldMoveHandle = 0;
    RshCallbackHandle worldAfterMoveHandle = 0;
    bool isActive;
    bool isPlaying;
    bool followCamera;
    double pitchAngle;
    double yawAngle;
    double rollAngle;
    double droneRotation[3][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    std::wstring pluginName;
    const wchar_t *windowClassName;

private:
    // The second enabling rule: after Activate, Deactivate, StartPlaying and
    // StopPlaying have changed the flags.
    void ApplyStateEnabling();
    void SetButtonsEnabled(bool activate, bool start, bool deactivate, bool stop);
};

// Process-wide values shared between the host's event threads and the data
// window's thread, each one atomic value.
extern std::atomic<int32_t> nearbyCount;
extern std::atomic<tavo::rsim::os::WindowHandle> dataWindow;

// The data window's thread, at most one at a time (data_window.cpp).
void StartDataWindowThread(DronePlugin *plugin);
// Asks an open data window to close; does not wait.
void CloseDataWindow();
// Closes an open data window, waits a bounded time for its thread to end and
// unregisters the window class, so nothing of the library outlives it.
void ShutDownDataWindow(const wchar_t *class_name);

extern DronePlugin theDronePlugin;

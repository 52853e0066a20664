// lumbrel's one plug-in object: the plug-in frame with a fourth button, a drone
// model that turns on every traffic-world move, a camera that can follow it,
// and a data window that shows how many traffic objects are near the drone.
#pragma once

#include <atomic>
#include <cstdint>

#include "rsim_common/os.h"
#include "rsim_common/plugin_frame.h"

class DronePlugin : public tavo::rsim::PluginFrame {
public:
    DronePlugin();
    ~DronePlugin() override;

    void OnPluginAbleMenus(bool enable) override;
    void Activate() override;
    void Deactivate() override;
    void StartPlaying() override;
    void StopPlaying();
    void OnJoystickButtonDown(int button) override;

    void OnTransientWorldMove() override;
    void UpdateCamera(double x, double y, double z, double pitch, double yaw, double roll);
    void MakeRotation(double a, double b, double c);

    void OnTransientWorldAfterMove() override;
    void ShowDataWindow();

    RshMainRibbonButtonProxy_Ptr buttonStopPlaying;
    RshThreeDModelInstanceProxy_Ptr droneModel;
    RshCallbackHandle stopPlayingClickHandle = 0;
    bool followCamera;
    double pitchAngle;
    double yawAngle;
    double rollAngle;
    double droneRotation[3][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    const wchar_t *windowClassName;

private:
    // The Stop button, below Deactivate.
    void AddButtons(const RshMainRibbonPanelProxy_Ptr &panel) override;
    std::vector<tavo::rsim::RibbonButton> AddedButtons() override;
    // The window class and the window's procedure live in this library.
    void BeforeUnload() override;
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

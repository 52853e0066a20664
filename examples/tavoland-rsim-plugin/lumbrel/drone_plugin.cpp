// lumbrel's DronePlugin: the Stop button beside the frame's three, the
// enabling rules, activation and the play state, and the joystick buttons.

#include "drone_plugin.h"

#include <functional>

#include "rsim_common/ribbon.h"
#include "rsim_common/scene.h"

namespace rsim = tavo::rsim;

DronePlugin::DronePlugin()
    : followCamera(false),
      pitchAngle(0.0),
      yawAngle(0.0),
      rollAngle(0.0),
      windowClassName(L"DataWindowClass") {
    dataWindow.store(nullptr);
}

DronePlugin::~DronePlugin() = default;

void DronePlugin::AddButtons(const RshMainRibbonPanelProxy_Ptr &panel) {
    buttonStopPlaying = RshMainRibbonPanelProxyCreateButton(panel, L"ButtonDroneStopPlaying");
    rsim::PlaceBelow(buttonStopPlaying, buttonDeactivate);
    // The bound callback holds a bare pointer to this object, so the object has to outlive the
    // click registration whose handle is kept here.
    stopPlayingClickHandle =
        rsim::SetUpButton(buttonStopPlaying, L"Stop", std::bind(&DronePlugin::StopPlaying, this));
}

std::vector<rsim::RibbonButton> DronePlugin::AddedButtons() {
    return {{buttonStopPlaying, stopPlayingClickHandle}};
}

// The host may unload the library next.
void DronePlugin::BeforeUnload() {
    ShutDownDataWindow(windowClassName);
    buttonStopPlaying.reset();
    droneModel.reset();
}

void DronePlugin::SetButtonsEnabled(bool activate, bool start, bool deactivate, bool stop) {
    PluginFrame::SetButtonsEnabled(activate, start, deactivate);
    RshMainRibbonControlProxySetEnabled(buttonStopPlaying, stop);
}

// Each argument is gated by enable, so false turns all four buttons off. With enable true while
// active and playing, the result is false, false, false, true: just Stop can be pressed.
void DronePlugin::OnPluginAbleMenus(bool enable) {
    SetButtonsEnabled(enable && !isActive, enable && isActive && !isPlaying,
                      enable && isActive && !isPlaying, enable && isActive && isPlaying);
}

// Reads the flags as they stand, so callers change them first. Active and playing gives false,
// true, false, true: Deactivate stays off until StopPlaying clears isPlaying.
void DronePlugin::ApplyStateEnabling() {
    SetButtonsEnabled(!isActive, isActive, isActive && !isPlaying, isPlaying);
}

void DronePlugin::Activate() {
    rsim::ResetNavigationAndSetTraffic(1);

    isActive = true;
    ApplyStateEnabling();

    // The result is not checked here; OnTransientWorldMove tests the proxy before it uses the
    // model.
    FindDroneModel(droneModel);
}

void DronePlugin::Deactivate() {
    rsim::ResetNavigationAndSetTraffic(0);

    isActive = false;
    ApplyStateEnabling();
}

void DronePlugin::StartPlaying() {
    isPlaying = true;
    ApplyStateEnabling();
    StartDataWindowThread(this);
}

// Clearing isPlaying makes OnTransientWorldMove return early, so the model stops turning. The
// window is only asked to close, and its thread may still be running on return.
void DronePlugin::StopPlaying() {
    isPlaying = false;
    ApplyStateEnabling();
    CloseDataWindow();
}

// Buttons 2 and 3 call the play methods directly, whatever the ribbon buttons' enabled state;
// isActive is the one condition tested.
void DronePlugin::OnJoystickButtonDown(int button) {
    if (!isActive) return;
    switch (button) {
        case 2:
            StopPlaying();
            break;
        case 3:
            StartPlaying();
            break;
        case 5:
            followCamera = false;
            break;
        case 6:
            followCamera = true;
            break;
        default:
            break;
    }
}

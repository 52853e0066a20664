// penvarra's DronePlugin: the joystick-move event beside the frame's, the
// rule that enables the buttons, and what Stop secures before an unload.

#include "drone_plugin.h"

#include <functional>

#include "rsim_common/drone_math.h"

namespace rsim = tavo::rsim;
using namespace std::placeholders;

DronePlugin::DronePlugin() : isSoundOn(false) {}

DronePlugin::~DronePlugin() = default;

void DronePlugin::RegisterFormEvents(const RshMainFormProxy_Ptr &mainForm) {
    joystickMoveHandle = RshMainFormProxyRegisterEventJoystickMove(
        mainForm, std::bind(&DronePlugin::OnJoystickMove, this, _1, _2, _3, _4, _5, _6, _7, _8));
}

void DronePlugin::UnregisterFormEvents(const RshMainFormProxy_Ptr &mainForm) {
    RshMainFormProxyUnregisterEventJoystickMove(mainForm, joystickMoveHandle);
}

// The host may unload the library next.
void DronePlugin::BeforeUnload() {
    SecureAssetThreadBeforeUnload();
    moduleState.droneModel.reset();
}

void DronePlugin::OnPluginAbleMenus(bool enable) {
    SetButtonsEnabled(enable && !isActive, enable && isActive && !isPlaying, enable && isActive);
}

glm::dvec3 DronePlugin::MakeVec3(double x, double y, double z) { return rsim::MakeVec3(x, y, z); }

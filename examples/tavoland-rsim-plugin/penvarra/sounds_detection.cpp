// The drone model's sound commands and its detection command, which follows
// the traffic near the drone after every traffic-world move. Without a
// drone model (Activate found none) nothing here touches a model.

#include "drone_plugin.h"
#include "rsim_common/proxy.h"

namespace {
const double kDetectionRadius = 30.0;
const wchar_t kFanWhirring[] = L"fan whirring";
const wchar_t kFanSound[] = L"fan sound";
const wchar_t kDetection[] = L"detection";

RshCommandValues ZeroCommandValues() { return RshCommandValues{0, 0, 0}; }
}  // namespace

// Needs isActive but not isPlaying, so detection already works between Activate and Start.
void DronePlugin::OnTransientWorldAfterMove() {
    if (!isActive) return;
    if (!IsValidProxy(moduleState.droneModel)) return;
    moduleState.nearbyCount =
        CountTrafficNear(moduleState.droneModel, kDetectionRadius, dronePosition);
    SetDetection(moduleState.nearbyCount);
}

// Only zero or nonzero matters: counts of 1 and 5 both activate the command, 0 deactivates it. No
// earlier state is kept, so the command is sent again on every call. DronePlugin::Deactivate
// passes 0 after clearing isActive, when OnTransientWorldAfterMove no longer updates the count.
void DronePlugin::SetDetection(int count) {
    if (!IsValidProxy(moduleState.droneModel)) return;
    if (count != 0)
        RshThreeDModelInstanceProxyActivateCommand(moduleState.droneModel, kDetection,
                                                   ZeroCommandValues());
    else
        RshThreeDModelInstanceProxyDeactivateCommand(moduleState.droneModel, kDetection);
}

// The two fan commands are switched as a pair, with isSoundOn recording which way. Without a valid
// model the flag stays unchanged, so it does not claim a sound that was never requested.
// Deactivate switches off the same pair and clears the flag, so the next toggle turns the sound
// on.
void DronePlugin::ToggleFanSound() {
    if (!IsValidProxy(moduleState.droneModel)) return;
    if (isSoundOn) {
        RshThreeDModelInstanceProxyDeactivateCommand(moduleState.droneModel, kFanWhirring);
        RshThreeDModelInstanceProxyDeactivateCommand(moduleState.droneModel, kFanSound);
        isSoundOn = false;
    } else {
        RshThreeDModelInstanceProxyActivateCommand(moduleState.droneModel, kFanWhirring,
                                                   ZeroCommandValues());
        RshThreeDModelInstanceProxyActivateCommand(moduleState.droneModel, kFanSound,
                                                   ZeroCommandValues());
        isSoundOn = true;
    }
}

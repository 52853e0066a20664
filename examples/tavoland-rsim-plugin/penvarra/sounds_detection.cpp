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

void DronePlugin::OnTransientWorldAfterMove() {
    if (!isActive) return;
    if (!IsValidProxy(droneModel)) return;
    RshApplicationServices_Ptr app = RshGetApplicationServices();
    RshSimulationCoreProxy_Ptr simulationCore = RshApplicationServicesGetSimulationCore(app);
    RshTrafficSimulationProxy_Ptr traffic =
        RshSimulationCoreProxyGetTrafficSimulation(simulationCore);

    dronePosition = RshModelInstanceProxyGetPosition(droneModel);
    RshVector3 around = dronePosition;
    RshTransientInstanceProxyList_Ptr nearby =
        RshTrafficSimulationProxyGetTransientObjectsArround(traffic, kDetectionRadius, around);
    int32_t count = RshTransientInstanceProxyListGetCount(nearby);
    if (count <= 0) {
        nearbyCount = 0;
        SetDetection(0);
    } else {
        nearbyCount = count;
        SetDetection(nearbyCount);
    }
}

void DronePlugin::SetDetection(int count) {
    if (!IsValidProxy(droneModel)) return;
    if (count != 0)
        RshThreeDModelInstanceProxyActivateCommand(droneModel, kDetection, ZeroCommandValues());
    else
        RshThreeDModelInstanceProxyDeactivateCommand(droneModel, kDetection);
}

void DronePlugin::ToggleFanSound() {
    if (!IsValidProxy(droneModel)) return;
    if (isSoundOn) {
        RshThreeDModelInstanceProxyDeactivateCommand(droneModel, kFanWhirring);
        RshThreeDModelInstanceProxyDeactivateCommand(droneModel, kFanSound);
        isSoundOn = false;
    } else {
        RshThreeDModelInstanceProxyActivateCommand(droneModel, kFanWhirring, ZeroCommandValues());
        RshThreeDModelInstanceProxyActivateCommand(droneModel, kFanSound, ZeroCommandValues());
        isSoundOn = true;
    }
}

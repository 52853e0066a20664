// What Activate and Deactivate of both plug-ins do to the host's scene: the
// navigation back to its initial state with the traffic started or stopped,
// and the lookup of a 3D model instance by name.
#pragma once

#include <cstdint>

#include "rsh/rsh_plugin.h"
#include "rsim_common/proxy.h"

namespace tavo::rsim {

// Initial navigation state in mode 0, then the traffic state (1 on, 0 off).
inline void ResetNavigationAndSetTraffic(int32_t trafficState) {
    RshApplicationServices_Ptr app = RshGetApplicationServices();
    RshMainFormProxy_Ptr mainForm = RshApplicationServicesGetMainForm(app);
    RshSimulationCoreProxy_Ptr simulationCore = RshApplicationServicesGetSimulationCore(app);
    RshNavigationStateType_Ptr navigation = RshMainFormProxyGetInitialNavigationState(mainForm);
    RshNavigationStateTypeSetMode(navigation, 0);
    RshMainFormProxySetNavigationState(mainForm, navigation);
    RshTrafficSimulationProxy_Ptr traffic =
        RshSimulationCoreProxyGetTrafficSimulation(simulationCore);
    RshTrafficSimulationProxySetTrafficState(traffic, trafficState);
}

// The first instance of the project with that name (instances the host has
// no object for are skipped), or an empty pointer.
inline RshThreeDModelInstanceProxy_Ptr FindModelInstance(const RshProjectProxy_Ptr &project,
                                                         const wchar_t *name) {
    int32_t count = RshProjectProxyGet3DModelInstancesCount(project);
    for (int32_t i = 0; i < count; ++i) {
        RshThreeDModelInstanceProxy_Ptr instance = RshProjectProxyGet3DModelInstance(project, i);
        if (!IsValidProxy(instance)) continue;
        if (RshObjectInstanceProxyGetName(instance) == name) return instance;
    }
    return nullptr;
}

}  // namespace tavo::rsim

// Activate, Start and Deactivate: the outside programs, the plug-in's asset,
// the host's navigation and traffic states, and the drone model.
//
// The process records are empty unless they hold a process: a creation that
// fails leaves its record empty, and closing a record empties it, so nothing
// terminates or closes a handle it does not hold. A record that still holds
// a process when a new one would take its place (an Activate or a Start
// that no Deactivate followed) is ended first: two drone simulators would
// run two masters on the same segment files.

#include <cstdio>

#include "drone_plugin.h"
#include "outside_programs.h"
#include "rsim_common/os.h"
#include "rsim_common/proxy.h"
#include "rsim_common/scene.h"

namespace os = tavo::rsim::os;
namespace rsim = tavo::rsim;

namespace {

const uint32_t kSimulatorStartupMs = 5000;

void EndProcess(os::ProcessInformation &record) {
    os::TerminateProcessTree(&record, 0);
    os::CloseProcessInformation(&record);
}

}  // namespace

void DronePlugin::Activate() {
    EndProcess(moduleState.simulatorProcess);
    if (!os::CreateOutsideProcess(penvarra::kSimulatorCommandLine, penvarra::kSimulatorEnvironment,
                                  penvarra::kSimulatorEnvironmentSize,
                                  &moduleState.simulatorProcess))
        os::ShowMessageBox(pluginName.c_str(), L"Failed to start tavo-skyrig-rsim");

    std::printf("INFO: run enter\n");
    std::fflush(stdout);
    // The drone simulator starts the master meanwhile.
    os::SleepMilliseconds(kSimulatorStartupMs);

    StartAssetUnlessRunning();

    rsim::ResetNavigationAndSetTraffic(1);

    isActive = true;
    SetButtonsEnabled(!isActive, isActive, isActive);

    if (!FindDroneModel(moduleState.droneModel)) return;
    moduleState.startPosition = RshModelInstanceProxyGetPosition(moduleState.droneModel);
    moduleState.startAttitude.roll = RshModelInstanceProxyGetRollAngle(moduleState.droneModel);
    moduleState.startAttitude.pitch = RshModelInstanceProxyGetPitchAngle(moduleState.droneModel);
    moduleState.startAttitude.yaw = RshModelInstanceProxyGetYawAngle(moduleState.droneModel);
}

void DronePlugin::StartPlaying() {
    isPlaying = true;

    os::ProcessInformation startCommand;
    if (os::CreateOutsideProcess(penvarra::kStartCommandLine, nullptr, 0, &startCommand)) {
        os::WaitForProcessEnd(&startCommand);
        os::CloseProcessInformation(&startCommand);
    } else {
        os::ShowMessageBox(pluginName.c_str(), L"Failed to start tavo-cmd");
    }

    EndProcess(moduleState.scriptProcess);
    if (!os::CreateOutsideProcess(penvarra::kScriptCommandLine, nullptr, 0,
                                  &moduleState.scriptProcess))
        os::ShowMessageBox(pluginName.c_str(), L"Failed to start python");

    isPlaying = true;
    SetButtonsEnabled(!isActive, isActive && !isPlaying, isActive);
}

void DronePlugin::Deactivate() {
    os::TerminateProcessTree(&moduleState.simulatorProcess, 0);
    os::TerminateProcessTree(&moduleState.scriptProcess, 0);
    os::CloseProcessInformation(&moduleState.simulatorProcess);
    os::CloseProcessInformation(&moduleState.scriptProcess);

    if (IsValidProxy(moduleState.droneModel)) {
        RshModelInstanceProxySetPosition(moduleState.droneModel, moduleState.startPosition);
        RshModelInstanceProxySetRollAngle(moduleState.droneModel, moduleState.startAttitude.roll);
        RshModelInstanceProxySetPitchAngle(moduleState.droneModel, moduleState.startAttitude.pitch);
        RshModelInstanceProxySetYawAngle(moduleState.droneModel, moduleState.startAttitude.yaw);
        RshThreeDModelInstanceProxyDeactivateCommand(moduleState.droneModel, L"fan whirring");
        RshThreeDModelInstanceProxyDeactivateCommand(moduleState.droneModel, L"fan sound");
    }
    isSoundOn = false;

    cameraMode = 2;

    rsim::ResetNavigationAndSetTraffic(0);

    isPlaying = false;
    isActive = false;
    SetButtonsEnabled(!isActive, isActive, isActive);

    SetDetection(0);
}

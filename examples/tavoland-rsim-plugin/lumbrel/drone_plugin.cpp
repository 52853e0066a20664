// lumbrel's DronePlugin: the ribbon and its four buttons, the enabling
// rules, activation and the play state, and the joystick buttons.

#include "drone_plugin.h"

#include <functional>

#include "rsim_common/drone_math.h"
#include "rsim_common/proxy.h"
#include "rsim_common/ribbon.h"
#include "rsim_common/scene.h"

namespace os = tavo::rsim::os;
namespace rsim = tavo::rsim;
using namespace std::placeholders;

namespace {
const wchar_t kTabName[] = L"CppAPI";
const uint16_t kTabNumber = 10000;
const wchar_t kTabCaption[] = L"C++ API";
const wchar_t kGroupName[] = L"GroupDrone";
const uint16_t kGroupNumber = 100;
const wchar_t kGroupCaption[] = L"Drone Player";
const wchar_t kDroneModelName[] = L"Drone";
}  // namespace

DronePlugin::DronePlugin()
    : isActive(false),
      isPlaying(false),
      followCamera(false),
      pitchAngle(0.0),
      yawAngle(0.0),
      rollAngle(0.0),
      pluginName(L"Drone Plugin"),
      windowClassName(L"DataWindowClass") {
    dataWindow.store(nullptr);
}

// Members go in reverse order of declaration; nothing is unregistered here.
DronePlugin::~DronePlugin() = default;

void DronePlugin::Start() {
    RshApplicationServices_Ptr app = RshGetApplicationServices();
    ableMenusHandle = RshApplicationServicesRegisterCallbackPluginAbleMenus(
        app, std::bind(&DronePlugin::OnPluginAbleMenus, this, _1));

    RshMainFormProxy_Ptr mainForm = RshApplicationServicesGetMainForm(app);
    RshMainRibbonProxy_Ptr ribbon = RshMainFormProxyGetMainRibbonMenu(mainForm);
    ribbonTab = rsim::FindOrCreateTab(ribbon, kTabName, kTabNumber, kTabCaption);
    ribbonGroup = RshMainRibbonTabProxyCreateGroup(ribbonTab, kGroupName, kGroupNumber);
    RshMainRibbonGroupProxySetCaption(ribbonGroup, kGroupCaption);

    RshMainRibbonPanelProxy_Ptr panel1 =
        RshMainRibbonGroupProxyCreatePanel(ribbonGroup, L"PanelmainCameraOp1");
    RshMainRibbonPanelProxy_Ptr panel2 =
        RshMainRibbonGroupProxyCreatePanel(ribbonGroup, L"PanelmainCameraOp2");

    buttonActivate = RshMainRibbonPanelProxyCreateButton(panel1, L"ButtonDroneActivate");
    activateClickHandle =
        rsim::SetUpButton(buttonActivate, L"Activate", std::bind(&DronePlugin::Activate, this));

    buttonStartPlaying = RshMainRibbonPanelProxyCreateButton(panel1, L"ButtonDroneStartPlaying");
    rsim::PlaceBelow(buttonStartPlaying, buttonActivate);
    startPlayingClickHandle = rsim::SetUpButton(buttonStartPlaying, L"Start",
                                                std::bind(&DronePlugin::StartPlaying, this));

    buttonDeactivate = RshMainRibbonPanelProxyCreateButton(panel2, L"ButtonDroneDeactivate");
    deactivateClickHandle = rsim::SetUpButton(buttonDeactivate, L"Deactivate",
                                              std::bind(&DronePlugin::Deactivate, this));

    buttonStopPlaying = RshMainRibbonPanelProxyCreateButton(panel2, L"ButtonDroneStopPlaying");
    rsim::PlaceBelow(buttonStopPlaying, buttonDeactivate);
    stopPlayingClickHandle =
        rsim::SetUpButton(buttonStopPlaying, L"Stop", std::bind(&DronePlugin::StopPlaying, this));

    rsim::SizePanel(panel1, buttonActivate, rsim::kRibbonGap);
    rsim::SizePanel(panel2, buttonDeactivate, 0);

    joystickButtonDownHandle = RshMainFormProxyRegisterEventJoystickButtonDown(
        mainForm, std::bind(&DronePlugin::OnJoystickButtonDown, this, _1));

    RshSimulationCoreProxy_Ptr simulationCore = RshApplicationServicesGetSimulationCore(app);
    RshTrafficSimulationProxy_Ptr traffic =
        RshSimulationCoreProxyGetTrafficSimulation(simulationCore);
    worldMoveHandle = RshTrafficSimulationProxyRegisterEventTransientWorldMove(
        traffic, [this](double) { OnTransientWorldMove(); });
    worldAfterMoveHandle = RshTrafficSimulationProxyRegisterEventTransientWorldAfterMove(
        traffic, [this](double) { OnTransientWorldAfterMove(); });
}

void DronePlugin::Stop() {
    RshApplicationServices_Ptr app = RshGetApplicationServices();
    RshMainFormProxy_Ptr mainForm = RshApplicationServicesGetMainForm(app);
    RshMainFormProxyUnregisterEventJoystickButtonDown(mainForm, joystickButtonDownHandle);

    RshSimulationCoreProxy_Ptr simulationCore = RshApplicationServicesGetSimulationCore(app);
    RshTrafficSimulationProxy_Ptr traffic =
        RshSimulationCoreProxyGetTrafficSimulation(simulationCore);
    RshTrafficSimulationProxyUnregisterEventTransientWorldMove(traffic, worldMoveHandle);
    RshTrafficSimulationProxyUnregisterEventTransientWorldAfterMove(traffic, worldAfterMoveHandle);

    rsim::RemoveRibbonGroup(app, ribbonTab, ribbonGroup,
                            {{buttonActivate, activateClickHandle},
                             {buttonStartPlaying, startPlayingClickHandle},
                             {buttonDeactivate, deactivateClickHandle},
                             {buttonStopPlaying, stopPlayingClickHandle}});

    RshApplicationServicesUnregisterCallbackPluginAbleMenus(app, ableMenusHandle);

    // The window class and the window's procedure live in this library, which
    // the host may unload next.
    ShutDownDataWindow(windowClassName);
}

void DronePlugin::SetButtonsEnabled(bool activate, bool start, bool deactivate, bool stop) {
    RshMainRibbonControlProxySetEnabled(buttonActivate, activate);
    RshMainRibbonControlProxySetEnabled(buttonStartPlaying, start);
    RshMainRibbonControlProxySetEnabled(buttonDeactivate, deactivate);
    RshMainRibbonControlProxySetEnabled(buttonStopPlaying, stop);
}

void DronePlugin::OnPluginAbleMenus(bool enable) {
    SetButtonsEnabled(enable && !isActive, enable && isActive && !isPlaying,
                      enable && isActive && !isPlaying, enable && isActive && isPlaying);
}

void DronePlugin::ApplyStateEnabling() {
    SetButtonsEnabled(!isActive, isActive, isActive && !isPlaying, isPlaying);
}

void DronePlugin::Activate() {
    rsim::ResetNavigationAndSetTraffic(1);

    isActive = true;
    ApplyStateEnabling();

    // A model found by an earlier Activate may belong to a project that is gone.
    droneModel.reset();
    project = RshApplicationServicesGetProject(RshGetApplicationServices());
    if (!IsValidProxy(project)) {
        os::ShowMessageBox(pluginName.c_str(), L"Project not found.");
        return;
    }
    droneModel = rsim::FindModelInstance(project, kDroneModelName);
    if (!droneModel) os::ShowMessageBox(pluginName.c_str(), L"Model not found");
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

void DronePlugin::StopPlaying() {
    isPlaying = false;
    ApplyStateEnabling();
    CloseDataWindow();
}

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

glm::dvec4 DronePlugin::MakeVec4(double x, double y, double z, double w) {
    return rsim::MakeVec4(x, y, z, w);
}

glm::dmat4 DronePlugin::MakeMat4(const glm::dvec4 &c0, const glm::dvec4 &c1, const glm::dvec4 &c2,
                                 const glm::dvec4 &c3) {
    return rsim::MakeMat4(c0, c1, c2, c3);
}

bool DronePlugin::IsValidProxy(const std::shared_ptr<RshProxyBase_Class> &proxy) {
    return rsim::IsValidProxy(proxy);
}

// penvarra's DronePlugin: the ribbon group with its three buttons, the
// registration of the host's events, their removal, and the rules that
// enable the buttons.

#include "drone_plugin.h"

#include <functional>

#include "rsim_common/drone_math.h"
#include "rsim_common/proxy.h"
#include "rsim_common/ribbon.h"

namespace rsim = tavo::rsim;
using namespace std::placeholders;

namespace {
const wchar_t kTabName[] = L"CppAPI";
const uint16_t kTabNumber = 10000;
const wchar_t kTabCaption[] = L"C++ API";
const wchar_t kGroupName[] = L"GroupDrone";
const uint16_t kGroupNumber = 100;
const wchar_t kGroupCaption[] = L"Drone Player";
}  // namespace

DronePlugin::DronePlugin()
    : isActive(false), isPlaying(false), isSoundOn(false), pluginName(L"Drone Plugin") {}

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

    rsim::SizePanel(panel1, buttonActivate, rsim::kRibbonGap);
    rsim::SizePanel(panel2, buttonDeactivate, 0);

    joystickButtonDownHandle = RshMainFormProxyRegisterEventJoystickButtonDown(
        mainForm, std::bind(&DronePlugin::OnJoystickButtonDown, this, _1));
    joystickMoveHandle = RshMainFormProxyRegisterEventJoystickMove(
        mainForm, std::bind(&DronePlugin::OnJoystickMove, this, _1, _2, _3, _4, _5, _6, _7, _8));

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
    RshMainFormProxyUnregisterEventJoystickMove(mainForm, joystickMoveHandle);

    RshSimulationCoreProxy_Ptr simulationCore = RshApplicationServicesGetSimulationCore(app);
    RshTrafficSimulationProxy_Ptr traffic =
        RshSimulationCoreProxyGetTrafficSimulation(simulationCore);
    RshTrafficSimulationProxyUnregisterEventTransientWorldMove(traffic, worldMoveHandle);
    RshTrafficSimulationProxyUnregisterEventTransientWorldAfterMove(traffic, worldAfterMoveHandle);

    rsim::RemoveRibbonGroup(app, ribbonTab, ribbonGroup,
                            {{buttonActivate, activateClickHandle},
                             {buttonStartPlaying, startPlayingClickHandle},
                             {buttonDeactivate, deactivateClickHandle}});

    RshApplicationServicesUnregisterCallbackPluginAbleMenus(app, ableMenusHandle);

    // The asset thread runs this library's code; the host may unload it next.
    SecureAssetThreadBeforeUnload();
}

void DronePlugin::SetButtonsEnabled(bool activate, bool start, bool deactivate) {
    RshMainRibbonControlProxySetEnabled(buttonActivate, activate);
    RshMainRibbonControlProxySetEnabled(buttonStartPlaying, start);
    RshMainRibbonControlProxySetEnabled(buttonDeactivate, deactivate);
}

void DronePlugin::OnPluginAbleMenus(bool enable) {
    SetButtonsEnabled(enable && !isActive, enable && isActive && !isPlaying, enable && isActive);
}

glm::dvec3 DronePlugin::MakeVec3(double x, double y, double z) { return rsim::MakeVec3(x, y, z); }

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

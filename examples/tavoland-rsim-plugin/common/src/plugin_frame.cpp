// The plug-in frame: the ribbon group, the host's callbacks and events, and
// the drone-model steps both plug-ins take in the same way.

#include "rsim_common/plugin_frame.h"

#include <functional>

#include "rsim_common/os.h"
#include "rsim_common/proxy.h"
#include "rsim_common/scene.h"

namespace tavo::rsim {

using namespace std::placeholders;

namespace {
// The tab is looked up by this name, so plug-ins that use the same name share one tab, each with
// its own group. The caption is only what the user sees.
const wchar_t kTabName[] = L"CppAPI";
const uint16_t kTabNumber = 10000;
const wchar_t kTabCaption[] = L"C++ API";
const wchar_t kGroupName[] = L"GroupDrone";
const uint16_t kGroupNumber = 100;
const wchar_t kGroupCaption[] = L"Drone Player";
const wchar_t kDroneModelName[] = L"Drone";
}  // namespace

// Builds the ribbon from the outside in, since each proxy is made from its parent: tab, group,
// panels, buttons. Every callback registered here holds a bare pointer to this frame, so the frame
// must stay alive and in place until Stop has given all the handles back.
void PluginFrame::Start() {
    RshApplicationServices_Ptr app = RshGetApplicationServices();
    ableMenusHandle = RshApplicationServicesRegisterCallbackPluginAbleMenus(
        app, std::bind(&PluginFrame::OnPluginAbleMenus, this, _1));

    RshMainFormProxy_Ptr mainForm = RshApplicationServicesGetMainForm(app);
    RshMainRibbonProxy_Ptr ribbon = RshMainFormProxyGetMainRibbonMenu(mainForm);
    ribbonTab = FindOrCreateTab(ribbon, kTabName, kTabNumber, kTabCaption);
    ribbonGroup = RshMainRibbonTabProxyCreateGroup(ribbonTab, kGroupName, kGroupNumber);
    RshMainRibbonGroupProxySetCaption(ribbonGroup, kGroupCaption);

    RshMainRibbonPanelProxy_Ptr panel1 =
        RshMainRibbonGroupProxyCreatePanel(ribbonGroup, L"PanelmainCameraOp1");
    RshMainRibbonPanelProxy_Ptr panel2 =
        RshMainRibbonGroupProxyCreatePanel(ribbonGroup, L"PanelmainCameraOp2");

    buttonActivate = RshMainRibbonPanelProxyCreateButton(panel1, L"ButtonDroneActivate");
    activateClickHandle =
        SetUpButton(buttonActivate, L"Activate", std::bind(&PluginFrame::Activate, this));

    buttonStartPlaying = RshMainRibbonPanelProxyCreateButton(panel1, L"ButtonDroneStartPlaying");
    // Reads the position and height of the Activate button, which must therefore have been created
    // already.
    PlaceBelow(buttonStartPlaying, buttonActivate);
    startPlayingClickHandle =
        SetUpButton(buttonStartPlaying, L"Start", std::bind(&PluginFrame::StartPlaying, this));

    buttonDeactivate = RshMainRibbonPanelProxyCreateButton(panel2, L"ButtonDroneDeactivate");
    deactivateClickHandle =
        SetUpButton(buttonDeactivate, L"Deactivate", std::bind(&PluginFrame::Deactivate, this));
    // Lets the plug-in put its own buttons into the second panel, below or beside Deactivate;
    // AddedButtons must later name them with their click handles so that Stop can remove them.
    AddButtons(panel2);

    // Each panel takes its size from its first button and has room for two rows. Only the first
    // panel gets the extra gap in its width.
    SizePanel(panel1, buttonActivate, kRibbonGap);
    SizePanel(panel2, buttonDeactivate, 0);

    joystickButtonDownHandle = RshMainFormProxyRegisterEventJoystickButtonDown(
        mainForm, std::bind(&PluginFrame::OnJoystickButtonDown, this, _1));
    RegisterFormEvents(mainForm);

    RshSimulationCoreProxy_Ptr simulationCore = RshApplicationServicesGetSimulationCore(app);
    RshTrafficSimulationProxy_Ptr traffic =
        RshSimulationCoreProxyGetTrafficSimulation(simulationCore);
    // The event passes a number that the frame does not use, so the lambda drops it.
    worldMoveHandle = RshTrafficSimulationProxyRegisterEventTransientWorldMove(
        traffic, [this](double) { OnTransientWorldMove(); });
    worldAfterMoveHandle = RshTrafficSimulationProxyRegisterEventTransientWorldAfterMove(
        traffic, [this](double) { OnTransientWorldAfterMove(); });
}

// Takes back what Start registered, events first, so that no event reaches the frame while its
// buttons are being removed. It needs the handles and proxies that Start stored, and so must
// follow a Start.
void PluginFrame::Stop() {
    RshApplicationServices_Ptr app = RshGetApplicationServices();
    RshMainFormProxy_Ptr mainForm = RshApplicationServicesGetMainForm(app);
    RshMainFormProxyUnregisterEventJoystickButtonDown(mainForm, joystickButtonDownHandle);
    UnregisterFormEvents(mainForm);

    RshSimulationCoreProxy_Ptr simulationCore = RshApplicationServicesGetSimulationCore(app);
    RshTrafficSimulationProxy_Ptr traffic =
        RshSimulationCoreProxyGetTrafficSimulation(simulationCore);
    RshTrafficSimulationProxyUnregisterEventTransientWorldMove(traffic, worldMoveHandle);
    RshTrafficSimulationProxyUnregisterEventTransientWorldAfterMove(traffic, worldAfterMoveHandle);

    // Each button travels with its own click handle, because the callback can only be unset with
    // the pair. The list has to be built and used before the proxies are reset below.
    std::vector<RibbonButton> buttons = {{buttonActivate, activateClickHandle},
                                         {buttonStartPlaying, startPlayingClickHandle},
                                         {buttonDeactivate, deactivateClickHandle}};
    for (RibbonButton &b : AddedButtons()) buttons.push_back(b);
    RemoveRibbonGroup(app, ribbonTab, ribbonGroup, buttons);

    RshApplicationServicesUnregisterCallbackPluginAbleMenus(app, ableMenusHandle);

    // The library may stay loaded past the unload and be started by the next
    // host: a handle of this host given back later would name one of that
    // host's objects.
    buttonActivate.reset();
    buttonStartPlaying.reset();
    buttonDeactivate.reset();
    ribbonGroup.reset();
    ribbonTab.reset();
    project.reset();

    // Runs last, when the host no longer has any of the frame's callbacks and the frame has let go
    // of its ribbon and project proxies.
    BeforeUnload();
}

// Covers only the frame's three buttons; a plug-in sets the state of those it added itself. Usable
// only between Start and Stop, while the button proxies are held.
void PluginFrame::SetButtonsEnabled(bool activate, bool start, bool deactivate) {
    RshMainRibbonControlProxySetEnabled(buttonActivate, activate);
    RshMainRibbonControlProxySetEnabled(buttonStartPlaying, start);
    RshMainRibbonControlProxySetEnabled(buttonDeactivate, deactivate);
}

// On true, both the project member and the model are set. On false the user has already seen a
// message box, so the caller need not show another, and the model is empty.
bool PluginFrame::FindDroneModel(RshThreeDModelInstanceProxy_Ptr &model) {
    // A model found by an earlier Activate may belong to a project that is
    // gone: every lookup starts without one.
    model.reset();
    project = RshApplicationServicesGetProject(RshGetApplicationServices());
    if (!IsValidProxy(project)) {
        os::ShowMessageBox(pluginName.c_str(), L"Project not found.");
        return false;
    }
    model = FindModelInstance(project, kDroneModelName);
    if (!model) {
        os::ShowMessageBox(pluginName.c_str(), L"Model not found");
        return false;
    }
    return true;
}

// Searches around the model's present position and also hands that position back, so the caller
// can work with the same point the count was made for. The radius is passed to the host as it is.
int32_t PluginFrame::CountTrafficNear(const RshThreeDModelInstanceProxy_Ptr &model, double radius,
                                      RshVector3 &position) {
    RshApplicationServices_Ptr app = RshGetApplicationServices();
    RshSimulationCoreProxy_Ptr simulationCore = RshApplicationServicesGetSimulationCore(app);
    RshTrafficSimulationProxy_Ptr traffic =
        RshSimulationCoreProxyGetTrafficSimulation(simulationCore);
    position = RshModelInstanceProxyGetPosition(model);
    RshTransientInstanceProxyList_Ptr nearby =
        RshTrafficSimulationProxyGetTransientObjectsArround(traffic, radius, position);
    int32_t count = RshTransientInstanceProxyListGetCount(nearby);
    // A negative count from the host is treated as no traffic: -1 gives 0, while 3 stays 3.
    return count <= 0 ? 0 : count;
}

glm::dvec4 PluginFrame::MakeVec4(double x, double y, double z, double w) {
    // The namespace must be spelled out: inside the class the bare name finds this member first,
    // and the call would recurse without end. The same holds for MakeMat4 and IsValidProxy below.
    return tavo::rsim::MakeVec4(x, y, z, w);
}

glm::dmat4 PluginFrame::MakeMat4(const glm::dvec4 &c0, const glm::dvec4 &c1, const glm::dvec4 &c2,
                                 const glm::dvec4 &c3) {
    return tavo::rsim::MakeMat4(c0, c1, c2, c3);
}

bool PluginFrame::IsValidProxy(const std::shared_ptr<RshProxyBase_Class> &proxy) {
    return tavo::rsim::IsValidProxy(proxy);
}

}  // namespace tavo::rsim

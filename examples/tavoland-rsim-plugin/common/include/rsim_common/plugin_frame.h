// The frame both road-simulator plug-ins build their DronePlugin on: the
// ribbon group "Drone Player" with its Activate, Start and Deactivate
// buttons, the registration of the host's callbacks and events on Start and
// their removal on Stop, and the state every enabling rule reads. A plug-in
// adds its own buttons and events through the hooks and keeps its
// operations and enabling rules.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rsh/rsh_plugin.h"
#include "rsim_common/drone_math.h"
#include "rsim_common/ribbon.h"

namespace tavo::rsim {

class PluginFrame {
public:
    PluginFrame(const PluginFrame &) = delete;
    PluginFrame &operator=(const PluginFrame &) = delete;

    // Registers the able-menus callback, builds the ribbon group and
    // registers the joystick-button and traffic-world events.
    void Start();
    // Removes all of it in turn, gives back the host's objects the frame
    // holds, then lets the plug-in secure what it runs and give back its own
    // before the host may unload the library.
    void Stop();

    virtual void OnPluginAbleMenus(bool enable) = 0;
    virtual void Activate() = 0;
    virtual void StartPlaying() = 0;
    virtual void Deactivate() = 0;
    virtual void OnJoystickButtonDown(int button) = 0;
    virtual void OnTransientWorldMove() = 0;
    virtual void OnTransientWorldAfterMove() = 0;

    glm::dvec4 MakeVec4(double x, double y, double z, double w);
    glm::dmat4 MakeMat4(const glm::dvec4 &c0, const glm::dvec4 &c1, const glm::dvec4 &c2,
                        const glm::dvec4 &c3);
    bool IsValidProxy(const std::shared_ptr<RshProxyBase_Class> &proxy);

    RshMainRibbonTabProxy_Ptr ribbonTab;
    RshMainRibbonGroupProxy_Ptr ribbonGroup;
    RshMainRibbonButtonProxy_Ptr buttonActivate;
    RshMainRibbonButtonProxy_Ptr buttonStartPlaying;
    RshMainRibbonButtonProxy_Ptr buttonDeactivate;
    RshProjectProxy_Ptr project;
    RshVector3 dronePosition{0.0, 0.0, 0.0};
    RshCallbackHandle ableMenusHandle = 0;
    RshCallbackHandle activateClickHandle = 0;
    RshCallbackHandle startPlayingClickHandle = 0;
    RshCallbackHandle deactivateClickHandle = 0;
    RshCallbackHandle joystickButtonDownHandle = 0;
    RshCallbackHandle worldMoveHandle = 0;
    RshCallbackHandle worldAfterMoveHandle = 0;
    bool isActive = false;
    bool isPlaying = false;
    std::wstring pluginName{L"Drone Plugin"};

protected:
    PluginFrame() = default;
    // Members go in reverse order of declaration; nothing is unregistered here.
    virtual ~PluginFrame() = default;

    // The second panel, after the Deactivate button, for further buttons.
    virtual void AddButtons(const RshMainRibbonPanelProxy_Ptr &) {}
    // Further buttons, removed after the frame's own three.
    virtual std::vector<RibbonButton> AddedButtons() { return {}; }
    // Further events of the main form, after the joystick button's.
    virtual void RegisterFormEvents(const RshMainFormProxy_Ptr &) {}
    virtual void UnregisterFormEvents(const RshMainFormProxy_Ptr &) {}
    // Last step of Stop: the host may unload the library next.
    virtual void BeforeUnload() = 0;

    void SetButtonsEnabled(bool activate, bool start, bool deactivate);
    // Forgets the model, takes the project and finds the model "Drone" in it;
    // says so in a message box when there is no project or no such model.
    // True with the model found.
    bool FindDroneModel(RshThreeDModelInstanceProxy_Ptr &model);
    // The traffic objects within radius of the model (none counts as 0);
    // the model's position goes to position.
    int32_t CountTrafficNear(const RshThreeDModelInstanceProxy_Ptr &model, double radius,
                             RshVector3 &position);
};

}  // namespace tavo::rsim

// The stand-in host's world and its implementation of every host operation.
// Objects are lent to the plug-in under fresh handles, one per proxy the
// plug-in holds; RshProxyBaseDestroy gives a handle back. Operations on a
// handle of the wrong kind, or one never lent, do nothing and return zero.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host_registry.h"
#include "rsh/rsh_host.h"
#include "rsim_host/host.h"

namespace tavo::rsim_host {

// The tag that handle checks and downcasts rely on. Panel and Button are both ControlNode; App,
// Form, Ribbon, Camera, Project, Core and Traffic are plain Node; each remaining kind has a struct
// of its own. A new kind also needs a case in DescribeHandle.
enum class Kind {
    App,
    Form,
    Ribbon,
    Tab,
    Group,
    Panel,
    Button,
    Camera,
    Navigation,
    Project,
    Model,
    Core,
    Traffic,
    List,
};

// Base of everything that can be lent under a handle. Nodes are held by shared pointers from the
// tree and from the handle map, so one removed from the ribbon lives until its last handle is
// returned.
struct Node {
    explicit Node(Kind k) : kind(k) {}
    virtual ~Node() = default;
    // Must keep matching the real type of the node, since GetAs casts on the strength of it
    // without a further check.
    Kind kind;
};

// Serves as both panel and button, told apart by kind. The list of buttons is filled for panels
// only, and click is set for buttons only.
struct ControlNode : Node {
    using Node::Node;
    std::wstring name, caption;
    int32_t top = 0, width = 0, height = 0;
    bool enabled = true;
    // The handle of the latest click registration, or 0 for none. The function object itself is
    // held by the Registry.
    RshCallbackHandle click = 0;
    std::vector<std::shared_ptr<ControlNode>> buttons;  // of a panel
};

// Ownership runs downwards only, from tab to group to panel to button, with no link back to the
// parent. This avoids reference cycles, and it is why deletions search the parent's list to check
// membership.
struct GroupNode : Node {
    GroupNode() : Node(Kind::Group) {}
    std::wstring name, caption;
    uint16_t number = 0;
    std::vector<std::shared_ptr<ControlNode>> panels;
};

struct TabNode : Node {
    TabNode() : Node(Kind::Tab) {}
    std::wstring name, caption;
    // Stored as the plug-in gave it; lookups go by name and do not use it.
    uint16_t number = 0;
    std::vector<std::shared_ptr<GroupNode>> groups;
};

// One 3D model of the project. The yaw is in radians and may be wrapped when the plug-in sets it,
// while roll and pitch are kept as given.
struct ModelNode : Node {
    ModelNode() : Node(Kind::Model) {}
    std::wstring name;
    RshVector3 position{0, 0, 0};
    double roll = 0, pitch = 0, yaw = 0;
    // Names of the commands now active, each present once however often it was activated.
    std::set<std::wstring> active;
};

// Not part of the world's own state: it is created for one request and held only by its handle,
// and it takes effect when its mode is copied into the World.
struct NavigationNode : Node {
    NavigationNode() : Node(Kind::Navigation) {}
    int32_t mode = 0;
};

// The answer to one nearby-traffic query, also held only by its handle. It carries the count and
// no objects.
struct ListNode : Node {
    ListNode() : Node(Kind::List) {}
    int32_t count = 0;
};

// The host's own threads: those that deliver its calls and events to the
// plug-in (the thread that made the host, and every thread that drives it).
// Any other thread that calls a host operation is one of the plug-in's own.
void MarkHostThread();
bool OnHostThread();

// A plain value and not a Node, so it has no handle: the plug-in's operations here see traffic
// objects only as a count.
struct TrafficObject {
    RshVector3 position;
    RshVector3 velocity;
};

// Stands between two callers: the plug-in, through the overridden operations, and the host,
// through the methods after them. Operations take the mutex themselves, and it is not recursive,
// so one operation must not call another while holding it; shared work belongs in the private
// helpers, which expect it to be held.
class World : public RshHostOperations {
public:
    // The plug-in's registrations go to the registry.
    World(const StandInHost::Options &options, Registry &registry);

    RshHandle GetAPI() override;
    std::string DescribeHandle(RshHandle handle) override;
    void OnCall(const char *operation, const std::vector<std::string> &arguments) override;

    void RshProxyBaseDestroy(RshHandle self) override;
    RshHandle RshApplicationServicesGetMainForm(RshHandle self) override;
    RshHandle RshApplicationServicesGetProject(RshHandle self) override;
    RshHandle RshApplicationServicesGetSimulationCore(RshHandle self) override;
    RshCallbackHandle RshApplicationServicesRegisterCallbackPluginAbleMenus(
        RshHandle self, RshCallbackRef cb) override;
    void RshApplicationServicesUnregisterCallbackPluginAbleMenus(RshHandle self,
                                                                 RshCallbackHandle h) override;
    RshHandle RshMainFormProxyGetMainRibbonMenu(RshHandle self) override;
    RshHandle RshMainFormProxyGetMainCamera(RshHandle self) override;
    RshHandle RshMainFormProxyGetInitialNavigationState(RshHandle self) override;
    void RshMainFormProxySetNavigationState(RshHandle self, RshHandle state) override;
    RshCallbackHandle RshMainFormProxyRegisterEventJoystickButtonDown(RshHandle self,
                                                                      RshCallbackRef cb) override;
    void RshMainFormProxyUnregisterEventJoystickButtonDown(RshHandle self,
                                                           RshCallbackHandle h) override;
    RshCallbackHandle RshMainFormProxyRegisterEventJoystickMove(RshHandle self,
                                                                RshCallbackRef cb) override;
    void RshMainFormProxyUnregisterEventJoystickMove(RshHandle self, RshCallbackHandle h) override;
    void RshNavigationStateTypeSetMode(RshHandle self, int32_t mode) override;
    RshHandle RshMainRibbonProxyGetTabByName(RshHandle self, std::wstring name) override;
    RshHandle RshMainRibbonProxyCreateTab(RshHandle self, std::wstring name,
                                          uint16_t number) override;
    void RshMainRibbonProxyDeleteTab(RshHandle self, RshHandle tab) override;
    RshHandle RshMainRibbonTabProxyCreateGroup(RshHandle self, std::wstring name,
                                               uint16_t number) override;
    void RshMainRibbonTabProxyDeleteGroup(RshHandle self, RshHandle group) override;
    void RshMainRibbonTabProxySetCaption(RshHandle self, std::wstring caption) override;
    int32_t RshMainRibbonTabProxyGetRibbonGroupsCount(RshHandle self) override;
    RshHandle RshMainRibbonGroupProxyCreatePanel(RshHandle self, std::wstring name) override;
    void RshMainRibbonGroupProxyDeleteControl(RshHandle self, RshHandle control) override;
    void RshMainRibbonGroupProxySetCaption(RshHandle self, std::wstring caption) override;
    RshHandle RshMainRibbonPanelProxyCreateButton(RshHandle self, std::wstring name) override;
    void RshMainRibbonButtonProxySetCaption(RshHandle self, std::wstring caption) override;
    RshCallbackHandle RshMainRibbonButtonProxySetCallbackOnClick(RshHandle self,
                                                                 RshCallbackRef cb) override;
    void RshMainRibbonButtonProxyUnsetCallbackOnClick(RshHandle self, RshCallbackHandle h) override;
    int32_t RshMainRibbonControlProxyGetTop(RshHandle self) override;
    int32_t RshMainRibbonControlProxyGetWidth(RshHandle self) override;
    int32_t RshMainRibbonControlProxyGetHeight(RshHandle self) override;
    void RshMainRibbonControlProxySetTop(RshHandle self, int32_t v) override;
    void RshMainRibbonControlProxySetWidth(RshHandle self, int32_t v) override;
    void RshMainRibbonControlProxySetHeight(RshHandle self, int32_t v) override;
    void RshMainRibbonControlProxySetEnabled(RshHandle self, bool enabled) override;
    void RshMainCameraProxySetMainCameraState(RshHandle self,
                                              const MainCameraState &state) override;
    int32_t RshProjectProxyGet3DModelInstancesCount(RshHandle self) override;
    RshHandle RshProjectProxyGet3DModelInstance(RshHandle self, int32_t index) override;
    std::wstring RshObjectInstanceProxyGetName(RshHandle self) override;
    RshVector3 RshModelInstanceProxyGetPosition(RshHandle self) override;
    double RshModelInstanceProxyGetRollAngle(RshHandle self) override;
    double RshModelInstanceProxyGetPitchAngle(RshHandle self) override;
    double RshModelInstanceProxyGetYawAngle(RshHandle self) override;
    void RshModelInstanceProxySetPosition(RshHandle self, RshVector3 p) override;
    void RshModelInstanceProxySetRollAngle(RshHandle self, double v) override;
    void RshModelInstanceProxySetPitchAngle(RshHandle self, double v) override;
    void RshModelInstanceProxySetYawAngle(RshHandle self, double v) override;
    void RshThreeDModelInstanceProxyActivateCommand(RshHandle self, std::wstring name,
                                                    const RshCommandValues &values) override;
    void RshThreeDModelInstanceProxyDeactivateCommand(RshHandle self, std::wstring name) override;
    RshHandle RshSimulationCoreProxyGetTrafficSimulation(RshHandle self) override;
    void RshTrafficSimulationProxySetTrafficState(RshHandle self, int32_t state) override;
    RshHandle RshTrafficSimulationProxyGetTransientObjectsArround(RshHandle self, double radius,
                                                                  RshVector3 position) override;
    RshCallbackHandle RshTrafficSimulationProxyRegisterEventTransientWorldMove(
        RshHandle self, RshCallbackRef cb) override;
    void RshTrafficSimulationProxyUnregisterEventTransientWorldMove(RshHandle self,
                                                                    RshCallbackHandle h) override;
    RshCallbackHandle RshTrafficSimulationProxyRegisterEventTransientWorldAfterMove(
        RshHandle self, RshCallbackRef cb) override;
    void RshTrafficSimulationProxyUnregisterEventTransientWorldAfterMove(
        RshHandle self, RshCallbackHandle h) override;
    int32_t RshTransientInstanceProxyListGetCount(RshHandle self) override;

    // --- the host's own side: what it sets up in the world and reads back

    void SetProjectOpen(bool open);
    int AddModel(const std::string &name, RshVector3 position, double roll, double pitch,
                 double yaw);
    void SetModelPose(int model, RshVector3 position, double roll, double pitch, double yaw);
    int AddTrafficObject(RshVector3 position, RshVector3 velocity);
    void SetTrafficObjectPosition(int object, RshVector3 position);
    void AddForeignGroup(const std::string &tab, const std::string &tab_caption,
                         const std::string &group);
    void OverrideNearbyCount(std::optional<int32_t> count);
    // Moves the traffic objects and the world time on by dt seconds.
    void Advance(double dt);
    double WorldTime() const;

    // The click callbacks of the button with that caption; none when there
    // is no such button or it is disabled or has no click.
    std::vector<RshCallbackRef> ClickCallbacks(const std::string &caption);

    std::vector<TabView> Ribbon() const;
    std::optional<ControlView> Button(const std::string &caption) const;
    ModelView Model(int model) const;
    int ModelCount() const;
    std::optional<MainCameraState> CameraState() const;
    int CameraStateCount() const;
    std::optional<MainCameraState> EffectiveCamera() const;
    int32_t NavigationMode() const;
    int32_t TrafficState() const;
    std::vector<std::string> Calls() const;
    void ClearCalls();
    std::vector<HostCallRecord> CallRecords() const;
    std::vector<std::string> Faults() const;
    size_t LiveHandles() const;

private:
    // Held by reference, so the registry must outlive the World. It has its own lock, and it is
    // called without the World's mutex when a registration is removed, because that runs plug-in
    // code.
    Registry &registry_;
    // Everything below is guarded by mutex.
    mutable std::mutex mutex;
    // A copy, so later changes to the caller's options do not reach the World.
    StandInHost::Options options;
    // Created in the constructor. The unregister operations read some of these pointers without
    // the lock, so they must not be reassigned afterwards.
    std::shared_ptr<Node> app, form, ribbon, camera, project, core, traffic;
    // In creation order, which decides the winner when a name or caption occurs twice.
    std::vector<std::shared_ptr<TabNode>> tabs;
    // The position in this list is the index by which the plug-in asks for a model, so reordering
    // it would change which model an index means.
    std::vector<std::shared_ptr<ModelNode>> models;
    std::vector<TrafficObject> traffic_objects;
    bool project_open = true;
    // When set, replaces the counted number in every nearby-traffic list made from then on; lists
    // already lent keep theirs.
    std::optional<int32_t> count_override;
    // The mode that new navigation states start with; it does not follow navigation_mode when the
    // plug-in sets another.
    int32_t initial_navigation_mode = 1;
    int32_t navigation_mode = 1;
    int32_t traffic_state = 0;
    // Both are empty until the plug-in sets a camera state. The effective one skips user-mode
    // states, so it can stay empty, or be older than camera_state.
    std::optional<MainCameraState> camera_state, effective_camera;
    // Counts every accepted camera state, including user-mode ones and repeats of the same state.
    int camera_sets = 0;
    double world_time = 0;
    // The handles now lent. Several may point to one node, and each entry is a share in its
    // ownership, so a handle the plug-in does not give back keeps its node alive.
    std::map<RshHandle, std::shared_ptr<Node>> handles;
    // Starts at 1 because 0 means no object, and only goes up.
    RshHandle next_handle = 1;
    // OnCall adds the same line here and to call_records, which also keeps the thread and whether
    // it was one of the host's.
    std::vector<std::string> calls;
    std::vector<HostCallRecord> call_records;
    std::vector<std::string> faults;

    // The caller holds the lock.
    std::shared_ptr<ControlNode> FindButtonByCaption(const std::wstring &caption) const;
    RshHandle Lend(const std::shared_ptr<Node> &node);
    std::shared_ptr<Node> Get(RshHandle handle, std::initializer_list<Kind> kinds);
    // The cast is unchecked, so every kind listed must be one created as T: Panel and Button go
    // with ControlNode, but adding Tab to them would misread the node. A null result of Get stays
    // null.
    template <class T>
    std::shared_ptr<T> GetAs(RshHandle handle, std::initializer_list<Kind> kinds) {
        return std::static_pointer_cast<T>(Get(handle, kinds));
    }
    RshCallbackHandle Register(Event event, RshCallbackRef cb, const std::shared_ptr<Node> &owner);
    // The exception among these helpers: it must be called without the lock, since it runs plug-in
    // code through the registry and locks the mutex itself to record a refusal.
    void Unregister(const char *operation, Event event, RshCallbackHandle handle,
                    const Node *owner);
    // Records, under the lock, what a real host would punish, and says so.
    void Fault(const std::string &what);
};

}  // namespace tavo::rsim_host

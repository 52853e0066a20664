/*
 * Carries out the plug-in's calls on an in-memory tree of nodes that it sees only as numeric
 * handles. An operation takes the mutex, resolves its handles with Get or GetAs, which also check
 * the kind, then reads or changes the node, and lends any resulting object under a new handle.
 * Event registrations go on to the Registry, with the node as owner. Unregistering is the
 * exception to the locking: the Registry runs plug-in code then, so it is called with the mutex
 * released. Refused deletions and unregistrations are kept as faults.
 */
#include "host_world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>

#include "rsh/rsh_text.h"

namespace tavo::rsim_host {

namespace {
// Panels and buttons start with the position and size set in the options, so the plug-in reads
// those values back until it sets its own. The caption starts empty and the control enabled.
std::shared_ptr<ControlNode> new_control(Kind kind, const std::wstring &name,
                                         const StandInHost::Options &o) {
    auto c = std::make_shared<ControlNode>(kind);
    c->name = name;
    c->top = o.control_top;
    c->width = o.control_width;
    c->height = o.control_height;
    return c;
}
}  // namespace

namespace {
// One flag per thread, false until that thread calls MarkHostThread; nothing here clears it again.
// OnCall relies on it to tell the plug-in's own threads from the host's.
thread_local bool host_thread = false;
}  // namespace

void MarkHostThread() { host_thread = true; }
bool OnHostThread() { return host_thread; }

// Does not lock, because its callers already hold the mutex that guards faults and locking it
// twice would deadlock.
void World::Fault(const std::string &what) {
    faults.push_back(what);
    std::fprintf(stderr, "host: %s\n", what.c_str());
}

// These seven nodes exist once and live at least as long as the World. Lending one repeatedly
// gives different handles to the same node.
World::World(const StandInHost::Options &o, Registry &registry) : registry_(registry), options(o) {
    app = std::make_shared<Node>(Kind::App);
    form = std::make_shared<Node>(Kind::Form);
    ribbon = std::make_shared<Node>(Kind::Ribbon);
    camera = std::make_shared<Node>(Kind::Camera);
    project = std::make_shared<Node>(Kind::Project);
    core = std::make_shared<Node>(Kind::Core);
    traffic = std::make_shared<Node>(Kind::Traffic);
}

// Numbers rise from 1 and a returned one is not handed out again, so a stale handle cannot come to
// mean a newer object. If the app is lent twice first, it has handles 1 and 2, and destroying 1
// leaves 2 working. The map entry also keeps the node alive after it is taken out of the ribbon.
RshHandle World::Lend(const std::shared_ptr<Node> &node) {
    if (!node) return 0;
    RshHandle h = next_handle++;
    handles[h] = node;
    return h;
}

// Gives null both for an unknown handle and for a node of a kind not listed, so callers need a
// single test. Handle 0 is never in the map and fails in the same way.
std::shared_ptr<Node> World::Get(RshHandle handle, std::initializer_list<Kind> kinds) {
    auto it = handles.find(handle);
    if (it == handles.end()) return nullptr;
    for (Kind k : kinds)
        if (it->second->kind == k) return it->second;
    return nullptr;
}

// Called with the mutex held. A handle of the wrong kind arrives here as a null owner, which the
// registry turns down with 0, so the register operations need no check of their own.
RshCallbackHandle World::Register(Event event, RshCallbackRef cb,
                                  const std::shared_ptr<Node> &owner) {
    return registry_.Add(event, cb, owner);
}

void World::Unregister(const char *operation, Event event, RshCallbackHandle handle,
                       const Node *owner) {
    // The caller holds no lock here: the registry frees the plug-in's object.
    if (registry_.Remove(event, handle, owner)) return;
    // The lock is taken only for the failure path, to record the fault; the successful path above
    // has already returned without it.
    std::lock_guard<std::mutex> lock(mutex);
    Fault(std::string(operation) + " refused handle " + std::to_string(handle) +
          ": not a registration of this event");
}

// Goes through tabs, groups, panels and buttons in creation order and returns the first match, so
// of two buttons with the same caption the older one in the first tab wins. Buttons deleted from
// their panel are not found, even while a handle to them is still live.
std::shared_ptr<ControlNode> World::FindButtonByCaption(const std::wstring &caption) const {
    for (auto &t : tabs)
        for (auto &g : t->groups)
            for (auto &p : g->panels)
                for (auto &b : p->buttons)
                    if (b->caption == caption) return b;
    return nullptr;
}

// The starting point for the plug-in: the form, the project and the simulation core are all
// reached through a handle to the app.
RshHandle World::GetAPI() {
    std::lock_guard<std::mutex> lock(mutex);
    return Lend(app);
}

// Turns a handle into text without lending or changing anything. An unknown handle 7 reads "#7?",
// and a button reads "button:" with its name, not its caption. It takes the mutex itself, so it
// must not be called with the mutex held.
std::string World::DescribeHandle(RshHandle handle) {
    if (handle == 0) return "null";
    std::lock_guard<std::mutex> lock(mutex);
    auto it = handles.find(handle);
    if (it == handles.end()) return "#" + std::to_string(handle) + "?";
    Node *n = it->second.get();
    // The kind decides the cast, so each case must name the type that nodes of that kind are
    // created as; panels and buttons are both ControlNode.
    switch (n->kind) {
        case Kind::App:
            return "app";
        case Kind::Form:
            return "form";
        case Kind::Ribbon:
            return "ribbon";
        case Kind::Tab:
            return "tab:" + RshNarrow(static_cast<TabNode *>(n)->name);
        case Kind::Group:
            return "group:" + RshNarrow(static_cast<GroupNode *>(n)->name);
        case Kind::Panel:
            return "panel:" + RshNarrow(static_cast<ControlNode *>(n)->name);
        case Kind::Button:
            return "button:" + RshNarrow(static_cast<ControlNode *>(n)->name);
        case Kind::Camera:
            return "camera";
        case Kind::Navigation:
            return "navigation";
        case Kind::Project:
            return "project";
        case Kind::Model:
            return "model:" + RshNarrow(static_cast<ModelNode *>(n)->name);
        case Kind::Core:
            return "core";
        case Kind::Traffic:
            return "traffic";
        case Kind::List:
            return "list";
    }
    return "?";
}

// Builds one line such as "Name(a, b)" and stores it in both lists. A call from a thread not
// marked as the host's is recorded as a fault as well, but is still logged.
void World::OnCall(const char *operation, const std::vector<std::string> &arguments) {
    std::string line = operation;
    line += "(";
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i) line += ", ";
        line += arguments[i];
    }
    line += ")";
    // Read on the calling thread, which is the one being judged.
    bool on_host = OnHostThread();
    std::lock_guard<std::mutex> lock(mutex);
    if (!on_host) Fault(std::string(operation) + " called on a thread of the plug-in's own");
    // The line is copied into the record here and moved into calls afterwards; the other way
    // round, the record would get a moved-from string.
    call_records.push_back(
        HostCallRecord{line, std::hash<std::thread::id>()(std::this_thread::get_id()), on_host});
    calls.push_back(std::move(line));
}

// Drops this one handle only. The node lives on while the world or another handle holds it; a
// navigation state or a list, held by handles alone, goes with its last one. An unknown handle is
// ignored without a fault.
void World::RshProxyBaseDestroy(RshHandle self) {
    std::lock_guard<std::mutex> lock(mutex);
    handles.erase(self);
}

// --- application services and main form

RshHandle World::RshApplicationServicesGetMainForm(RshHandle self) {
    std::lock_guard<std::mutex> lock(mutex);
    return Get(self, {Kind::App}) ? Lend(form) : 0;
}

// With no project open this gives 0, as it does for a wrong handle, so the plug-in cannot tell the
// two apart.
RshHandle World::RshApplicationServicesGetProject(RshHandle self) {
    std::lock_guard<std::mutex> lock(mutex);
    return Get(self, {Kind::App}) && project_open ? Lend(project) : 0;
}

RshHandle World::RshApplicationServicesGetSimulationCore(RshHandle self) {
    std::lock_guard<std::mutex> lock(mutex);
    return Get(self, {Kind::App}) ? Lend(core) : 0;
}

RshCallbackHandle World::RshApplicationServicesRegisterCallbackPluginAbleMenus(RshHandle self,
                                                                               RshCallbackRef cb) {
    std::lock_guard<std::mutex> lock(mutex);
    return Register(Event::AbleMenus, cb, Get(self, {Kind::App}));
}

// The plug-in's own handle is ignored and the app node is used as the owner, so unregistering
// works even after the proxy that registered has been destroyed. The other event unregistrations
// with an unnamed first parameter do the same with their node.
void World::RshApplicationServicesUnregisterCallbackPluginAbleMenus(RshHandle,
                                                                    RshCallbackHandle h) {
    Unregister("RshApplicationServicesUnregisterCallbackPluginAbleMenus", Event::AbleMenus, h,
               app.get());
}

RshHandle World::RshMainFormProxyGetMainRibbonMenu(RshHandle self) {
    std::lock_guard<std::mutex> lock(mutex);
    return Get(self, {Kind::Form}) ? Lend(ribbon) : 0;
}

RshHandle World::RshMainFormProxyGetMainCamera(RshHandle self) {
    std::lock_guard<std::mutex> lock(mutex);
    return Get(self, {Kind::Form}) ? Lend(camera) : 0;
}

// Makes a new state on each call, filled with the initial mode rather than the current one.
// Changing it has no effect on the host until it is passed to RshMainFormProxySetNavigationState.
RshHandle World::RshMainFormProxyGetInitialNavigationState(RshHandle self) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!Get(self, {Kind::Form})) return 0;
    auto state = std::make_shared<NavigationNode>();
    state->mode = initial_navigation_mode;
    return Lend(state);
}

void World::RshMainFormProxySetNavigationState(RshHandle self, RshHandle state) {
    std::lock_guard<std::mutex> lock(mutex);
    auto s = GetAs<NavigationNode>(state, {Kind::Navigation});
    // Only the mode is copied, so a later change to the lent state does not reach the host until
    // it is set again.
    if (Get(self, {Kind::Form}) && s) navigation_mode = s->mode;
}

RshCallbackHandle World::RshMainFormProxyRegisterEventJoystickButtonDown(RshHandle self,
                                                                         RshCallbackRef cb) {
    std::lock_guard<std::mutex> lock(mutex);
    return Register(Event::JoystickButton, cb, Get(self, {Kind::Form}));
}

void World::RshMainFormProxyUnregisterEventJoystickButtonDown(RshHandle, RshCallbackHandle h) {
    Unregister("RshMainFormProxyUnregisterEventJoystickButtonDown", Event::JoystickButton, h,
               form.get());
}

RshCallbackHandle World::RshMainFormProxyRegisterEventJoystickMove(RshHandle self,
                                                                   RshCallbackRef cb) {
    std::lock_guard<std::mutex> lock(mutex);
    return Register(Event::JoystickMove, cb, Get(self, {Kind::Form}));
}

void World::RshMainFormProxyUnregisterEventJoystickMove(RshHandle, RshCallbackHandle h) {
    Unregister("RshMainFormProxyUnregisterEventJoystickMove", Event::JoystickMove, h, form.get());
}

void World::RshNavigationStateTypeSetMode(RshHandle self, int32_t mode) {
    std::lock_guard<std::mutex> lock(mutex);
    if (auto s = GetAs<NavigationNode>(self, {Kind::Navigation})) s->mode = mode;
}

// --- ribbon

RshHandle World::RshMainRibbonProxyGetTabByName(RshHandle self, std::wstring name) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!Get(self, {Kind::Ribbon})) return 0;
    // Compares the name given at creation, not the caption, and returns the first match. The match
    // must be exact, including case.
    for (auto &t : tabs)
        if (t->name == name) return Lend(t);
    return 0;
}

// Does not look for an existing tab of that name: a second one would be added, but lookup by name
// would keep finding the first.
RshHandle World::RshMainRibbonProxyCreateTab(RshHandle self, std::wstring name, uint16_t number) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!Get(self, {Kind::Ribbon})) return 0;
    auto t = std::make_shared<TabNode>();
    t->name = name;
    t->number = number;
    tabs.push_back(t);
    return Lend(t);
}

// Matches by node, not by name, so a tab of the same name is left alone. Unlike the group and
// control deletions below, a wrong handle is ignored without a fault.
void World::RshMainRibbonProxyDeleteTab(RshHandle self, RshHandle tab) {
    std::lock_guard<std::mutex> lock(mutex);
    auto t = Get(tab, {Kind::Tab});
    if (!Get(self, {Kind::Ribbon}) || !t) return;
    tabs.erase(std::remove(tabs.begin(), tabs.end(), t), tabs.end());
}

RshHandle World::RshMainRibbonTabProxyCreateGroup(RshHandle self, std::wstring name,
                                                  uint16_t number) {
    std::lock_guard<std::mutex> lock(mutex);
    auto t = GetAs<TabNode>(self, {Kind::Tab});
    if (!t) return 0;
    auto g = std::make_shared<GroupNode>();
    g->name = name;
    g->number = number;
    t->groups.push_back(g);
    return Lend(g);
}

void World::RshMainRibbonTabProxyDeleteGroup(RshHandle self, RshHandle group) {
    std::lock_guard<std::mutex> lock(mutex);
    auto t = GetAs<TabNode>(self, {Kind::Tab});
    auto g = GetAs<GroupNode>(group, {Kind::Group});
    if (!t) return;
    // The group must belong to this very tab: a live handle to a group of another tab is refused
    // too, and nothing is removed.
    if (!g || std::find(t->groups.begin(), t->groups.end(), g) == t->groups.end()) {
        Fault("RshMainRibbonTabProxyDeleteGroup refused handle " + std::to_string(group) +
              ": not a group of this tab");
        return;
    }
    t->groups.erase(std::remove(t->groups.begin(), t->groups.end(), g), t->groups.end());
}

void World::RshMainRibbonTabProxySetCaption(RshHandle self, std::wstring caption) {
    std::lock_guard<std::mutex> lock(mutex);
    if (auto t = GetAs<TabNode>(self, {Kind::Tab})) t->caption = caption;
}

int32_t World::RshMainRibbonTabProxyGetRibbonGroupsCount(RshHandle self) {
    std::lock_guard<std::mutex> lock(mutex);
    auto t = GetAs<TabNode>(self, {Kind::Tab});
    return t ? int32_t(t->groups.size()) : 0;
}

RshHandle World::RshMainRibbonGroupProxyCreatePanel(RshHandle self, std::wstring name) {
    std::lock_guard<std::mutex> lock(mutex);
    auto g = GetAs<GroupNode>(self, {Kind::Group});
    if (!g) return 0;
    auto p = new_control(Kind::Panel, name, options);
    g->panels.push_back(p);
    return Lend(p);
}

// Takes either a panel or a button lying in one of the group's panels. The membership test comes
// first, so that a control of another group is recorded as a fault and not silently skipped.
void World::RshMainRibbonGroupProxyDeleteControl(RshHandle self, RshHandle control) {
    std::lock_guard<std::mutex> lock(mutex);
    auto g = GetAs<GroupNode>(self, {Kind::Group});
    auto c = GetAs<ControlNode>(control, {Kind::Panel, Kind::Button});
    if (!g) return;
    bool of_group = false;
    for (auto &p : g->panels)
        of_group = of_group || p == c ||
                   std::find(p->buttons.begin(), p->buttons.end(), c) != p->buttons.end();
    if (!c || !of_group) {
        Fault("RshMainRibbonGroupProxyDeleteControl refused handle " + std::to_string(control) +
              ": not a control of this group");
        return;
    }
    // Removing a panel takes its buttons out of the ribbon with it. For a button this line finds
    // nothing and the loop below does the work; for a panel it is the loop that finds nothing.
    g->panels.erase(std::remove(g->panels.begin(), g->panels.end(), c), g->panels.end());
    for (auto &p : g->panels)
        p->buttons.erase(std::remove(p->buttons.begin(), p->buttons.end(), c), p->buttons.end());
}

void World::RshMainRibbonGroupProxySetCaption(RshHandle self, std::wstring caption) {
    std::lock_guard<std::mutex> lock(mutex);
    if (auto g = GetAs<GroupNode>(self, {Kind::Group})) g->caption = caption;
}

RshHandle World::RshMainRibbonPanelProxyCreateButton(RshHandle self, std::wstring name) {
    std::lock_guard<std::mutex> lock(mutex);
    auto p = GetAs<ControlNode>(self, {Kind::Panel});
    if (!p) return 0;
    auto b = new_control(Kind::Button, name, options);
    p->buttons.push_back(b);
    return Lend(b);
}

void World::RshMainRibbonButtonProxySetCaption(RshHandle self, std::wstring caption) {
    std::lock_guard<std::mutex> lock(mutex);
    if (auto b = GetAs<ControlNode>(self, {Kind::Button})) b->caption = caption;
}

// Registers the button itself as the owner, so the click can later be removed only for that same
// button.
RshCallbackHandle World::RshMainRibbonButtonProxySetCallbackOnClick(RshHandle self,
                                                                    RshCallbackRef cb) {
    std::lock_guard<std::mutex> lock(mutex);
    auto b = GetAs<ControlNode>(self, {Kind::Button});
    RshCallbackHandle h = Register(Event::Click, cb, b);
    // A failed registration leaves the previous click in place. After a successful one the button
    // remembers the newest handle, the only one its unset operation accepts.
    if (b && h) b->click = h;
    return h;
}

void World::RshMainRibbonButtonProxyUnsetCallbackOnClick(RshHandle self, RshCallbackHandle h) {
    // Declared outside the locked block so that the button stays alive until Unregister has used
    // its pointer, even if it is deleted from the ribbon meanwhile.
    std::shared_ptr<ControlNode> b;
    {
        std::lock_guard<std::mutex> lock(mutex);
        b = GetAs<ControlNode>(self, {Kind::Button});
        if (!b) return;
        // The test for 0 matters: a button without a click holds 0, so handle 0 would otherwise
        // match and pass as a registration.
        if (b->click != h || h == 0) {
            Fault("RshMainRibbonButtonProxyUnsetCallbackOnClick refused handle " +
                  std::to_string(h) + ": not this button's click");
            return;
        }
        // Cleared while still under the lock, so a second unset with the same handle is refused
        // above. The block then ends, because Unregister needs the mutex free.
        b->click = 0;
    }
    Unregister("RshMainRibbonButtonProxyUnsetCallbackOnClick", Event::Click, h, b.get());
}

// Generates a getter that works for panels and buttons alike and gives 0 for any other handle.
#define CONTROL_GET(field, Name)                                        \
    int32_t World::RshMainRibbonControlProxy##Name(RshHandle self) {    \
        std::lock_guard<std::mutex> lock(mutex);                        \
        auto c = GetAs<ControlNode>(self, {Kind::Panel, Kind::Button}); \
        return c ? c->field : 0;                                        \
    }
// The matching setter: stores the value without a range check and ignores a handle that is no
// control.
#define CONTROL_SET(field, Name, T)                                                       \
    void World::RshMainRibbonControlProxy##Name(RshHandle self, T v) {                    \
        std::lock_guard<std::mutex> lock(mutex);                                          \
        if (auto c = GetAs<ControlNode>(self, {Kind::Panel, Kind::Button})) c->field = v; \
    }
CONTROL_GET(top, GetTop)
CONTROL_GET(width, GetWidth)
CONTROL_GET(height, GetHeight)
CONTROL_SET(top, SetTop, int32_t)
CONTROL_SET(width, SetWidth, int32_t)
CONTROL_SET(height, SetHeight, int32_t)
CONTROL_SET(enabled, SetEnabled, bool)
#undef CONTROL_GET
#undef CONTROL_SET

// --- camera, project, models

void World::RshMainCameraProxySetMainCameraState(RshHandle self, const MainCameraState &state) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!Get(self, {Kind::Camera})) return;
    // Every accepted state is kept and counted, but a user-mode state does not replace the
    // effective camera. After a state of another mode and then a user-mode one, camera_state holds
    // the second and effective_camera still the first.
    camera_state = state;
    ++camera_sets;
    if (state.mode != kCameraModeUser) effective_camera = state;
}

int32_t World::RshProjectProxyGet3DModelInstancesCount(RshHandle self) {
    std::lock_guard<std::mutex> lock(mutex);
    return Get(self, {Kind::Project}) ? int32_t(models.size()) : 0;
}

// The index counts from 0 in the order of models: with three models, 0 to 2 are lent and -1 or 3
// gives 0. Asking twice for the same index gives two handles to one model.
RshHandle World::RshProjectProxyGet3DModelInstance(RshHandle self, int32_t index) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!Get(self, {Kind::Project}) || index < 0 || size_t(index) >= models.size()) return 0;
    return Lend(models[size_t(index)]);
}

std::wstring World::RshObjectInstanceProxyGetName(RshHandle self) {
    std::lock_guard<std::mutex> lock(mutex);
    auto m = GetAs<ModelNode>(self, {Kind::Model});
    return m ? m->name : std::wstring();
}

RshVector3 World::RshModelInstanceProxyGetPosition(RshHandle self) {
    std::lock_guard<std::mutex> lock(mutex);
    auto m = GetAs<ModelNode>(self, {Kind::Model});
    return m ? m->position : RshVector3{0, 0, 0};
}

// Generates the getter and setter for angles stored exactly as given. Yaw is written out below
// because its setter may wrap the value.
#define MODEL_ANGLE(field, Name)                                                  \
    double World::RshModelInstanceProxyGet##Name##Angle(RshHandle self) {         \
        std::lock_guard<std::mutex> lock(mutex);                                  \
        auto m = GetAs<ModelNode>(self, {Kind::Model});                           \
        return m ? m->field : 0.0;                                                \
    }                                                                             \
    void World::RshModelInstanceProxySet##Name##Angle(RshHandle self, double v) { \
        std::lock_guard<std::mutex> lock(mutex);                                  \
        if (auto m = GetAs<ModelNode>(self, {Kind::Model})) m->field = v;         \
    }
MODEL_ANGLE(roll, Roll)
MODEL_ANGLE(pitch, Pitch)
#undef MODEL_ANGLE

double World::RshModelInstanceProxyGetYawAngle(RshHandle self) {
    std::lock_guard<std::mutex> lock(mutex);
    auto m = GetAs<ModelNode>(self, {Kind::Model});
    return m ? m->yaw : 0.0;
}

void World::RshModelInstanceProxySetYawAngle(RshHandle self, double v) {
    const double pi = 3.14159265358979323846;
    std::lock_guard<std::mutex> lock(mutex);
    auto m = GetAs<ModelNode>(self, {Kind::Model});
    if (!m) return;
    // Brings the angle, in radians, into the range from -pi up to but not including pi, apart from
    // rounding. For 1.5 pi the quotient is 1.25, its floor 1, and the result -0.5 pi; pi itself
    // becomes -pi.
    if (options.wrap_yaw) v = v - 2 * pi * std::floor((v + pi) / (2 * pi));
    m->yaw = v;
}

void World::RshModelInstanceProxySetPosition(RshHandle self, RshVector3 p) {
    std::lock_guard<std::mutex> lock(mutex);
    if (auto m = GetAs<ModelNode>(self, {Kind::Model})) m->position = p;
}

// Only the name is kept and the command values are ignored. Active names form a set, so activating
// one twice and deactivating it once leaves it inactive.
void World::RshThreeDModelInstanceProxyActivateCommand(RshHandle self, std::wstring name,
                                                       const RshCommandValues &) {
    std::lock_guard<std::mutex> lock(mutex);
    if (auto m = GetAs<ModelNode>(self, {Kind::Model})) m->active.insert(name);
}

void World::RshThreeDModelInstanceProxyDeactivateCommand(RshHandle self, std::wstring name) {
    std::lock_guard<std::mutex> lock(mutex);
    if (auto m = GetAs<ModelNode>(self, {Kind::Model})) m->active.erase(name);
}

// --- traffic

RshHandle World::RshSimulationCoreProxyGetTrafficSimulation(RshHandle self) {
    std::lock_guard<std::mutex> lock(mutex);
    return Get(self, {Kind::Core}) ? Lend(traffic) : 0;
}

void World::RshTrafficSimulationProxySetTrafficState(RshHandle self, int32_t state) {
    std::lock_guard<std::mutex> lock(mutex);
    if (Get(self, {Kind::Traffic})) traffic_state = state;
}

// Returns a list that holds just a number, fixed at the time of the call: objects that move later
// do not change it.
RshHandle World::RshTrafficSimulationProxyGetTransientObjectsArround(RshHandle self, double radius,
                                                                     RshVector3 p) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!Get(self, {Kind::Traffic})) return 0;
    auto list = std::make_shared<ListNode>();
    for (const TrafficObject &o : traffic_objects) {
        double dx = o.position.x - p.x, dy = o.position.y - p.y, dz = o.position.z - p.z;
        // The boundary counts as inside: an object offset by (3, 4, 0) is at distance 5 and is
        // counted for radius 5, but not for 4.9.
        if (std::sqrt(dx * dx + dy * dy + dz * dz) <= radius) ++list->count;
    }
    // Applied after counting, so it wins whatever the radius and the objects. A wrong handle has
    // already returned 0 above and gets no list.
    if (count_override) list->count = *count_override;
    return Lend(list);
}

RshCallbackHandle World::RshTrafficSimulationProxyRegisterEventTransientWorldMove(
    RshHandle self, RshCallbackRef cb) {
    std::lock_guard<std::mutex> lock(mutex);
    return Register(Event::WorldMove, cb, Get(self, {Kind::Traffic}));
}

void World::RshTrafficSimulationProxyUnregisterEventTransientWorldMove(RshHandle,
                                                                       RshCallbackHandle h) {
    Unregister("RshTrafficSimulationProxyUnregisterEventTransientWorldMove", Event::WorldMove, h,
               traffic.get());
}

// Shares its owner with the world-move event, and only the Event value tells them apart: a handle
// from one is refused, with a fault, by the other's unregister operation.
RshCallbackHandle World::RshTrafficSimulationProxyRegisterEventTransientWorldAfterMove(
    RshHandle self, RshCallbackRef cb) {
    std::lock_guard<std::mutex> lock(mutex);
    return Register(Event::AfterMove, cb, Get(self, {Kind::Traffic}));
}

void World::RshTrafficSimulationProxyUnregisterEventTransientWorldAfterMove(RshHandle,
                                                                            RshCallbackHandle h) {
    Unregister("RshTrafficSimulationProxyUnregisterEventTransientWorldAfterMove", Event::AfterMove,
               h, traffic.get());
}

int32_t World::RshTransientInstanceProxyListGetCount(RshHandle self) {
    std::lock_guard<std::mutex> lock(mutex);
    auto l = GetAs<ListNode>(self, {Kind::List});
    return l ? l->count : 0;
}

}  // namespace tavo::rsim_host

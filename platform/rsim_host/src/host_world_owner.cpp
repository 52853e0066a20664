// The host's own side of the world: the scene it sets up, the world's
// motion, and the views of what the plug-in did to it. Every operation
// takes the world's lock for itself.

#include "host_world.h"
#include "rsh/rsh_text.h"

namespace tavo::rsim_host {

void World::SetProjectOpen(bool open) {
    std::lock_guard<std::mutex> lock(mutex);
    project_open = open;
}

// Returns the new model's index, counted from 0, which SetModelPose and Model take. Models are
// appended, so the indexes handed out earlier do not shift.
int World::AddModel(const std::string &name, RshVector3 position, double roll, double pitch,
                    double yaw) {
    std::lock_guard<std::mutex> lock(mutex);
    auto m = std::make_shared<ModelNode>();
    m->name = RshWiden(name);
    m->position = position;
    m->roll = roll;
    m->pitch = pitch;
    m->yaw = yaw;
    models.push_back(m);
    return int(models.size() - 1);
}

// Position and angles change under one lock, so a reader that takes the lock never sees half a
// pose. An index outside the list changes nothing.
void World::SetModelPose(int model, RshVector3 position, double roll, double pitch, double yaw) {
    std::lock_guard<std::mutex> lock(mutex);
    if (model < 0 || size_t(model) >= models.size()) return;
    auto &m = *models[size_t(model)];
    m.position = position;
    m.roll = roll;
    m.pitch = pitch;
    m.yaw = yaw;
}

// The velocity is per second of world time, since Advance multiplies it by dt. The returned index,
// from 0, is the one SetTrafficObjectPosition takes.
int World::AddTrafficObject(RshVector3 position, RshVector3 velocity) {
    std::lock_guard<std::mutex> lock(mutex);
    traffic_objects.push_back(TrafficObject{position, velocity});
    return int(traffic_objects.size() - 1);
}

// Leaves the velocity alone, so the next Advance carries on from the new place. An index outside
// the list is ignored.
void World::SetTrafficObjectPosition(int object, RshVector3 position) {
    std::lock_guard<std::mutex> lock(mutex);
    if (object >= 0 && size_t(object) < traffic_objects.size())
        traffic_objects[size_t(object)].position = position;
}

// Finds the tab by its name, not its caption, and appends the group to it. tab_caption matters
// only when the tab has to be made; an existing tab keeps its own. The group is not looked up
// first, so the same call made twice gives two groups of one name.
void World::AddForeignGroup(const std::string &tab, const std::string &tab_caption,
                            const std::string &group) {
    std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<TabNode> t;
    for (auto &x : tabs)
        if (x->name == RshWiden(tab)) t = x;
    if (!t) {
        t = std::make_shared<TabNode>();
        t->name = RshWiden(tab);
        t->caption = RshWiden(tab_caption);
        t->number = 20000;
        tabs.push_back(t);
    }
    auto g = std::make_shared<GroupNode>();
    g->name = RshWiden(group);
    g->caption = RshWiden(group);
    t->groups.push_back(g);
}

// An empty optional takes an earlier override away again.
void World::OverrideNearbyCount(std::optional<int32_t> count) {
    std::lock_guard<std::mutex> lock(mutex);
    count_override = count;
}

// One straight step per object: at x 70 with velocity -4, a dt of 0.5 gives 68. Positions and
// world_time change under one lock, so a reader sees both from the same moment.
void World::Advance(double dt) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto &o : traffic_objects) {
        o.position.x += o.velocity.x * dt;
        o.position.y += o.velocity.y * dt;
        o.position.z += o.velocity.z * dt;
    }
    world_time += dt;
}

double World::WorldTime() const {
    std::lock_guard<std::mutex> lock(mutex);
    return world_time;
}

// Hands the callbacks to the caller instead of calling them here under the lock. An unknown or
// disabled button, or one whose click is 0, gives an empty list.
std::vector<RshCallbackRef> World::ClickCallbacks(const std::string &caption) {
    std::shared_ptr<ControlNode> b;
    {
        std::lock_guard<std::mutex> lock(mutex);
        b = FindButtonByCaption(RshWiden(caption));
        if (!b || !b->enabled || b->click == 0) return {};
    }
    // The lock is released by now; the shared pointer b keeps the node, and so the address passed
    // here, alive if the ribbon changes meanwhile.
    return registry_.For(Event::Click, b.get());
}

namespace {
// Copies a control and, by recursion, the buttons in it. It takes no lock itself: Ribbon and
// Button call it with the world's lock held.
ControlView view_of(const ControlNode &c) {
    ControlView v;
    v.kind = c.kind == Kind::Panel ? "panel" : "button";
    v.name = RshNarrow(c.name);
    v.caption = RshNarrow(c.caption);
    v.top = c.top;
    v.width = c.width;
    v.height = c.height;
    v.enabled = c.enabled;
    v.has_click = c.click != 0;
    for (auto &b : c.buttons) v.buttons.push_back(view_of(*b));
    return v;
}
}  // namespace

// The whole copy is built under one lock, so tabs, groups and controls fit together and the caller
// can read them without locking.
std::vector<TabView> World::Ribbon() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<TabView> out;
    for (auto &t : tabs) {
        TabView tv;
        tv.name = RshNarrow(t->name);
        tv.caption = RshNarrow(t->caption);
        tv.number = t->number;
        for (auto &g : t->groups) {
            GroupView gv;
            gv.name = RshNarrow(g->name);
            gv.caption = RshNarrow(g->caption);
            gv.number = g->number;
            for (auto &p : g->panels) gv.panels.push_back(view_of(*p));
            tv.groups.push_back(gv);
        }
        out.push_back(tv);
    }
    return out;
}

// Copies the button without looking at whether it is enabled, unlike ClickCallbacks; an unknown
// caption gives an empty optional.
std::optional<ControlView> World::Button(const std::string &caption) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto b = FindButtonByCaption(RshWiden(caption));
    if (!b) return std::nullopt;
    return view_of(*b);
}

// An index outside the list gives a default ModelView, not an error.
ModelView World::Model(int model) const {
    std::lock_guard<std::mutex> lock(mutex);
    ModelView v;
    if (model < 0 || size_t(model) >= models.size()) return v;
    auto &m = *models[size_t(model)];
    v.name = RshNarrow(m.name);
    v.position = m.position;
    v.roll = m.roll;
    v.pitch = m.pitch;
    v.yaw = m.yaw;
    for (auto &c : m.active) v.active_commands.insert(RshNarrow(c));
    return v;
}

// Reads one value of the world under its lock.
#define WORLD_READ(type, name, expression)       \
    type World::name() const {                   \
        std::lock_guard<std::mutex> lock(mutex); \
        return expression;                       \
    }
// Each method returns by value, and the copy is made before the lock guard is destroyed. Two reads
// in a row take the lock twice, so the world may change between them.
WORLD_READ(int, ModelCount, int(models.size()))
WORLD_READ(std::optional<MainCameraState>, CameraState, camera_state)
WORLD_READ(int, CameraStateCount, camera_sets)
WORLD_READ(std::optional<MainCameraState>, EffectiveCamera, effective_camera)
WORLD_READ(int32_t, NavigationMode, navigation_mode)
WORLD_READ(int32_t, TrafficState, traffic_state)
WORLD_READ(std::vector<std::string>, Calls, calls)
WORLD_READ(std::vector<HostCallRecord>, CallRecords, call_records)
WORLD_READ(std::vector<std::string>, Faults, faults)
WORLD_READ(size_t, LiveHandles, handles.size())
#undef WORLD_READ

void World::ClearCalls() {
    // Both lists are emptied under one lock, so Calls and CallRecords start again together.
    std::lock_guard<std::mutex> lock(mutex);
    calls.clear();
    call_records.clear();
}

}  // namespace tavo::rsim_host

// The stand-in host: its pieces put together behind StandInHost, the OS
// link through which they see the plug-in, and the delivery of events.

#include "rsim_host/host.h"

#include <cstdint>

#include "host_processes.h"
#include "host_screen.h"
#include "host_system.h"
#include "host_world.h"
#include "plugin_library.h"
#include "rsh/rsh_text.h"
#include "rsim_host/desktop.h"

namespace tavo::rsim_host {

// The host's pieces: the plug-in's registrations, the world the plug-in
// works on, the plug-in library with its callbacks, the desktop, what the plug-in shows and the
// processes it starts. The OS link reports to the last two.
struct StandInHost::Impl {
    explicit Impl(const Options &o)
        : world(o, registry), screen(o), processes(o, [this] { screen.Changed(); }) {}

    Registry registry;
    World world;
    PluginLibrary library;
    Desktop desktop;
    Screen screen;
    ProcessTable processes;
    TavoOsLink link{};

    static Impl &of(void *ctx) { return *static_cast<Impl *>(ctx); }

    void fire_void(const std::vector<RshCallbackRef> &refs) {
        const RshPluginCallbacks &callbacks = library.Callbacks();
        if (callbacks.DoCb_Void)
            for (auto &r : refs) callbacks.DoCb_Void(r.id);
    }
};

StandInHost::StandInHost() : StandInHost(Options()) {}

StandInHost::StandInHost(const Options &options) : impl_(std::make_unique<Impl>(options)) {
    MarkHostThread();
    Impl &h = *impl_;
    h.desktop.SetManualTimers(options.manual_timers);
    TavoOsLink &l = h.link;
    l.ctx = &h;
    l.message_box = [](void *c, const wchar_t *caption, const wchar_t *text) {
        return Impl::of(c).screen.ShowMessageBox(caption, text);
    };
    l.sleep_ms = [](void *c, uint32_t ms) { Impl::of(c).screen.Sleep(ms); };
    l.timer_period_ms = [](void *c, uint32_t ms) { return Impl::of(c).screen.TimerPeriod(ms); };
    l.window_created = [](void *c, void *window, const wchar_t *title, int32_t w, int32_t hgt) {
        Impl::of(c).screen.WindowCreated(window, title, w, hgt);
    };
    l.window_destroyed = [](void *c, void *window) { Impl::of(c).screen.WindowDestroyed(window); };
    l.text_drawn = [](void *c, void *window, int32_t x, int32_t y, const wchar_t *text,
                      int32_t length) { Impl::of(c).screen.TextDrawn(window, x, y, text, length); };
    l.refuse_process = [](void *c, const wchar_t *command_line) {
        return Impl::of(c).processes.Refuse(command_line) ? 1 : 0;
    };
    l.process_created = [](void *c, const wchar_t *command_line, const wchar_t *program,
                           const wchar_t *started, const char *environment, size_t size,
                           uint32_t id) {
        Impl::of(c).processes.Created(command_line, program, started, environment, size, id);
    };
    l.process_terminated = [](void *c, uint32_t id) { Impl::of(c).processes.Terminated(id); };
    l.process_closed = [](void *c, uint32_t id) { Impl::of(c).processes.Closed(id); };
    l.thread_started = [](void *c) { Impl::of(c).screen.ThreadStarted(); };
    l.thread_ended = [](void *c) { Impl::of(c).screen.ThreadEnded(); };
    l.desktop = options.lend_desktop ? system::DesktopToLend(h.desktop) : nullptr;
    RshSetActiveHost(&h.world);
}

StandInHost::~StandInHost() {
    MarkHostThread();
    if (impl_->library.Loaded()) {
        if (impl_->library.Started()) Stop();
        Unload();
    }
    if (RshActiveHost() == &impl_->world) RshSetActiveHost(nullptr);
}

// --- the world

void StandInHost::SetProjectOpen(bool open) { impl_->world.SetProjectOpen(open); }

int StandInHost::AddModel(const std::string &name, RshVector3 position, double roll, double pitch,
                          double yaw) {
    return impl_->world.AddModel(name, position, roll, pitch, yaw);
}

void StandInHost::SetModelPose(int model, RshVector3 position, double roll, double pitch,
                               double yaw) {
    impl_->world.SetModelPose(model, position, roll, pitch, yaw);
}

int StandInHost::AddTrafficObject(RshVector3 position, RshVector3 velocity) {
    return impl_->world.AddTrafficObject(position, velocity);
}

void StandInHost::SetTrafficObjectPosition(int object, RshVector3 position) {
    impl_->world.SetTrafficObjectPosition(object, position);
}

void StandInHost::AddForeignGroup(const std::string &tab, const std::string &tab_caption,
                                  const std::string &group) {
    impl_->world.AddForeignGroup(tab, tab_caption, group);
}

void StandInHost::OverrideNearbyCount(std::optional<int32_t> count) {
    impl_->world.OverrideNearbyCount(count);
}

void StandInHost::SetSleepHook(std::function<void(uint32_t)> hook) {
    impl_->screen.SetSleepHook(std::move(hook));
}

// --- the plug-in's life

bool StandInHost::Load(const std::string &library_path) {
    MarkHostThread();
    return impl_->library.Load(library_path, impl_->registry, &impl_->link);
}

const std::string &StandInHost::LastError() const { return impl_->library.LastError(); }

bool StandInHost::Loaded() const { return impl_->library.Loaded(); }

void StandInHost::Start() {
    MarkHostThread();
    impl_->library.Start();
}

void StandInHost::Stop() {
    MarkHostThread();
    impl_->library.Stop();
}

void StandInHost::Unload() {
    MarkHostThread();
    impl_->library.Unload(impl_->registry);
}

// --- events

bool StandInHost::Click(const std::string &caption) {
    MarkHostThread();
    Impl &h = *impl_;
    auto refs = h.world.ClickCallbacks(caption);
    if (refs.empty()) return false;
    h.fire_void(refs);
    return true;
}

void StandInHost::SetMenusEnabled(bool enabled) {
    MarkHostThread();
    Impl &h = *impl_;
    if (!h.library.Callbacks().DoCb_Bool) return;
    for (auto &r : h.registry.For(Event::AbleMenus))
        h.library.Callbacks().DoCb_Bool(r.id, enabled ? 1 : 0);
}

void StandInHost::JoystickButtonDown(int button) {
    MarkHostThread();
    Impl &h = *impl_;
    if (!h.library.Callbacks().DoCb_Int) return;
    for (auto &r : h.registry.For(Event::JoystickButton))
        h.library.Callbacks().DoCb_Int(r.id, button);
}

void StandInHost::JoystickMove(const std::array<int, 8> &a) {
    MarkHostThread();
    Impl &h = *impl_;
    if (!h.library.Callbacks().DoCb_JoystickMove) return;
    for (auto &r : h.registry.For(Event::JoystickMove))
        h.library.Callbacks().DoCb_JoystickMove(r.id, a[0], a[1], a[2], a[3], a[4], a[5], a[6],
                                                a[7]);
}

void StandInHost::WorldStep(double dt) {
    MarkHostThread();
    Impl &h = *impl_;
    h.world.Advance(dt);
    if (!h.library.Callbacks().DoCb_Double) return;
    for (auto &r : h.registry.For(Event::WorldMove)) h.library.Callbacks().DoCb_Double(r.id, dt);
    for (auto &r : h.registry.For(Event::AfterMove)) h.library.Callbacks().DoCb_Double(r.id, dt);
}

double StandInHost::WorldTime() const { return impl_->world.WorldTime(); }

// --- desktop

void StandInHost::TickTimers() { impl_->desktop.TickTimers(); }

bool StandInHost::CloseWindowAsUser(uint64_t handle) {
    return system::PostCloseRequest(impl_->desktop, reinterpret_cast<void *>(uintptr_t(handle)));
}

bool StandInHost::WaitFor(const std::function<bool()> &pred, int timeout_ms) {
    return impl_->screen.WaitFor(pred, timeout_ms);
}

bool StandInHost::CloseMessageBox() { return impl_->screen.CloseMessageBox(); }

Desktop &StandInHost::StandInDesktop() { return impl_->desktop; }

// --- what happened

std::vector<TabView> StandInHost::Ribbon() const { return impl_->world.Ribbon(); }

std::optional<ControlView> StandInHost::Button(const std::string &caption) const {
    return impl_->world.Button(caption);
}

ModelView StandInHost::Model(int model) const { return impl_->world.Model(model); }

int StandInHost::ModelCount() const { return impl_->world.ModelCount(); }

std::optional<MainCameraState> StandInHost::CameraState() const {
    return impl_->world.CameraState();
}

int StandInHost::CameraStateCount() const { return impl_->world.CameraStateCount(); }

std::optional<MainCameraState> StandInHost::EffectiveCamera() const {
    return impl_->world.EffectiveCamera();
}

int32_t StandInHost::NavigationMode() const { return impl_->world.NavigationMode(); }

int32_t StandInHost::TrafficState() const { return impl_->world.TrafficState(); }

std::vector<std::string> StandInHost::Calls() const { return impl_->world.Calls(); }

void StandInHost::ClearCalls() { impl_->world.ClearCalls(); }

std::vector<HostCallRecord> StandInHost::CallRecords() const { return impl_->world.CallRecords(); }

std::vector<std::string> StandInHost::Faults() const { return impl_->world.Faults(); }

std::vector<MessageBoxRecord> StandInHost::MessageBoxes() const {
    return impl_->screen.MessageBoxes();
}

uint64_t StandInHost::RequestedSleepMs() const { return impl_->screen.RequestedSleepMs(); }

std::vector<WindowView> StandInHost::Windows() const { return impl_->screen.Windows(); }

std::vector<ProcessView> StandInHost::Processes() const { return impl_->processes.Processes(); }

std::vector<std::string> StandInHost::RefusedProcesses() const {
    return impl_->processes.Refused();
}

std::vector<uint32_t> StandInHost::Terminations() const { return impl_->processes.Terminations(); }

int StandInHost::LivePluginThreads() const { return impl_->screen.LivePluginThreads(); }

size_t StandInHost::Registrations() const { return impl_->registry.Count(); }

size_t StandInHost::DeletedObjects() const { return impl_->registry.DeletedObjects(); }

size_t StandInHost::LiveHandles() const { return impl_->world.LiveHandles(); }

}  // namespace tavo::rsim_host

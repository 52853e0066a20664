// The stand-in host: the plug-in library's life, event delivery, and the OS
// link through which the host sees the plug-in's message boxes, sleeps and
// windows.

#include "rsim_host/host.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>

#include "host_system.h"
#include "host_world.h"
#include "rsh/rsh_text.h"
#include "rsim_host/desktop.h"
#include "tavo_platform/os_library.h"

namespace tavo::rsim_host {

struct StandInHost::Impl {
    explicit Impl(const Options &o) : options(o), world(o) {}

    Options options;
    World world;
    Desktop desktop;

    // What the plug-in showed; guarded by screen_mutex.
    mutable std::mutex screen_mutex;
    std::condition_variable screen_changed;
    std::vector<MessageBoxRecord> boxes;
    std::vector<WindowView> windows;
    uint64_t sleep_ms = 0;
    std::vector<ProcessView> processes;
    std::vector<std::string> refused;
    std::vector<uint32_t> terminations;
    int live_threads = 0;

    TavoOsLink link{};

    tavo::platform::OsLibrary *library = nullptr;
    std::string error;
    bool started = false;
    void (*start_program)() = nullptr;
    void (*stop_program)() = nullptr;
    void (*init_api)() = nullptr;
    void (*finalize_api)() = nullptr;
    void (*delete_object)(RshCallbackId) = nullptr;
    void (*register_get_api)(RshGetApiFunction) = nullptr;
    TavoRshLinkOsFn link_os = nullptr;
    RshPluginCallbacks callbacks;

    RshAnyFunction symbol(const char *name) {
        return reinterpret_cast<RshAnyFunction>(tavo::platform::os_library_symbol(library, name));
    }

    void screen(const std::function<void()> &change) {
        {
            std::lock_guard<std::mutex> lock(screen_mutex);
            change();
        }
        screen_changed.notify_all();
    }

    WindowView *last_window(void *handle) {
        for (auto it = windows.rbegin(); it != windows.rend(); ++it)
            if (it->handle == uint64_t(reinterpret_cast<uintptr_t>(handle)) && it->alive)
                return &*it;
        return nullptr;
    }

    static Impl &of(void *ctx) { return *static_cast<Impl *>(ctx); }

    static int on_message_box(void *ctx, const wchar_t *caption, const wchar_t *text) {
        Impl &h = of(ctx);
        MessageBoxRecord r;
        r.has_caption = caption != nullptr;
        r.caption = caption ? RshNarrow(caption) : std::string();
        r.text = RshNarrow(text ? text : L"");
        if (h.options.echo_message_boxes)
            std::printf("message box [%s]: %s\n", r.has_caption ? r.caption.c_str() : "no caption",
                        r.text.c_str());
        if (!h.options.blocking_message_boxes) {
            h.screen([&] { h.boxes.push_back(r); });
            return h.options.system_message_boxes ? 0 : 1;
        }
        size_t index = 0;
        h.screen([&] {
            r.open = true;
            index = h.boxes.size();
            h.boxes.push_back(r);
        });
        std::unique_lock<std::mutex> lock(h.screen_mutex);
        h.screen_changed.wait(lock, [&] { return !h.boxes[index].open; });
        return 1;
    }

    static void on_sleep(void *ctx, uint32_t ms) {
        Impl &h = of(ctx);
        std::function<void(uint32_t)> hook;
        h.screen([&] {
            h.sleep_ms += ms;
            hook = h.options.sleep_hook;
        });
        if (hook)
            hook(ms);
        else if (h.options.sleep_divisor)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms / h.options.sleep_divisor));
    }

    static uint32_t on_timer_period(void *ctx, uint32_t ms) {
        Impl &h = of(ctx);
        uint32_t d = h.options.timer_divisor ? h.options.timer_divisor : 1;
        return ms / d ? ms / d : 1;
    }

    static void on_window_created(void *ctx, void *window, const wchar_t *title, int32_t w,
                                  int32_t hgt) {
        Impl &h = of(ctx);
        h.screen([&] {
            WindowView v;
            v.handle = uint64_t(reinterpret_cast<uintptr_t>(window));
            v.title = RshNarrow(title ? title : L"");
            v.width = w;
            v.height = hgt;
            v.alive = true;
            h.windows.push_back(v);
        });
    }

    static void on_window_destroyed(void *ctx, void *window) {
        Impl &h = of(ctx);
        h.screen([&] {
            if (WindowView *v = h.last_window(window)) v->alive = false;
        });
    }

    static void on_text_drawn(void *ctx, void *window, int32_t x, int32_t y, const wchar_t *text,
                              int32_t length) {
        Impl &h = of(ctx);
        std::wstring t(text ? text : L"", text && length > 0 ? size_t(length) : 0);
        h.screen([&] {
            if (WindowView *v = h.last_window(window)) {
                v->text = RshNarrow(t);
                v->text_x = x;
                v->text_y = y;
                ++v->paints;
            }
        });
    }

    ProcessView *process_of(uint32_t id) {
        for (auto it = processes.rbegin(); it != processes.rend(); ++it)
            if (it->process_id == id && !it->closed) return &*it;
        return nullptr;
    }

    static int on_refuse_process(void *ctx, const wchar_t *command_line) {
        Impl &h = of(ctx);
        std::string line = RshNarrow(command_line ? command_line : L"");
        if (!h.options.refuse_process || !h.options.refuse_process(line)) return 0;
        if (h.options.echo_processes) {
            std::printf("process refused: %s\n", line.c_str());
            std::fflush(stdout);
        }
        h.screen([&] { h.refused.push_back(line); });
        return 1;
    }

    static void on_process_created(void *ctx, const wchar_t *command_line, const wchar_t *program,
                                   const wchar_t *started, const char *environment, size_t size,
                                   uint32_t id) {
        Impl &h = of(ctx);
        ProcessView v;
        v.command_line = RshNarrow(command_line ? command_line : L"");
        v.program = program ? RshNarrow(program) : std::string();
        v.started = RshNarrow(started ? started : L"");
        v.has_environment = environment != nullptr;
        v.environment_size = environment ? size : 0;
        for (size_t i = 0; environment && i < size && environment[i] != '\0';) {
            size_t end = i;
            while (end < size && environment[end] != '\0') ++end;
            v.environment.emplace_back(environment + i, end - i);
            i = end + 1;
        }
        v.process_id = id;
        if (h.options.echo_processes) {
            std::string env;
            for (auto &e : v.environment) env += (env.empty() ? "" : "; ") + e;
            std::printf("process %u started: %s%s%s\n", unsigned(id), v.started.c_str(),
                        v.has_environment ? " | environment: " : "", env.c_str());
            std::fflush(stdout);
        }
        h.screen([&] { h.processes.push_back(v); });
    }

    static void on_process_terminated(void *ctx, uint32_t id) {
        Impl &h = of(ctx);
        if (h.options.echo_processes) {
            std::printf("process %u terminated\n", unsigned(id));
            std::fflush(stdout);
        }
        h.screen([&] {
            h.terminations.push_back(id);
            if (ProcessView *v = h.process_of(id)) v->terminated = true;
        });
    }

    static void on_process_closed(void *ctx, uint32_t id) {
        Impl &h = of(ctx);
        h.screen([&] {
            if (ProcessView *v = h.process_of(id)) v->closed = true;
        });
    }

    static void on_thread_started(void *ctx) {
        Impl &h = of(ctx);
        h.screen([&] { ++h.live_threads; });
    }

    static void on_thread_ended(void *ctx) {
        Impl &h = of(ctx);
        h.screen([&] { --h.live_threads; });
    }

    void fire_void(const std::vector<RshCallbackRef> &refs) {
        if (callbacks.DoCb_Void)
            for (auto &r : refs) callbacks.DoCb_Void(r.id);
    }
};

StandInHost::StandInHost() : StandInHost(Options()) {}

StandInHost::StandInHost(const Options &options) : impl_(std::make_unique<Impl>(options)) {
    MarkHostThread();
    Impl &h = *impl_;
    h.desktop.SetManualTimers(options.manual_timers);
    h.link.ctx = &h;
    h.link.message_box = &Impl::on_message_box;
    h.link.sleep_ms = &Impl::on_sleep;
    h.link.timer_period_ms = &Impl::on_timer_period;
    h.link.window_created = &Impl::on_window_created;
    h.link.window_destroyed = &Impl::on_window_destroyed;
    h.link.text_drawn = &Impl::on_text_drawn;
    h.link.refuse_process = &Impl::on_refuse_process;
    h.link.process_created = &Impl::on_process_created;
    h.link.process_terminated = &Impl::on_process_terminated;
    h.link.process_closed = &Impl::on_process_closed;
    h.link.thread_started = &Impl::on_thread_started;
    h.link.thread_ended = &Impl::on_thread_ended;
    h.link.desktop = options.lend_desktop ? system::DesktopToLend(h.desktop) : nullptr;
    RshSetActiveHost(&h.world);
}

StandInHost::~StandInHost() {
    MarkHostThread();
    if (impl_->library) {
        if (impl_->started) Stop();
        Unload();
    }
    if (RshActiveHost() == &impl_->world) RshSetActiveHost(nullptr);
}

// --- the world

void StandInHost::SetProjectOpen(bool open) {
    std::lock_guard<std::mutex> lock(impl_->world.mutex);
    impl_->world.project_open = open;
}

int StandInHost::AddModel(const std::string &name, RshVector3 position, double roll, double pitch,
                          double yaw) {
    World &w = impl_->world;
    std::lock_guard<std::mutex> lock(w.mutex);
    auto m = std::make_shared<ModelNode>();
    m->name = RshWiden(name);
    m->position = position;
    m->roll = roll;
    m->pitch = pitch;
    m->yaw = yaw;
    w.models.push_back(m);
    return int(w.models.size() - 1);
}

void StandInHost::SetModelPose(int model, RshVector3 position, double roll, double pitch,
                               double yaw) {
    World &w = impl_->world;
    std::lock_guard<std::mutex> lock(w.mutex);
    if (model < 0 || size_t(model) >= w.models.size()) return;
    auto &m = *w.models[size_t(model)];
    m.position = position;
    m.roll = roll;
    m.pitch = pitch;
    m.yaw = yaw;
}

int StandInHost::AddTrafficObject(RshVector3 position, RshVector3 velocity) {
    World &w = impl_->world;
    std::lock_guard<std::mutex> lock(w.mutex);
    w.traffic_objects.push_back(TrafficObject{position, velocity});
    return int(w.traffic_objects.size() - 1);
}

void StandInHost::SetTrafficObjectPosition(int object, RshVector3 position) {
    World &w = impl_->world;
    std::lock_guard<std::mutex> lock(w.mutex);
    if (object >= 0 && size_t(object) < w.traffic_objects.size())
        w.traffic_objects[size_t(object)].position = position;
}

void StandInHost::AddForeignGroup(const std::string &tab, const std::string &tab_caption,
                                  const std::string &group) {
    World &w = impl_->world;
    std::lock_guard<std::mutex> lock(w.mutex);
    std::shared_ptr<TabNode> t;
    for (auto &x : w.tabs)
        if (x->name == RshWiden(tab)) t = x;
    if (!t) {
        t = std::make_shared<TabNode>();
        t->name = RshWiden(tab);
        t->caption = RshWiden(tab_caption);
        t->number = 20000;
        w.tabs.push_back(t);
    }
    auto g = std::make_shared<GroupNode>();
    g->name = RshWiden(group);
    g->caption = RshWiden(group);
    t->groups.push_back(g);
}

void StandInHost::OverrideNearbyCount(std::optional<int32_t> count) {
    std::lock_guard<std::mutex> lock(impl_->world.mutex);
    impl_->world.count_override = count;
}

void StandInHost::SetSleepHook(std::function<void(uint32_t)> hook) {
    std::lock_guard<std::mutex> lock(impl_->screen_mutex);
    impl_->options.sleep_hook = std::move(hook);
}

// --- the plug-in's life

bool StandInHost::Load(const std::string &library_path) {
    MarkHostThread();
    Impl &h = *impl_;
    if (h.library) {
        h.error = "a plug-in is loaded already";
        return false;
    }
    h.error.clear();
    h.library = tavo::platform::os_library_open(library_path, h.error);
    if (!h.library) {
        h.error = "cannot load " + library_path + ": " + h.error;
        return false;
    }
    h.start_program = reinterpret_cast<void (*)()>(h.symbol("StartProgram"));
    h.stop_program = reinterpret_cast<void (*)()>(h.symbol("StopProgram"));
    h.init_api = reinterpret_cast<void (*)()>(h.symbol("InitAPI"));
    h.finalize_api = reinterpret_cast<void (*)()>(h.symbol("FinalizeAPI"));
    h.delete_object = reinterpret_cast<void (*)(RshCallbackId)>(h.symbol("CPPAPIDeleteObject"));
    h.register_get_api =
        reinterpret_cast<void (*)(RshGetApiFunction)>(h.symbol("Register_Callback_GetAPI"));
    h.link_os = reinterpret_cast<TavoRshLinkOsFn>(h.symbol("TavoRshLinkOs"));
    h.callbacks.resolve([&](const char *name) { return h.symbol(name); });
    const char *missing = !h.start_program      ? "StartProgram"
                          : !h.stop_program     ? "StopProgram"
                          : !h.init_api         ? "InitAPI"
                          : !h.finalize_api     ? "FinalizeAPI"
                          : !h.register_get_api ? "Register_Callback_GetAPI"
                                                : nullptr;
    if (missing) {
        h.error = library_path + " is not a road-simulator plug-in: it has no export " + missing;
        tavo::platform::os_library_close(h.library);
        h.library = nullptr;
        return false;
    }
    h.world.SetDeleteObject(h.delete_object);
    if (h.link_os) h.link_os(&h.link);
    return true;
}

const std::string &StandInHost::LastError() const { return impl_->error; }

bool StandInHost::Loaded() const { return impl_->library != nullptr; }

void StandInHost::Start() {
    MarkHostThread();
    Impl &h = *impl_;
    if (!h.library || h.started) return;
    h.register_get_api(RshHostGetApi());
    for (const RshHostEntry &e : RshHostEntries())
        if (RshAnyFunction f = h.symbol(e.export_name)) e.hand_over(f);
    h.init_api();
    h.started = true;
    h.start_program();
}

void StandInHost::Stop() {
    MarkHostThread();
    Impl &h = *impl_;
    if (!h.library || !h.started) return;
    h.stop_program();
    h.finalize_api();
    h.started = false;
}

void StandInHost::Unload() {
    MarkHostThread();
    Impl &h = *impl_;
    if (!h.library) return;
    // A host drops the function objects it still holds before the library goes.
    h.world.DropAllRegistrations();
    tavo::platform::os_library_close(h.library);
    h.library = nullptr;
    h.world.SetDeleteObject(nullptr);
    h.callbacks = RshPluginCallbacks{};
}

// --- events

bool StandInHost::Click(const std::string &caption) {
    MarkHostThread();
    Impl &h = *impl_;
    auto b = h.world.FindButtonByCaption(RshWiden(caption));
    if (!b) return false;
    {
        std::lock_guard<std::mutex> lock(h.world.mutex);
        if (!b->enabled || b->click == 0) return false;
    }
    auto refs = h.world.CallbacksFor(Event::Click, b.get());
    if (refs.empty()) return false;
    h.fire_void(refs);
    return true;
}

void StandInHost::SetMenusEnabled(bool enabled) {
    MarkHostThread();
    Impl &h = *impl_;
    if (!h.callbacks.DoCb_Bool) return;
    for (auto &r : h.world.CallbacksFor(Event::AbleMenus))
        h.callbacks.DoCb_Bool(r.id, enabled ? 1 : 0);
}

void StandInHost::JoystickButtonDown(int button) {
    MarkHostThread();
    Impl &h = *impl_;
    if (!h.callbacks.DoCb_Int) return;
    for (auto &r : h.world.CallbacksFor(Event::JoystickButton)) h.callbacks.DoCb_Int(r.id, button);
}

void StandInHost::JoystickMove(const std::array<int, 8> &a) {
    MarkHostThread();
    Impl &h = *impl_;
    if (!h.callbacks.DoCb_JoystickMove) return;
    for (auto &r : h.world.CallbacksFor(Event::JoystickMove))
        h.callbacks.DoCb_JoystickMove(r.id, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
}

void StandInHost::WorldStep(double dt) {
    MarkHostThread();
    Impl &h = *impl_;
    {
        std::lock_guard<std::mutex> lock(h.world.mutex);
        for (auto &o : h.world.traffic_objects) {
            o.position.x += o.velocity.x * dt;
            o.position.y += o.velocity.y * dt;
            o.position.z += o.velocity.z * dt;
        }
        h.world.world_time += dt;
    }
    if (!h.callbacks.DoCb_Double) return;
    for (auto &r : h.world.CallbacksFor(Event::WorldMove)) h.callbacks.DoCb_Double(r.id, dt);
    for (auto &r : h.world.CallbacksFor(Event::AfterMove)) h.callbacks.DoCb_Double(r.id, dt);
}

double StandInHost::WorldTime() const {
    std::lock_guard<std::mutex> lock(impl_->world.mutex);
    return impl_->world.world_time;
}

// --- desktop

void StandInHost::TickTimers() { impl_->desktop.TickTimers(); }

bool StandInHost::CloseWindowAsUser(uint64_t handle) {
    return system::PostCloseRequest(impl_->desktop, reinterpret_cast<void *>(uintptr_t(handle)));
}

bool StandInHost::WaitFor(const std::function<bool()> &pred, int timeout_ms) {
    Impl &h = *impl_;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::unique_lock<std::mutex> lock(h.screen_mutex);
        h.screen_changed.wait_for(lock, std::chrono::milliseconds(5));
    }
}

bool StandInHost::CloseMessageBox() {
    Impl &h = *impl_;
    bool closed = false;
    h.screen([&] {
        for (auto &b : h.boxes)
            if (b.open) {
                b.open = false;
                closed = true;
                break;
            }
    });
    return closed;
}

Desktop &StandInHost::StandInDesktop() { return impl_->desktop; }

// --- what happened

namespace {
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

std::vector<TabView> StandInHost::Ribbon() const {
    World &w = impl_->world;
    std::lock_guard<std::mutex> lock(w.mutex);
    std::vector<TabView> out;
    for (auto &t : w.tabs) {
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

std::optional<ControlView> StandInHost::Button(const std::string &caption) const {
    auto b = impl_->world.FindButtonByCaption(RshWiden(caption));
    if (!b) return std::nullopt;
    std::lock_guard<std::mutex> lock(impl_->world.mutex);
    return view_of(*b);
}

ModelView StandInHost::Model(int model) const {
    World &w = impl_->world;
    std::lock_guard<std::mutex> lock(w.mutex);
    ModelView v;
    if (model < 0 || size_t(model) >= w.models.size()) return v;
    auto &m = *w.models[size_t(model)];
    v.name = RshNarrow(m.name);
    v.position = m.position;
    v.roll = m.roll;
    v.pitch = m.pitch;
    v.yaw = m.yaw;
    for (auto &c : m.active) v.active_commands.insert(RshNarrow(c));
    return v;
}

int StandInHost::ModelCount() const {
    std::lock_guard<std::mutex> lock(impl_->world.mutex);
    return int(impl_->world.models.size());
}

std::optional<MainCameraState> StandInHost::CameraState() const {
    std::lock_guard<std::mutex> lock(impl_->world.mutex);
    return impl_->world.camera_state;
}

int StandInHost::CameraStateCount() const {
    std::lock_guard<std::mutex> lock(impl_->world.mutex);
    return impl_->world.camera_sets;
}

std::optional<MainCameraState> StandInHost::EffectiveCamera() const {
    std::lock_guard<std::mutex> lock(impl_->world.mutex);
    return impl_->world.effective_camera;
}

int32_t StandInHost::NavigationMode() const {
    std::lock_guard<std::mutex> lock(impl_->world.mutex);
    return impl_->world.navigation_mode;
}

int32_t StandInHost::TrafficState() const {
    std::lock_guard<std::mutex> lock(impl_->world.mutex);
    return impl_->world.traffic_state;
}

std::vector<std::string> StandInHost::Calls() const {
    std::lock_guard<std::mutex> lock(impl_->world.mutex);
    return impl_->world.calls;
}

void StandInHost::ClearCalls() {
    std::lock_guard<std::mutex> lock(impl_->world.mutex);
    impl_->world.calls.clear();
    impl_->world.call_records.clear();
}

std::vector<HostCallRecord> StandInHost::CallRecords() const {
    std::lock_guard<std::mutex> lock(impl_->world.mutex);
    return impl_->world.call_records;
}

std::vector<std::string> StandInHost::Faults() const {
    std::lock_guard<std::mutex> lock(impl_->world.mutex);
    return impl_->world.faults;
}

std::vector<MessageBoxRecord> StandInHost::MessageBoxes() const {
    std::lock_guard<std::mutex> lock(impl_->screen_mutex);
    return impl_->boxes;
}

uint64_t StandInHost::RequestedSleepMs() const {
    std::lock_guard<std::mutex> lock(impl_->screen_mutex);
    return impl_->sleep_ms;
}

std::vector<WindowView> StandInHost::Windows() const {
    std::lock_guard<std::mutex> lock(impl_->screen_mutex);
    return impl_->windows;
}

std::vector<ProcessView> StandInHost::Processes() const {
    std::lock_guard<std::mutex> lock(impl_->screen_mutex);
    return impl_->processes;
}

std::vector<std::string> StandInHost::RefusedProcesses() const {
    std::lock_guard<std::mutex> lock(impl_->screen_mutex);
    return impl_->refused;
}

std::vector<uint32_t> StandInHost::Terminations() const {
    std::lock_guard<std::mutex> lock(impl_->screen_mutex);
    return impl_->terminations;
}

int StandInHost::LivePluginThreads() const {
    std::lock_guard<std::mutex> lock(impl_->screen_mutex);
    return impl_->live_threads;
}

size_t StandInHost::Registrations() const {
    std::lock_guard<std::mutex> lock(impl_->world.mutex);
    return impl_->world.registrations.size();
}

size_t StandInHost::DeletedObjects() const {
    std::lock_guard<std::mutex> lock(impl_->world.mutex);
    return impl_->world.deleted_objects;
}

size_t StandInHost::LiveHandles() const {
    std::lock_guard<std::mutex> lock(impl_->world.mutex);
    return impl_->world.handles.size();
}

}  // namespace tavo::rsim_host

// A stand-in for the road-simulator host. It loads one plug-in library, calls
// its exports in the host's order, implements every host operation over a
// small world (a ribbon tree, a main camera, navigation and traffic states, a
// project with 3D model instances, traffic objects, registered callbacks),
// delivers events, and records what the plug-in did: every host call in
// order, message boxes, sleeps and the plug-in's windows.
//
// Tests drive it directly:
//
//     tavo::rsim_host::StandInHost host;
//     host.AddModel("Drone", {1, 2, 3});
//     ASSERT_TRUE(host.Load(path_of_plugin));
//     host.Start();                    // Register_Callback_..., InitAPI, StartProgram
//     host.Click("Activate");
//     host.WorldStep(0.1);             // world move, then after-move
//     host.Stop();                     // StopProgram, FinalizeAPI
//     host.Unload();
//
// Plug-in threads may call in at any time; every member is thread-safe.
// Events are delivered on the calling thread, without any lock held; a
// thread that drives the host counts as one of the host's own from then on.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "rsh/rsh_types.h"

namespace tavo::rsim_host {

struct ControlView {
    std::string kind;  // "panel" or "button"
    std::string name;
    std::string caption;
    int32_t top = 0, width = 0, height = 0;
    bool enabled = true;
    bool has_click = false;
    std::vector<ControlView> buttons;  // of a panel
};

struct GroupView {
    std::string name;
    std::string caption;
    uint16_t number = 0;
    std::vector<ControlView> panels;
};

struct TabView {
    std::string name;
    std::string caption;
    uint16_t number = 0;
    std::vector<GroupView> groups;
};

struct ModelView {
    std::string name;
    RshVector3 position{0, 0, 0};
    double roll = 0, pitch = 0, yaw = 0;
    std::set<std::string> active_commands;
};

struct MessageBoxRecord {
    bool has_caption = false;
    std::string caption;
    std::string text;
    bool open = false;  // still blocking its thread (Options::blocking_message_boxes)
};

// A host operation the plug-in called, and on which thread.
struct HostCallRecord {
    std::string call;          // as Calls() gives it
    uint64_t thread = 0;       // the calling thread, as a number
    bool host_thread = false;  // one of the host's own threads
};

// A window of the plug-in as the host saw it drawn.
struct WindowView {
    uint64_t handle = 0;
    std::string title;
    int32_t width = 0, height = 0;
    bool alive = false;
    std::string text;  // the last text drawn
    int32_t text_x = 0, text_y = 0;
    int paints = 0;  // texts drawn so far
};

// An outside process the plug-in created, as the host saw it through the
// plug-in's OS layer.
struct ProcessView {
    std::string command_line;      // as the plug-in gave it
    std::string program;           // what the system started ("" when the command line names it)
    std::string started;           // the command line the system was given
    bool has_environment = false;  // false: the plug-in's own environment
    std::vector<std::string> environment;  // the entries of the block, in order
    size_t environment_size = 0;           // bytes of the block, its last NUL included
    uint32_t process_id = 0;
    bool terminated = false;
    bool closed = false;
};

class StandInHost {
public:
    struct Options {
        // Sleeps of the plug-in are divided by this; 0 skips them.
        uint32_t sleep_divisor = 1000;
        // Timer periods are divided by this (at least 1 ms remains).
        uint32_t timer_divisor = 1;
        // Timers of the stand-in desktop fire only on TickTimers().
        bool manual_timers = true;
        // Let the system show the plug-in's message boxes (Windows only; they
        // block until closed where a desktop exists).
        bool system_message_boxes = false;
        // Geometry of a new ribbon control.
        int32_t control_top = 2, control_width = 60, control_height = 22;
        // Echo message boxes on standard output.
        bool echo_message_boxes = false;
        // Keep model yaws set by the plug-in within [-pi, pi), as some hosts do.
        bool wrap_yaw = false;
        // Lend the stand-in desktop where the system has none; without it the
        // plug-in's windows cannot be created.
        bool lend_desktop = true;
        // Runs in place of each sleep of the plug-in (which is still counted
        // in RequestedSleepMs), on the plug-in's thread; sleep_divisor is then
        // not used.
        std::function<void(uint32_t milliseconds)> sleep_hook;
        // Says for a command line of the plug-in whether its process creation
        // fails (true) before the system is asked; unset, every creation goes
        // to the system.
        std::function<bool(const std::string &command_line)> refuse_process;
        // Echo the plug-in's processes and threads on standard output.
        bool echo_processes = false;
        // Each message box blocks the thread that shows it until
        // CloseMessageBox, as a user's box does.
        bool blocking_message_boxes = false;
    };

    StandInHost();
    explicit StandInHost(const Options &options);
    ~StandInHost();  // stops and unloads a plug-in still loaded
    StandInHost(const StandInHost &) = delete;
    StandInHost &operator=(const StandInHost &) = delete;

    // --- the world
    void SetProjectOpen(bool open);
    // Returns the model's index.
    int AddModel(const std::string &name, RshVector3 position, double roll = 0, double pitch = 0,
                 double yaw = 0);
    void SetModelPose(int model, RshVector3 position, double roll, double pitch, double yaw);
    // A traffic object moving with a constant velocity per second of world time.
    int AddTrafficObject(RshVector3 position, RshVector3 velocity = {0, 0, 0});
    void SetTrafficObjectPosition(int object, RshVector3 position);
    // Another plug-in's group on a tab (the tab is made when missing).
    void AddForeignGroup(const std::string &tab, const std::string &tab_caption,
                         const std::string &group);
    // Every traffic query answers this count instead (unset with nullopt).
    void OverrideNearbyCount(std::optional<int32_t> count);
    // Replaces Options::sleep_hook from now on (an empty hook unsets it).
    void SetSleepHook(std::function<void(uint32_t milliseconds)> hook);

    // --- the plug-in's life
    bool Load(const std::string &library_path);
    const std::string &LastError() const;
    bool Loaded() const;
    void Start();
    void Stop();
    void Unload();

    // --- events
    // Clicks the enabled button with this caption; false when there is none.
    bool Click(const std::string &caption);
    void SetMenusEnabled(bool enabled);
    void JoystickButtonDown(int button);
    void JoystickMove(const std::array<int, 8> &axes);
    // Moves the traffic by dt seconds, then raises the world-move and the
    // after-move events with dt.
    void WorldStep(double dt);
    double WorldTime() const;

    // --- the desktop the plug-in's windows live on
    // Makes every timer of the stand-in desktop due once.
    void TickTimers();
    // Asks a window to close as its close box does.
    bool CloseWindowAsUser(uint64_t handle);
    // Closes the oldest message box still open; false when none is.
    bool CloseMessageBox();
    // Waits until pred() holds, re-checking whenever the plug-in shows or
    // draws something; false after timeout_ms.
    bool WaitFor(const std::function<bool()> &pred, int timeout_ms = 5000);
    // The stand-in desktop (not used on Windows, which has its own).
    class Desktop &StandInDesktop();

    // --- what happened
    std::vector<TabView> Ribbon() const;
    std::optional<ControlView> Button(const std::string &caption) const;
    ModelView Model(int model) const;
    int ModelCount() const;
    // The last state the plug-in set on the main camera, and how many it set.
    std::optional<MainCameraState> CameraState() const;
    int CameraStateCount() const;
    // Pose of the camera as the user would see it: changed only by states
    // other than mode 0.
    std::optional<MainCameraState> EffectiveCamera() const;
    int32_t NavigationMode() const;
    int32_t TrafficState() const;
    std::vector<std::string> Calls() const;
    void ClearCalls();
    std::vector<HostCallRecord> CallRecords() const;
    // What the plug-in did that a real host would punish, each also printed
    // on standard error: a host operation called on a thread of the plug-in's
    // own (a host's operations belong to the threads that deliver its calls
    // and events), and an unregistration of a callback, a group or a button
    // given a handle that is not the one registered, which is refused.
    std::vector<std::string> Faults() const;
    std::vector<MessageBoxRecord> MessageBoxes() const;
    uint64_t RequestedSleepMs() const;
    std::vector<WindowView> Windows() const;
    // The outside processes the plug-in created, in order.
    std::vector<ProcessView> Processes() const;
    // Command lines whose creation was refused through refuse_process.
    std::vector<std::string> RefusedProcesses() const;
    // Process ids the plug-in terminated, in order, whatever it held.
    std::vector<uint32_t> Terminations() const;
    // Threads the plug-in reported that have not ended yet.
    int LivePluginThreads() const;
    // Callbacks the plug-in has registered and not unregistered.
    size_t Registrations() const;
    // Function objects dropped through CPPAPIDeleteObject.
    size_t DeletedObjects() const;
    // Handles lent to the plug-in and not yet given back.
    size_t LiveHandles() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavo::rsim_host

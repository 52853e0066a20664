/*
 * Runs a text script against a simulated host: it loads the plug-in, then reads the script line by
 * line, turns each command into calls on the host and prints what came of it. Small helpers turn
 * the host's state into text, run shell commands and wait for their output. A command that fails
 * ends the session at once with exit code 1. Waits made inside the plug-in's sleeps cannot return
 * an error, so they leave it in a shared Failure that the loop checks after each command. Traffic
 * positions are tracked a second time here, in step with the world.
 */
#include "rsim_host/session.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

#include "host_system.h"

namespace tavo::rsim_host {

namespace {

// The format must take exactly three doubles. Text beyond 159 characters is cut off.
std::string fmt(const char *format, double a, double b, double c) {
    char buf[160];
    std::snprintf(buf, sizeof buf, format, a, b, c);
    return buf;
}

// Gives the index of the first model with that exact name, or -1, which nearby and the steps
// command take as no drone.
int find_drone(const StandInHost &host) {
    for (int i = 0; i < host.ModelCount(); ++i)
        if (host.Model(i).name == "Drone") return i;
    return -1;
}

std::string camera_text(const StandInHost &host) {
    auto s = host.CameraState();
    if (!s) return "camera unset";
    const double *m = s->matrix;
    switch (s->mode) {
        case kCameraModeUser:
            return "camera left to the user";
        case kCameraModePlacement:
            // Heading about +Y of the placement's rotation.
            char heading[40];
            // With m[8] = 0 and m[10] = 1 the heading is 0; with m[8] = 1 and m[10] = 0 it is
            // 1.5708, a quarter turn. The result is in radians.
            std::snprintf(heading, sizeof heading, " heading %.4f", std::atan2(m[8], m[10]));
            return "camera mode 3 at " + fmt("(%.3f, %.3f, %.3f)", m[12], m[13], m[14]) + heading;
        case kCameraModeLookAt: {
            // A view matrix: the eye is -R^T t.
            double eye[3];
            // The translation t sits in m[12] to m[14]. With no rotation and t = (1, 2, 3) the eye
            // is at (-1, -2, -3).
            for (int i = 0; i < 3; ++i)
                eye[i] = -(m[4 * i + 0] * m[12] + m[4 * i + 1] * m[13] + m[4 * i + 2] * m[14]);
            return "camera mode 2 from " + fmt("(%.3f, %.3f, %.3f)", eye[0], eye[1], eye[2]);
        }
        default:
            return "camera mode " + std::to_string(s->mode);
    }
}

// Searches from the back, so the last living window in the list wins; null when none lives. The
// result points into the caller's vector, so callers keep the copy from host.Windows() in a local
// variable while they use it.
const WindowView *open_window(const std::vector<WindowView> &windows) {
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (it->alive) return &*it;
    return nullptr;
}

// Counts by straight-line distance in all three axes, and 30 itself is still near: with the drone
// at (10, 0, -5), an object at (40, 0, -5) counts. Without a drone the count is 0.
int nearby(const StandInHost &host, int drone, const std::vector<RshVector3> &objects) {
    if (drone < 0) return 0;
    RshVector3 p = host.Model(drone).position;
    int n = 0;
    for (auto &o : objects) {
        double dx = o.x - p.x, dy = o.y - p.y, dz = o.z - p.z;
        if (std::sqrt(dx * dx + dy * dy + dz * dz) <= 30.0) ++n;
    }
    return n;
}

constexpr int kWaitMs = 30000;

// A command run through the system's command processor: its standard output
// and error, and its exit code (-1 when it could not be run).
struct Ran {
    std::string output;
    int exit_code = -1;
};

// std::system gives back a status but no text, so the output takes a detour through a file in the
// working directory, which is removed again afterwards.
Ran run_captured(const std::string &command) {
    const std::string file = ".tavo-rsim-host-output.txt";
    // A file left from an earlier run must not pass for this command's output if the command
    // writes none.
    std::remove(file.c_str());
    std::fflush(stdout);
    Ran ran;
    ran.exit_code =
        system::CommandExitCode(std::system((command + " > " + file + " 2>&1").c_str()));
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    // A missing or empty file leaves the text empty, which callers treat as a command that printed
    // nothing.
    text << in.rdbuf();
    in.close();
    std::remove(file.c_str());
    ran.output = text.str();
    return ran;
}

// Skips lines that are empty once trailing spaces and carriage returns are gone: " \r\nready \r\n"
// gives "ready". Text with no such line gives an empty string.
std::string first_line(const std::string &text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) return line;
    }
    return std::string();
}

// Polls the command until its output holds the text. After ms, "" when it
// did, else the reason for giving up, with what the command said last.
std::string wait_for_output(const std::string &command, const std::string &text, int ms) {
    // The steady clock keeps the deadline right when the system's time of day is changed during
    // the wait.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        Ran ran = run_captured(command);
        if (ran.output.find(text) != std::string::npos) return std::string();
        // Checked after a run, so the command runs at least once even when ms is 0. A run under
        // way is not cut short, so the wait can outlast ms. The exit code plays no part here.
        if (std::chrono::steady_clock::now() >= end) {
            std::string last = first_line(ran.output);
            return "gave up after " + std::to_string(ms / 1000) + " s waiting for \"" + text +
                   "\" in the output of " + command +
                   (last.empty() ? std::string(", which printed nothing")
                                 : ", which last printed \"" + last + "\"");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The first reason the session fails for; the plug-in's threads may give one
// too, through the sleeps they take.
class Failure {
public:
    // The first reason wins and later ones are dropped. An empty text means no failure, both here
    // and for the reader of Why.
    void Set(const std::string &why) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (why_.empty()) why_ = why;
    }
    std::string Why() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return why_;
    }

private:
    mutable std::mutex mutex_;
    std::string why_;
};

// "TEXT" REST: the quoted text and the rest of the line.
bool quoted_and_rest(std::istringstream &words, std::string &text, std::string &rest) {
    // For "ready now" show log, with the quotes around the first two words, text becomes ready now
    // and rest becomes show log. The quoted text cannot itself hold a quote mark.
    words >> std::ws;
    if (words.get() != '"') return false;
    if (!std::getline(words, text, '"')) return false;
    std::getline(words >> std::ws, rest);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\r')) rest.pop_back();
    // A line without a command fails here, and so does one whose closing quote is missing, because
    // text then swallows the remainder.
    return !rest.empty();
}

}  // namespace

// This is help text; RunSession does not read it. A command added or changed there has to be
// described here by hand.
const char *ScriptLanguage() {
    return R"(Script commands (one a line; '#' starts a comment):
  project open|closed      the host has an open project, or none
  model NAME X Y Z [YAW]   a 3D model instance of the project
  traffic X Y Z [VX VY VZ] a traffic object, moving by VX VY VZ each second
  foreign-group TAB CAPTION GROUP
                           another plug-in's group GROUP on the ribbon tab TAB
                           (made with CAPTION when missing)
  start                    Register_Callback_..., InitAPI, StartProgram
  click CAPTION            clicks the enabled button of that caption
  menus on|off             the host allows plug-in menus, or not
  joystick BUTTON          a joystick button goes down
  axes A1 ... A8           the joystick's eight axes move
  steps N DT [paced]       N traffic-world steps of DT seconds, one line each:
                           the drone model's pose, the camera, the traffic
                           objects within 30 of the drone, the data window;
                           the desktop's timers fire once a second of world
                           time; paced: DT seconds of real time before each
  wait-window [MS]         waits up to MS (2000) ms for the plug-in's data
                           window and prints what it shows, or "no data
                           window"
  stop                     StopProgram, FinalizeAPI
  unload                   unloads the library; prints the callbacks left
  run COMMAND...           runs COMMAND with the system's command processor
                           and prints its output
  wait-output "TEXT" COMMAND...
                           runs COMMAND again and again until its output holds
                           TEXT
  sleeps-wait-for "TEXT" COMMAND...
                           from now on each sleep of the plug-in lasts until
                           COMMAND prints TEXT (without it, a sleep lasts a
                           thousandth of its length)
  wait-threads [MS]        waits up to MS (30000) ms until the plug-in's own
                           threads have ended
wait-output and sleeps-wait-for give up after 30 s. The session fails, and
ends at once with one line on standard error that says why, when a wait other
than wait-window gives up, a run COMMAND ends with an exit code other than 0,
or no enabled button has the caption to click.
)";
}

// The drone starts at x 10. If it stayed there, the first traffic object, 60 away and closing at 4
// a second, would come within 30 after 7.5 s. dt is written with the stream's default six
// significant digits, so 1/60 reaches the script as 0.0166667.
std::string DefaultScript(int steps, double dt) {
    std::ostringstream s;
    s << "project open\n"
         "model Tree 18 0 3\n"
         "model Drone 10 0 -5\n"
         "traffic 70 0 -5 -4 0 0\n"
         "traffic -60 0 0 5 0 0\n"
         "start\n"
         "click Activate\n"
         "click Start\n"
         "wait-window 2000\n"
         "joystick 6\n"
      << "steps " << steps << " " << dt << "\n"
      << "click Stop\n"
         "click Deactivate\n"
         "stop\n"
         "unload\n";
    return s.str();
}

// Returns 0 when the whole script ran and 1 when the plug-in did not load, a line was malformed or
// a command failed. Normal output goes to out, reasons for failure to err.
int RunSession(StandInHost &host, const std::string &plugin_path, const std::string &script,
               std::ostream &out, std::ostream &err) {
    if (!host.Load(plugin_path)) {
        err << host.LastError() << "\n";
        return 1;
    }
    out << "loaded " << plugin_path << "\n";
    auto failure = std::make_shared<Failure>();
    // The hook of sleeps-wait-for holds the failure; it goes with the session.
    struct HookRelease {
        StandInHost &host;
        // The hook also refers to the caller's stream out, so it is cleared on each way out of the
        // function.
        ~HookRelease() { host.SetSleepHook({}); }
    } release{host};

    // Traffic positions, mirrored here to print how many are near the drone.
    std::vector<RshVector3> traffic, velocity;
    // The world time at which the next timer tick is due; like step_no it carries on across
    // several steps commands.
    double next_second = 1.0;
    int step_no = 0;

    std::istringstream lines(script);
    std::string line;
    int line_no = 0;
    while (std::getline(lines, line)) {
        ++line_no;
        // The cut is made before the line is split, so a # inside a quoted text or a run command
        // starts a comment too. Lines left blank are skipped but still counted in line_no.
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string cmd;
        if (!(words >> cmd)) continue;
        // For lines that are malformed. Like failed below, it prints the reason and yields 1 for
        // the caller to return; calling it does not end the session by itself.
        auto bad = [&](const std::string &why) {
            err << "script line " << line_no << ": " << why << ": " << line << "\n";
            return 1;
        };
        // For well-formed commands that did not succeed. Flushing out first puts the output so far
        // ahead of the error when both streams go to the same place.
        auto failed = [&](const std::string &why) {
            out.flush();
            err << "tavo-rsim-host: the session failed at script line " << line_no << " (" << line
                << "): " << why << "\n";
            return 1;
        };
        out << "> " << line << "\n";
        if (cmd == "project") {
            std::string state;
            words >> state;
            if (state != "open" && state != "closed") return bad("expected open or closed");
            host.SetProjectOpen(state == "open");
        } else if (cmd == "model") {
            std::string name;
            double x, y, z, yaw = 0;
            if (!(words >> name >> x >> y >> z)) return bad("expected NAME X Y Z [YAW]");
            // Yaw is optional: it stays 0 when the line ends after Z.
            words >> yaw;
            host.AddModel(name, {x, y, z}, 0, 0, yaw);
        } else if (cmd == "traffic") {
            double x, y, z, vx = 0, vy = 0, vz = 0;
            if (!(words >> x >> y >> z)) return bad("expected X Y Z [VX VY VZ]");
            words >> vx >> vy >> vz;
            host.AddTrafficObject({x, y, z}, {vx, vy, vz});
            // Both vectors grow together, since the steps command pairs position k with velocity
            // k.
            traffic.push_back({x, y, z});
            velocity.push_back({vx, vy, vz});
        } else if (cmd == "foreign-group") {
            // Each of the three is a single word, so a name or caption with a space cannot be
            // given here.
            std::string tab, caption, group;
            if (!(words >> tab >> caption >> group)) return bad("expected TAB CAPTION GROUP");
            host.AddForeignGroup(tab, caption, group);
        } else if (cmd == "start") {
            host.Start();
        } else if (cmd == "stop") {
            host.Stop();
        } else if (cmd == "unload") {
            host.Unload();
            out << "unloaded; " << host.Registrations() << " callbacks still registered, "
                << host.Calls().size() << " host calls in all\n";
        } else if (cmd == "click") {
            std::string caption;
            // Takes the rest of the line, so a caption may contain spaces; those at its end are
            // trimmed, as they would spoil the match.
            std::getline(words >> std::ws, caption);
            while (!caption.empty() && (caption.back() == ' ' || caption.back() == '\r'))
                caption.pop_back();
            if (!host.Click(caption)) return failed("no enabled button \"" + caption + "\"");
        } else if (cmd == "menus") {
            std::string state;
            words >> state;
            if (state != "on" && state != "off") return bad("expected on or off");
            host.SetMenusEnabled(state == "on");
        } else if (cmd == "joystick") {
            int button;
            if (!(words >> button)) return bad("expected BUTTON");
            host.JoystickButtonDown(button);
        } else if (cmd == "axes") {
            std::array<int, 8> a{};
            // Fewer than eight values reject the line before the host sees a movement.
            for (int &v : a)
                if (!(words >> v)) return bad("expected eight axis values");
            host.JoystickMove(a);
        } else if (cmd == "wait-window") {
            // With no number on the line the extraction leaves this default in place.
            int ms = 2000;
            words >> ms;
            // A window counts once it has been painted at least once; before that it may exist
            // without having shown its text. Running out of time prints a line but does not fail
            // the session.
            bool open = host.WaitFor(
                [&] {
                    auto windows = host.Windows();
                    const WindowView *w = open_window(windows);
                    return w && w->paints > 0;
                },
                ms);
            if (open) {
                auto windows = host.Windows();
                const WindowView *w = open_window(windows);
                out << "data window \"" << w->title << "\" " << w->width << "x" << w->height
                    << " shows \"" << w->text << "\"\n";
            } else {
                out << "no data window\n";
            }
        } else if (cmd == "run") {
            std::string command;
            std::getline(words >> std::ws, command);
            if (command.empty()) return bad("expected COMMAND");
            Ran ran = run_captured(command);
            // Printed before the exit code is looked at, so what a failing command said is still
            // seen.
            out << ran.output;
            if (ran.exit_code != 0)
                return failed(ran.exit_code < 0
                                  ? "the command processor could not run it"
                                  : "it ended with exit code " + std::to_string(ran.exit_code));
        } else if (cmd == "wait-output") {
            std::string text, command;
            if (!quoted_and_rest(words, text, command)) return bad("expected \"TEXT\" COMMAND");
            std::string why = wait_for_output(command, text, kWaitMs);
            if (!why.empty()) return failed(why);
        } else if (cmd == "sleeps-wait-for") {
            std::string text, command;
            if (!quoted_and_rest(words, text, command)) return bad("expected \"TEXT\" COMMAND");
            // The lambda copies text, command, line_no and the failure pointer, because the loop's
            // variables have moved on by the time a sleep calls it. It ignores the requested
            // length of the sleep. It can only record a failure; the check at the end of the loop
            // turns that into the end of the session.
            host.SetSleepHook([&out, failure, text, command, line_no](uint32_t) {
                std::string why = wait_for_output(command, text, kWaitMs);
                if (why.empty()) return;
                out << "gave up waiting for \"" << text << "\"\n";
                failure->Set(why + " (the sleeps-wait-for of line " + std::to_string(line_no) +
                             ")");
            });
        } else if (cmd == "wait-threads") {
            int ms = kWaitMs;
            words >> ms;
            // Success means the count of living plug-in threads reached 0 within the time given;
            // otherwise the session fails.
            if (!host.WaitFor([&] { return host.LivePluginThreads() == 0; }, ms))
                return failed("the plug-in's threads still run after " + std::to_string(ms) +
                              " ms");
        } else if (cmd == "steps") {
            int n;
            double dt;
            // N may be 0, which prints no step lines, but DT must be above 0 so that world time
            // moves forward.
            if (!(words >> n >> dt) || n < 0 || dt <= 0) return bad("expected N DT");
            std::string pacing;
            words >> pacing;
            if (!pacing.empty() && pacing != "paced") return bad("expected N DT [paced]");
            // Looked up once per steps command, so a drone model added later is found by the next
            // one.
            int drone = find_drone(host);
            for (int i = 0; i < n; ++i) {
                // The pause comes on top of the time the step itself takes, so a paced run goes no
                // faster than real time.
                if (!pacing.empty()) std::this_thread::sleep_for(std::chrono::duration<double>(dt));
                // The order matters for the printed line: the world moves first, then the mirrored
                // traffic, then the timers, and the state is read last, so the line shows the
                // result of this step.
                host.WorldStep(dt);
                // The same sum as World::Advance with the same dt, which keeps these copies level
                // with the world's objects.
                for (size_t k = 0; k < traffic.size(); ++k) {
                    traffic[k].x += velocity[k].x * dt;
                    traffic[k].y += velocity[k].y * dt;
                    traffic[k].z += velocity[k].z * dt;
                }
                // The data window repaints on its timer, once a second.
                if (host.WorldTime() + 1e-9 >= next_second) {
                    // The 1e-9 in the test absorbs rounding: ten steps of 0.1 add up to
                    // 0.9999999999999999, which still counts as one second. The mark moves by one
                    // second, so a step ticks the timers at most once.
                    next_second += 1.0;
                    auto before = host.Windows();
                    if (const WindowView *w = open_window(before)) {
                        // Paint count and handle are noted before the tick, so that the wait below
                        // can tell a new paint of this same window from an old one.
                        int paints = w->paints;
                        uint64_t handle = w->handle;
                        host.TickTimers();
                        // Without this wait the step's line could still show the text from before
                        // the tick. After 2 s, or if the window has gone, the step goes on and
                        // prints what is there.
                        host.WaitFor(
                            [&] {
                                for (auto &v : host.Windows())
                                    if (v.handle == handle && v.alive && v.paints > paints)
                                        return true;
                                return false;
                            },
                            2000);
                    }
                }
                ++step_no;
                std::string drone_text = "no drone";
                if (drone >= 0) {
                    ModelView m = host.Model(drone);
                    drone_text =
                        "drone at " +
                        fmt("(%.3f, %.3f, %.3f)", m.position.x, m.position.y, m.position.z) +
                        fmt(" yaw %.4f pitch %.4f roll %.4f", m.yaw, m.pitch, m.roll);
                }
                // A fresh copy, taken after a possible repaint; the one made before the tick would
                // hold the old text.
                auto windows = host.Windows();
                const WindowView *w = open_window(windows);
                char head[64];
                std::snprintf(head, sizeof head, "step %d t=%.2f", step_no, host.WorldTime());
                out << head << " | " << drone_text << " | " << camera_text(host) << " | near "
                    << nearby(host, drone, traffic) << " | data window "
                    << (w ? "\"" + w->text + "\"" : std::string("none")) << "\n";
            }
        } else {
            return bad("unknown command");
        }
        // A wait that a sleep of the plug-in took during this command.
        if (std::string why = failure->Why(); !why.empty()) return failed(why);
    }
    // Reached when no command failed; a script of nothing but comments also ends here once the
    // plug-in has loaded.
    return 0;
}

}  // namespace tavo::rsim_host

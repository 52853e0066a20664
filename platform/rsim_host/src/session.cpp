#include "rsim_host/session.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

namespace tavo::rsim_host {

namespace {

std::string fmt(const char *format, double a, double b, double c) {
    char buf[160];
    std::snprintf(buf, sizeof buf, format, a, b, c);
    return buf;
}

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
            std::snprintf(heading, sizeof heading, " heading %.4f", std::atan2(m[8], m[10]));
            return "camera mode 3 at " + fmt("(%.3f, %.3f, %.3f)", m[12], m[13], m[14]) + heading;
        case kCameraModeLookAt: {
            // A view matrix: the eye is -R^T t.
            double eye[3];
            for (int i = 0; i < 3; ++i)
                eye[i] = -(m[4 * i + 0] * m[12] + m[4 * i + 1] * m[13] + m[4 * i + 2] * m[14]);
            return "camera mode 2 from " + fmt("(%.3f, %.3f, %.3f)", eye[0], eye[1], eye[2]);
        }
        default:
            return "camera mode " + std::to_string(s->mode);
    }
}

const WindowView *open_window(const std::vector<WindowView> &windows) {
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (it->alive) return &*it;
    return nullptr;
}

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

// Runs a command through the system's command processor; its standard
// output and error, or "" when it could not be run.
std::string run_captured(const std::string &command) {
    const std::string file = ".tavo-rsim-host-output.txt";
    std::remove(file.c_str());
    std::fflush(stdout);
    if (std::system((command + " > " + file + " 2>&1").c_str()) == -1) return std::string();
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    in.close();
    std::remove(file.c_str());
    return text.str();
}

// Polls the command until its output holds the text; false after ms.
bool wait_for_output(const std::string &command, const std::string &text, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (run_captured(command).find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// "TEXT" REST: the quoted text and the rest of the line.
bool quoted_and_rest(std::istringstream &words, std::string &text, std::string &rest) {
    words >> std::ws;
    if (words.get() != '"') return false;
    if (!std::getline(words, text, '"')) return false;
    std::getline(words >> std::ws, rest);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\r')) rest.pop_back();
    return !rest.empty();
}

}  // namespace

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

int RunSession(StandInHost &host, const std::string &plugin_path, const std::string &script,
               std::ostream &out, std::ostream &err) {
    if (!host.Load(plugin_path)) {
        err << host.LastError() << "\n";
        return 1;
    }
    out << "loaded " << plugin_path << "\n";

    // Traffic positions, mirrored here to print how many are near the drone.
    std::vector<RshVector3> traffic, velocity;
    double next_second = 1.0;
    int step_no = 0;

    std::istringstream lines(script);
    std::string line;
    int line_no = 0;
    while (std::getline(lines, line)) {
        ++line_no;
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string cmd;
        if (!(words >> cmd)) continue;
        auto bad = [&](const std::string &why) {
            err << "script line " << line_no << ": " << why << ": " << line << "\n";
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
            words >> yaw;
            host.AddModel(name, {x, y, z}, 0, 0, yaw);
        } else if (cmd == "traffic") {
            double x, y, z, vx = 0, vy = 0, vz = 0;
            if (!(words >> x >> y >> z)) return bad("expected X Y Z [VX VY VZ]");
            words >> vx >> vy >> vz;
            host.AddTrafficObject({x, y, z}, {vx, vy, vz});
            traffic.push_back({x, y, z});
            velocity.push_back({vx, vy, vz});
        } else if (cmd == "foreign-group") {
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
            std::getline(words >> std::ws, caption);
            while (!caption.empty() && (caption.back() == ' ' || caption.back() == '\r'))
                caption.pop_back();
            if (!host.Click(caption)) out << "no enabled button \"" << caption << "\"\n";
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
            for (int &v : a)
                if (!(words >> v)) return bad("expected eight axis values");
            host.JoystickMove(a);
        } else if (cmd == "wait-window") {
            int ms = 2000;
            words >> ms;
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
            out << run_captured(command);
        } else if (cmd == "wait-output") {
            std::string text, command;
            if (!quoted_and_rest(words, text, command)) return bad("expected \"TEXT\" COMMAND");
            if (!wait_for_output(command, text, kWaitMs))
                out << "gave up waiting for \"" << text << "\"\n";
        } else if (cmd == "sleeps-wait-for") {
            std::string text, command;
            if (!quoted_and_rest(words, text, command)) return bad("expected \"TEXT\" COMMAND");
            host.SetSleepHook([&out, text, command](uint32_t) {
                if (!wait_for_output(command, text, kWaitMs))
                    out << "gave up waiting for \"" << text << "\"\n";
            });
        } else if (cmd == "wait-threads") {
            int ms = kWaitMs;
            words >> ms;
            if (!host.WaitFor([&] { return host.LivePluginThreads() == 0; }, ms))
                out << "the plug-in's threads still run\n";
        } else if (cmd == "steps") {
            int n;
            double dt;
            if (!(words >> n >> dt) || n < 0 || dt <= 0) return bad("expected N DT");
            std::string pacing;
            words >> pacing;
            if (!pacing.empty() && pacing != "paced") return bad("expected N DT [paced]");
            int drone = find_drone(host);
            for (int i = 0; i < n; ++i) {
                if (!pacing.empty()) std::this_thread::sleep_for(std::chrono::duration<double>(dt));
                host.WorldStep(dt);
                for (size_t k = 0; k < traffic.size(); ++k) {
                    traffic[k].x += velocity[k].x * dt;
                    traffic[k].y += velocity[k].y * dt;
                    traffic[k].z += velocity[k].z * dt;
                }
                // The data window repaints on its timer, once a second.
                if (host.WorldTime() + 1e-9 >= next_second) {
                    next_second += 1.0;
                    auto before = host.Windows();
                    if (const WindowView *w = open_window(before)) {
                        int paints = w->paints;
                        uint64_t handle = w->handle;
                        host.TickTimers();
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
    }
    return 0;
}

}  // namespace tavo::rsim_host

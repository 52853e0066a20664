// The stand-in host's command line runs a whole scripted session with
// penvarra and the stand-in programs, in a process of its own: the drone
// model follows the drone simulator's flight under the chase view, then
// under the drone view, and the session ends cleanly.

#include <cmath>
#include <regex>

#include "penvarra_fixture.h"
#include "skyrig_rsim/flight.h"

namespace {

using namespace penvarra_test;

const char *const kTavoCmd = kWindows ? ".\\tavoland_bin\\tavo-cmd.exe" : "./tavoland_bin/tavo-cmd";

// A script with CMD standing for tavo-cmd.
std::string WithTavoCmd(std::string script) {
    for (size_t at; (at = script.find("CMD")) != std::string::npos;)
        script.replace(at, 3, kTavoCmd);
    return script;
}

// The session for a person to watch, as the test runs it.
std::string SessionScript() {
    std::string script =
        "project open\n"
        "model Drone 10 1 -5\n"
        "traffic 30 1 -5\n"
        "sleeps-wait-for \"name = Skyrig\" CMD dump\n"
        "start\n"
        "click Activate\n"
        "click Start\n"
        "joystick 5\n"
        "steps 15 0.1 paced\n"
        "joystick 6\n"
        "steps 15 0.1 paced\n"
        "run CMD stop\n"
        "wait-output \"TavoSim_Stopped\" CMD state\n"
        "run CMD reset\n"
        "wait-threads\n"
        "click Deactivate\n"
        "stop\n"
        "unload\n";
    return WithTavoCmd(script);
}

double wrapped(double a) {
    while (a > skyrig::kPi) a -= 2 * skyrig::kPi;
    while (a <= -skyrig::kPi) a += 2 * skyrig::kPi;
    return a;
}

class PenvarraSession : public HubDirTest {};

TEST_F(PenvarraSession, TheDroneFollowsTheFlightUnderBothCameras) {
    Site site(dir());
    site.AddEverything();
    write_file(dir().path("session.txt"), SessionScript());
    Process host(exe_path("tavo-rsim-host"), {lib_path("penvarra"), "--script", "session.txt"});
    ProcessResult r = host.wait(150000);
    ASSERT_FALSE(r.timed_out) << r.out;
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

    // The drone simulator with its command line and its own environment.
    std::string env;
    for (auto &e : kSimulatorEnvironment) env += (env.empty() ? "" : "; ") + native_text(e);
    std::regex started("^process (\\d+) started: (.*)$");
    std::vector<std::string> started_lines;
    for (auto &line : split_lines(r.out)) {
        std::smatch m;
        if (std::regex_match(line, m, started)) started_lines.push_back(m[2]);
    }
    ASSERT_EQ(started_lines.size(), 3u) << r.out;
    EXPECT_EQ(started_lines[0], started_text(kSimulatorCommand) + " | environment: " + env);
    EXPECT_EQ(started_lines[1], started_text(kStartCommand));
    EXPECT_EQ(started_lines[2], started_text(kScriptCommand));
    EXPECT_EQ(r.out.find("message box"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("gave up"), std::string::npos) << r.out;

    // Each step: the model at a pose of the flight, the camera on it.
    std::regex step(
        R"(^step (\d+) t=\S+ \| drone at \(([-0-9.]+), ([-0-9.]+), ([-0-9.]+)\) yaw ([-0-9.]+) pitch ([-0-9.]+) roll ([-0-9.]+) \| camera (.*) \| near \d+ \| data window none$)");
    std::regex chase(R"(^mode 2 from \(([-0-9.]+), ([-0-9.]+), ([-0-9.]+)\)$)");
    std::regex view(R"(^mode 3 at \(([-0-9.]+), ([-0-9.]+), ([-0-9.]+)\) heading ([-0-9.]+)$)");
    int steps = 0, chased = 0, viewed = 0;
    for (auto &line : split_lines(r.out)) {
        std::smatch m;
        if (!std::regex_match(line, m, step)) continue;
        ++steps;
        double x = std::stod(m[2]), y = std::stod(m[3]), z = std::stod(m[4]);
        double yaw = std::stod(m[5]), pitch = std::stod(m[6]), roll = std::stod(m[7]);
        std::string camera = m[8];
        if (y == 1.0) continue;  // before the first pose
        // The record's z climbs with the world time alone.
        double t = (y - 1.0 - skyrig::kStartHeightM) / skyrig::kClimbMps;
        skyrig::FlightPose p = skyrig::flight_pose(int64_t(std::llround(t * 1e6)));
        EXPECT_NEAR(x, 10.0 + p.pos_x, 0.02) << line;
        EXPECT_NEAR(z, -5.0 - p.pos_y, 0.02) << line;
        EXPECT_NEAR(yaw, p.angle_z, 0.002) << line;
        EXPECT_NEAR(pitch, p.angle_x, 0.002) << line;
        EXPECT_NEAR(roll, -p.angle_y, 0.002) << line;
        std::smatch c;
        std::string cam = camera.substr(camera.find("mode"));
        if (std::regex_match(cam, c, chase)) {
            ++chased;
            EXPECT_NEAR(std::stod(c[1]), x - 5.0 * std::cos(yaw), 0.01) << line;
            EXPECT_NEAR(std::stod(c[2]), y + 2.0, 0.01) << line;
            EXPECT_NEAR(std::stod(c[3]), z + 5.0 * std::sin(yaw), 0.01) << line;
        } else if (std::regex_match(cam, c, view)) {
            ++viewed;
            EXPECT_NEAR(std::stod(c[1]), x, 0.002) << line;
            EXPECT_NEAR(std::stod(c[2]), y, 0.002) << line;
            EXPECT_NEAR(std::stod(c[3]), z, 0.002) << line;
            EXPECT_NEAR(wrapped(std::stod(c[4]) - (yaw - skyrig::kPi / 2)), 0.0, 0.002) << line;
        } else {
            ADD_FAILURE() << "camera: " << line;
        }
    }
    EXPECT_EQ(steps, 30) << r.out;
    EXPECT_GE(chased, 5) << r.out;
    EXPECT_GE(viewed, 5) << r.out;

    EXPECT_NE(r.out.find("INFO: tavo_asset_start() returns 4"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("threads still run"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("unloaded; 0 callbacks still registered"), std::string::npos) << r.out;
}

// Without the segment directory that the hub configuration names, the drone
// simulator cannot run the master: the session ends at the wait for it, with
// exit code 1 and one line that says what was waited for and what came.
TEST_F(PenvarraSession, WithoutTheSegmentDirectoryTheSessionFailsAtTheWaitForTheSimulator) {
    Site site(dir());
    site.AddEverything();
    fs::remove_all(dir().seg_dir());
    write_file(dir().path("session.txt"), SessionScript());
    Process host(exe_path("tavo-rsim-host"), {lib_path("penvarra"), "--script", "session.txt"});
    ProcessResult r = host.wait(150000);
    ASSERT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    std::string why =
        "tavo-rsim-host: the session failed at script line 6 (click Activate): "
        "gave up after 30 s waiting for \"name = Skyrig\" in the output of " +
        std::string(kTavoCmd) + " dump, which last printed \"";
    std::vector<std::string> failures;
    for (auto &line : split_lines(r.err))
        if (line.find("the session failed") != std::string::npos) failures.push_back(line);
    ASSERT_EQ(failures.size(), 1u) << r.err;
    EXPECT_EQ(failures[0].rfind(why, 0), 0u) << failures[0];
    EXPECT_NE(failures[0].find("(the sleeps-wait-for of line 4)"), std::string::npos)
        << failures[0];
    EXPECT_EQ(r.out.find("> click Start"), std::string::npos) << r.out;
}

// The master's process id from the hub's dump, 0 while there is none.
uint32_t master_pid() {
    std::string dump = run_process(exe_path("tavo-cmd"), {"dump"}, 30000).out;
    for (auto &line : split_lines(dump))
        if (line.rfind("master_pid = ", 0) == 0) return uint32_t(std::stoul(line.substr(13)));
    return 0;
}

// A host killed mid-run takes the drone simulator (with its master) and the
// remote-control script with it, and what they started.
TEST_F(PenvarraSession, OutsideProgramsEndWithAHostKilledMidRun) {
    if (!has_signals()) GTEST_SKIP() << "no signal to kill the host alone with";
    Site site(dir());
    site.AddEverything();
    std::string script =
        "project open\n"
        "model Drone 10 1 -5\n"
        "sleeps-wait-for \"name = Skyrig\" CMD dump\n"
        "start\n"
        "click Activate\n"
        "click Start\n"
        "steps 1200 0.1 paced\n";
    write_file(dir().path("session.txt"), WithTavoCmd(script));
    Process host(exe_path("tavo-rsim-host"), {lib_path("penvarra"), "--script", "session.txt"});
    ASSERT_TRUE(host.wait_for_output("step 3 ", 60000)) << host.out_so_far();

    std::vector<uint32_t> pids;
    std::regex started("^process (\\d+) started: .*$");
    for (auto &line : split_lines(host.out_so_far())) {
        std::smatch m;
        if (std::regex_match(line, m, started)) pids.push_back(uint32_t(std::stoul(m[1])));
    }
    uint32_t script_pid = 0;
    std::string args;
    ASSERT_TRUE(site.ScriptRecord(script_pid, args));
    pids.push_back(script_pid);
    pids.push_back(master_pid());
    ASSERT_EQ(pids.size(), 5u) << host.out_so_far();
    for (uint32_t pid : pids) ASSERT_NE(pid, 0u);
    // The start command was waited for; the simulator and the script run.
    std::vector<uint32_t> running;
    for (uint32_t pid : pids)
        if (process_running(pid)) running.push_back(pid);
    ASSERT_EQ(running.size(), 4u) << host.out_so_far();

    send_signal(host.pid(), Signal::Kill);
    host.wait(30000);
    bool gone = wait_until(
        [&] {
            for (uint32_t pid : running)
                if (process_running(pid)) return false;
            return true;
        },
        10000);
    std::string left;
    for (uint32_t pid : running) {
        if (!process_running(pid)) continue;
        left += " " + std::to_string(pid);
        send_signal(pid, Signal::Kill);
    }
    EXPECT_TRUE(gone) << "still running:" << left;
}

}  // namespace

// penvarra through the stand-in host with the stand-in programs it starts:
// the drone simulator (which runs the master and writes the pose), tavo-cmd
// and rc.py. Activate registers the asset "Reader", the model follows the
// simulator's flight under both cameras, and Deactivate ends every process
// the plug-in started, with whatever they started.
//
// Deactivate while the simulation runs ends its master under the plug-in's
// asset thread, which returns once the asset runtime sees its master gone
// or a new master takes the segment files over; should it still run, this
// executable ends without running static destructors under that thread.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "drone_testing.h"
#include "penvarra_fixture.h"
#include "rsim_common/drone_math.h"

namespace {

using namespace penvarra_test;
namespace rsim = tavo::rsim;
using tavo::samples::testing::hub_cmd;
using tavo::samples::testing::hub_state;
using tavo::samples::testing::stop_and_reset;

std::string hub_dump() { return run_process(exe_path("tavo-cmd"), {"dump"}, 30000).out; }

// "key = value" of the master record's dump, or "" when not there.
std::string dump_value(const std::string &dump, const std::string &key) {
    for (auto &line : split_lines(dump))
        if (line.rfind(key + " = ", 0) == 0) return line.substr(key.size() + 3);
    return "";
}

std::vector<std::string> asset_names(const std::string &dump) {
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        std::string n = dump_value(dump, "assets[" + std::to_string(i) + "].name");
        if (!n.empty()) names.push_back(n);
    }
    return names;
}

// The world time of the simulator's pose behind a model pose: the record's
// z, the model's y above its start, climbs with the world time alone.
int64_t world_usec_of(const tavo::rsim_host::ModelView &m, const RshVector3 &start) {
    double t = (m.position.y - start.y - skyrig::kStartHeightM) / skyrig::kClimbMps;
    return int64_t(std::llround(t * 1e6 / 3000.0)) * 3000;
}

int64_t ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 t)
        .count();
}

// The most plug-in threads seen at once while it watches.
class PluginThreadWatch {
public:
    explicit PluginThreadWatch(const StandInHost &host)
        : host_(host), thread_([this] {
              while (watching_) {
                  Look();
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~PluginThreadWatch() { Most(); }
    int Most() {
        watching_ = false;
        if (thread_.joinable()) {
            thread_.join();
            // A loaded machine may keep the watcher asleep past a thread's
            // start: the count at the end is seen as well.
            Look();
        }
        return most_;
    }

private:
    void Look() { most_ = std::max(most_.load(), host_.LivePluginThreads()); }

    const StandInHost &host_;
    std::atomic<bool> watching_{true};
    std::atomic<int> most_{0};
    std::thread thread_;
};

// The drone simulator has registered with a master that still runs: the
// record of a master that Deactivate ended names it too, but that one is
// gone.
bool SimulatorRegisteredWithALiveMaster() {
    std::string dump = hub_dump();
    std::string pid = dump_value(dump, "master_pid");
    if (pid.empty() || pid == "0" || !process_running(uint32_t(std::stoul(pid)))) return false;
    auto names = asset_names(dump);
    return std::find(names.begin(), names.end(), "Skyrig") != names.end();
}

class PenvarraHubTest : public PenvarraTest {
protected:
    void SetUp() override {
        if (thread_left_running)
            GTEST_SKIP() << "an earlier case left the plug-in's asset thread running, and the "
                            "library with it; run the cases one per process, as ctest does";
        PenvarraTest::SetUp();
        refuse_all = false;
        site->AddEverything();
        // Activate's wait for the drone simulator lasts until it has
        // registered with its master.
        options.sleep_hook = [](uint32_t ms) {
            if (ms < 1000) return;
            wait_until(SimulatorRegisteredWithALiveMaster, 30000);
        };
        Make();
        host->AddModel("Drone", kStart, 0.01, 0.02, 0.03);
    }

    // An asset thread still running at the end of a case (a fault) keeps the
    // library loaded for the rest of the process.
    void TearDown() override {
        if (host && host->LivePluginThreads() > 0) thread_left_running = true;
        if (host) ExpectNoFaults();
        host.reset();
        site.reset();
        dir.reset();
    }

    // Activate and Start: the asset registered, the simulation running and
    // the model moved from its start.
    void ActivateAndStart() {
        LoadAndStart();
        ASSERT_TRUE(Click("Activate"));
        ASSERT_TRUE(box_texts(*host).empty()) << box_texts(*host)[0];
        ASSERT_EQ(host->LivePluginThreads(), 1);
        auto names = asset_names(hub_dump());
        ASSERT_EQ(names, (std::vector<std::string>{"Skyrig", "Reader"})) << hub_dump();
        ASSERT_TRUE(Click("Start"));
        ASSERT_TRUE(WaitForFlight());
        EXPECT_EQ(hub_state(), "TavoSim_Running");
    }

    // World moves until the model has left its start.
    bool WaitForFlight() {
        return wait_until(
            [&] {
                host->WorldStep(0.05);
                return host->Model(0).position.y != kStart.y;
            },
            60000);
    }

    // After Activate: Start, and the model follows the new flight.
    void StartAndFollowTheFlight() {
        ASSERT_TRUE(Click("Start"));
        ASSERT_TRUE(WaitForFlight());
        for (int i = 0; i < 10; ++i) {
            host->WorldStep(0.05);
            auto m = host->Model(0);
            int64_t t = world_usec_of(m, kStart);
            skyrig::FlightPose p = skyrig::flight_pose(t);
            EXPECT_NEAR(m.position.x, kStart.x + p.pos_x, 1e-9) << t;
            EXPECT_NEAR(m.yaw, p.angle_z, 1e-9) << t;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        stop_and_reset();
        EXPECT_TRUE(WaitNoPluginThread());
        ASSERT_TRUE(Click("Deactivate"));
    }

    static constexpr RshVector3 kStart{10.0, 1.0, -5.0};
    static inline bool thread_left_running = false;
};

TEST_F(PenvarraHubTest, TheModelFollowsTheDroneSimulatorUnderBothCameras) {
    ActivateAndStart();

    // The outside programs, as the plug-in started them.
    auto processes = host->Processes();
    ASSERT_EQ(processes.size(), 3u);
    EXPECT_EQ(processes[0].command_line, kSimulatorCommand);
    EXPECT_EQ(processes[0].started, started_text(kSimulatorCommand));
    EXPECT_EQ(processes[0].environment_size, 169u);
    EXPECT_EQ(processes[1].command_line, kStartCommand);
    EXPECT_TRUE(processes[1].closed) << "waited for";
    EXPECT_EQ(processes[2].command_line, kScriptCommand);
    uint32_t script_pid = 0;
    std::string args;
    ASSERT_TRUE(site->ScriptRecord(script_pid, args));
    EXPECT_EQ(args, native_text(".\\tavoland_bin\\config_api\\custom.json"));

    // Every move puts the model at the pose of one record of the flight:
    // the record's y becomes the model's -z, its z the model's y.
    struct View {
        int button;
        int32_t mode;
    };
    for (View v : {View{5, 2}, View{6, 3}}) {
        host->JoystickButtonDown(v.button);
        for (int i = 0; i < 20; ++i) {
            host->WorldStep(0.05);
            auto m = host->Model(0);
            int64_t t = world_usec_of(m, kStart);
            skyrig::FlightPose p = skyrig::flight_pose(t);
            SCOPED_TRACE("world time " + std::to_string(t));
            ASSERT_GT(t, 0);
            EXPECT_NEAR(m.position.x, kStart.x + p.pos_x, 1e-9);
            EXPECT_NEAR(m.position.y, kStart.y + p.pos_z, 1e-9);
            EXPECT_NEAR(m.position.z, kStart.z - p.pos_y, 1e-9);
            EXPECT_NEAR(m.yaw, p.angle_z, 1e-9);
            EXPECT_NEAR(m.pitch, p.angle_x, 1e-9);
            EXPECT_NEAR(m.roll, -p.angle_y, 1e-9);

            // The camera looks at the model's pose just set.
            MainCameraState s = *host->CameraState();
            EXPECT_EQ(s.mode, v.mode);
            glm::dvec3 at(m.position.x, m.position.y, m.position.z);
            glm::dmat4 want = v.mode == 2
                                  ? rsim::ChaseViewMatrix(at, rsim::ChaseCameraPosition(at, m.yaw))
                                  : rsim::DroneViewMatrix(at, 0.0, m.yaw);
            glm::dmat4 got = rsim::CameraMatrix(s);
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r) EXPECT_EQ(got[c][r], want[c][r]);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The simulation ends: the asset thread returns, the simulator ends.
    stop_and_reset();
    ASSERT_TRUE(WaitNoPluginThread());

    ASSERT_TRUE(Click("Deactivate"));
    processes = host->Processes();
    EXPECT_TRUE(processes[0].terminated && processes[0].closed);
    EXPECT_TRUE(processes[2].terminated && processes[2].closed);
    EXPECT_TRUE(wait_until([&] { return !process_running(script_pid); }, 30000));
    auto m = host->Model(0);
    EXPECT_EQ(m.position.y, kStart.y);
    EXPECT_EQ(m.yaw, 0.03);
}

TEST_F(PenvarraHubTest, DeactivateWhileRunningLeavesNoMasterOrScriptBehind) {
    ActivateAndStart();
    uint32_t master = uint32_t(std::stoul(dump_value(hub_dump(), "master_pid")));
    uint32_t script_pid = 0;
    std::string args;
    ASSERT_TRUE(site->ScriptRecord(script_pid, args));
    ASSERT_TRUE(process_running(master));
    ASSERT_TRUE(process_running(script_pid));

    ASSERT_TRUE(Click("Deactivate"));
    EXPECT_TRUE(wait_until([&] { return !process_running(master); }, 30000)) << master;
    EXPECT_TRUE(wait_until([&] { return !process_running(script_pid); }, 30000)) << script_pid;
    // The master was ended, not stopped.
    EXPECT_EQ(dump_value(hub_dump(), "state"), "2");
    host->WorldStep(0.05);
    EXPECT_EQ(host->Model(0).position.y, kStart.y) << "back at its start, and idle";
}

// The asset thread sees its master end, returns, and costs nothing after.
TEST_F(PenvarraHubTest, DeactivateWhileRunningFreesTheAssetThread) {
    ActivateAndStart();
    ASSERT_TRUE(Click("Deactivate"));
    auto deactivated = std::chrono::steady_clock::now();
    ASSERT_TRUE(host->WaitFor([&] { return host->LivePluginThreads() == 0; }, 10000))
        << "the asset thread still runs " << ms_since(deactivated) << " ms after Deactivate";
    RecordProperty("asset_thread_end_ms", std::to_string(ms_since(deactivated)));

    // Nothing of the plug-in spins any more.
    double cpu = process_cpu_ms();
    auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    double share = (process_cpu_ms() - cpu) / double(ms_since(from));
    RecordProperty("cpu_share_after_deactivate", std::to_string(share));
    EXPECT_LT(share, 0.3);

    host->Stop();
    host->Unload();
    EXPECT_EQ(host->LivePluginThreads(), 0);

    // Loaded again, the plug-in registers afresh with the next master.
    std::remove(site->ScriptRecordPath().c_str());
    LoadAndStart();
    ASSERT_TRUE(Click("Activate"));
    ASSERT_TRUE(box_texts(*host).empty()) << box_texts(*host)[0];
    EXPECT_EQ(host->LivePluginThreads(), 1);
    auto names = asset_names(hub_dump());
    EXPECT_NE(std::find(names.begin(), names.end(), "Reader"), names.end()) << hub_dump();
    StartAndFollowTheFlight();
}

// The next drone simulator's master takes the segment files over only after
// Activate's wait: Activate waits for the earlier asset thread to see that
// and end, then registers with the new master.
TEST_F(PenvarraHubTest, ActivateWaitsForTheEarlierAssetThreadBeforeItRegisters) {
    ActivateAndStart();
    uint32_t first_master = uint32_t(std::stoul(dump_value(hub_dump(), "master_pid")));
    ASSERT_TRUE(Click("Deactivate"));
    ASSERT_TRUE(wait_until([&] { return !process_running(first_master); }, 30000));

    // Activate's wait for the drone simulator lasts here until the next
    // simulator's master is up, however quickly the earlier thread ended.
    host->SetSleepHook([](uint32_t) { wait_until(SimulatorRegisteredWithALiveMaster, 30000); });
    std::remove(site->ScriptRecordPath().c_str());
    PluginThreadWatch watch(*host);
    tavo::testkit::OutputCapture cap;
    bool clicked = Click("Activate");
    std::string out = cap.out();
    int most = watch.Most();
    ASSERT_TRUE(clicked);
    EXPECT_EQ(out.find("still runs"), std::string::npos) << out;
    EXPECT_EQ(most, 1) << "never two asset threads";
    EXPECT_EQ(host->LivePluginThreads(), 1);
    EXPECT_TRUE(wait_until(
        [&] {
            auto names = asset_names(hub_dump());
            return std::find(names.begin(), names.end(), "Reader") != names.end() &&
                   std::find(names.begin(), names.end(), "Skyrig") != names.end();
        },
        30000))
        << hub_dump();
    EXPECT_NE(dump_value(hub_dump(), "master_pid"), std::to_string(first_master));
    StartAndFollowTheFlight();
}

// Without a new master, the earlier asset thread ends on its own and the
// next Activate registers nothing.
TEST_F(PenvarraHubTest, ActivateAfterAMidRunDeactivateNeverRunsTwoAssetThreads) {
    ActivateAndStart();
    ASSERT_TRUE(Click("Deactivate"));

    // No new drone simulator, so no new master: the earlier asset thread ends
    // on its own, and Activate waits for that before it registers.
    refuse_all = true;
    host->SetSleepHook([](uint32_t) {});
    PluginThreadWatch watch(*host);
    tavo::testkit::OutputCapture cap;
    bool clicked = Click("Activate");
    EXPECT_TRUE(WaitNoPluginThread());
    std::string out = cap.out();
    int most = watch.Most();
    ASSERT_TRUE(clicked);
    EXPECT_NE(out.find("INFO: run enter"), std::string::npos) << out;
    EXPECT_EQ(out.find("still runs"), std::string::npos) << out;
    EXPECT_NE(out.find("INFO: tavo_asset_start() returns"), std::string::npos) << out;
    EXPECT_LE(most, 1) << "never two asset threads";
    EXPECT_EQ(box_texts(*host), std::vector<std::string>{"Failed to start tavo-skyrig-rsim"});
    EXPECT_EQ(Buttons(), (Enabled{false, true, true})) << "active all the same";
}

TEST_F(PenvarraHubTest, ASecondActivateAfterADeactivateMidRunFollowsTheNewFlight) {
    ActivateAndStart();
    uint32_t first_master = uint32_t(std::stoul(dump_value(hub_dump(), "master_pid")));
    ASSERT_TRUE(Click("Deactivate"));
    ASSERT_TRUE(wait_until([&] { return !process_running(first_master); }, 30000));

    // The earlier asset thread has seen its master end and returned; the
    // new drone simulator's master takes the segment files over (the old
    // record still names the old Skyrig).
    EXPECT_TRUE(wait_until([&] { return host->LivePluginThreads() == 0; }, 10000));
    host->SetSleepHook([&](uint32_t) {
        wait_until(
            [&] { return host->LivePluginThreads() == 0 && SimulatorRegisteredWithALiveMaster(); },
            30000);
    });
    std::remove(site->ScriptRecordPath().c_str());
    ASSERT_TRUE(Click("Activate"));
    std::string dump = hub_dump();
    EXPECT_NE(dump_value(dump, "master_pid"), std::to_string(first_master));
    ASSERT_EQ(asset_names(dump), (std::vector<std::string>{"Skyrig", "Reader"})) << dump;
    EXPECT_EQ(host->LivePluginThreads(), 1);
    StartAndFollowTheFlight();
}

// A host that stops and unloads the plug-in while the simulation runs takes
// its OS link with it; the asset thread goes on, and so does the library.
// The thread's end reaches neither that host (gone) nor the next one the
// library is loaded into, which counts only the asset thread it saw start.
TEST_F(PenvarraHubTest, AnAssetThreadThatOutlivesItsHostReportsItsEndToNoHost) {
    ActivateAndStart();
    uint32_t first_master = uint32_t(std::stoul(dump_value(hub_dump(), "master_pid")));
    ASSERT_EQ(host->LivePluginThreads(), 1);
    host->Stop();
    host->Unload();
    ExpectNoFaults();
    host.reset();

    Make();
    host->AddModel("Drone", kStart, 0.01, 0.02, 0.03);
    LoadAndStart();
    // The earlier thread ends now, under the next host.
    stop_and_reset();
    // The earlier run's programs are still in the plug-in's records.
    ASSERT_TRUE(Click("Deactivate"));
    ASSERT_TRUE(wait_until([&] { return !process_running(first_master); }, 30000));
    std::remove(site->ScriptRecordPath().c_str());
    // Activate waits for the earlier thread to end before it starts its own.
    ASSERT_TRUE(Click("Activate"));
    ASSERT_TRUE(box_texts(*host).empty()) << box_texts(*host)[0];
    EXPECT_EQ(host->LivePluginThreads(), 1);
    StartAndFollowTheFlight();
    EXPECT_EQ(host->LivePluginThreads(), 0);
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    // An asset thread whose master was ended still runs the plug-in's code.
    std::_Exit(rc);
}

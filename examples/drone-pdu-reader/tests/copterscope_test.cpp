// copterscope as a real process against the drone simulator stand-in: the
// poses it prints are the stand-in's at the world times it prints; and its
// usage and registration failures.
#include "drone_testing.h"

using namespace tavo::samples::testing;

namespace {

constexpr const char *kConfig = DroneSimulator::kConfig;

class CopterscopeTest : public HubDirTest {};

TEST_F(CopterscopeTest, PrintsTheSimulatorsPoseAtEachWorldTime) {
    DroneSimulator sim(dir());
    ASSERT_TRUE(sim.ready()) << sim.process().out_so_far() << sim.process().err_so_far();
    Process reader(exe_path("copterscope"), {kConfig});
    ASSERT_TRUE(reader.wait_for_output("WAIT START")) << reader.out_so_far() << reader.err_so_far();
    ASSERT_EQ(hub_cmd("start"), 0);

    // The reader's pose lines: world time in seconds and the pose.
    auto pose_lines = [](const std::string &out) {
        std::vector<std::pair<uint64_t, std::string>> found;
        for (const auto &line : split_lines(out)) {
            uint64_t t;
            std::string rest;
            if (timed_line(line, true, t, rest) && is_pose_text(rest)) found.emplace_back(t, rest);
        }
        return found;
    };
    auto steps = [&] { return pose_lines(reader.out_so_far()).size(); };
    EXPECT_TRUE(wait_until([&] { return steps() >= 40; }, 60000)) << reader.out_so_far();
    stop_and_reset();

    ProcessResult rr = reader.wait(30000);
    ProcessResult rs = sim.process().wait(30000);
    EXPECT_EQ(rr.exit_code, 0) << rr.out << rr.err;
    EXPECT_EQ(rs.exit_code, 0) << rs.err;
    EXPECT_TRUE(contains_line(rr.out, "INFO: tavo_asset_start() returns 4")) << rr.out;
    EXPECT_EQ(rr.out.find("ERROR: tavo_asset_pdu_read erro"), std::string::npos);

    // The stand-in printed the flight's pose at every world time it wrote.
    auto written = DroneSimulator::poses(rs.out);
    ASSERT_GE(written.size(), 40u) << rs.out;
    for (const auto &w : written) EXPECT_EQ(w.second, flight_text(w.first)) << w.first;

    // In lock-step the n-th step of the reader runs at world time n * 3000 us
    // and reads what the stand-in wrote at that time or the step before.
    auto found = pose_lines(rr.out);
    ASSERT_GE(found.size(), 40u);
    uint64_t n = 0;
    for (const auto &[t, pose] : found) {
        ++n;
        ASSERT_EQ(t, n * kReaderStepUsec) << pose;
        EXPECT_TRUE(pose_read_at(t, pose));
        if (pose != zero_text()) {
            bool written_then = written.count(t) && written[t] == pose;
            bool written_before =
                written.count(t - kReaderStepUsec) && written[t - kReaderStepUsec] == pose;
            EXPECT_TRUE(written_then || written_before) << t << ": " << pose;
        }
    }
}

TEST_F(CopterscopeTest, WrongArgumentCountGivesUsageAndExitOne) {
    for (const auto &args : std::vector<std::vector<std::string>>{{}, {kConfig, "extra"}}) {
        ProcessResult r = run_process(exe_path("copterscope"), args, 30000);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(lf(r.out), "Usage: " + exe_path("copterscope") + " <config_path>\n");
    }
    ProcessResult r = run_process(exe_path("tavo-argc0"), {exe_path("copterscope")}, 30000);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(usage_with_fallback(r.out, "copterscope"));
}

TEST_F(CopterscopeTest, RefusedRegistrationEndsWithItsResult) {
    struct Case {
        bool config;
        const char *err_line;
        int code;
    };
    const Case cases[] = {
        {false, "Error: Config file does not exist.", 2},
        {true, "ERROR: Not found tavo-master on this PC", 5},
    };
    for (const auto &c : cases) {
        if (c.config) write_file(dir().path(kConfig), sample_config("drone.json"));
        ProcessResult r = run_process(exe_path("copterscope"), {kConfig}, 30000);
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        EXPECT_TRUE(contains_line(r.err, c.err_line)) << r.err;
        EXPECT_TRUE(has_register_failure(r.out, c.code)) << r.out;
    }
}

// The reader dies once it has answered the stop; the reset then cannot
// complete and the run ends in the error state: the drone simulator, whose
// own asset answered the reset, says so and fails.
TEST_F(CopterscopeTest, SimulatorFailsWhenTheRunEndsInError) {
    DroneSimulator sim(dir());
    ASSERT_TRUE(sim.ready()) << sim.process().out_so_far() << sim.process().err_so_far();
    Process reader(exe_path("copterscope"), {kConfig});
    ASSERT_TRUE(reader.wait_for_output("WAIT START")) << reader.out_so_far() << reader.err_so_far();
    ASSERT_EQ(hub_cmd("start"), 0);
    ASSERT_TRUE(wait_until([] { return hub_state() == "TavoSim_Running"; }, 30000));
    ASSERT_EQ(hub_cmd("stop"), 0);
    ASSERT_TRUE(wait_until([] { return hub_state() == "TavoSim_Stopped"; }, 30000));
    reader.kill();
    ASSERT_EQ(hub_cmd("reset"), 0);
    ProcessResult rs = sim.process().wait(30000);
    EXPECT_EQ(rs.exit_code, 1) << rs.out << rs.err;
    EXPECT_NE(lf(rs.out).find(") has ended\n"), std::string::npos) << rs.out;
    EXPECT_NE(lf(rs.err).find("ERROR: asset(Skyrig) the simulation has ended in error\n"),
              std::string::npos)
        << rs.err;
}

}  // namespace

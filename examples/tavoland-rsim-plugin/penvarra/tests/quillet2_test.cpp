// quillet2, loaded by a loader of the tests, against the drone simulator
// stand-in: its run takes the configuration path itself, and each step
// prints the pose the stand-in wrote.
#include "drone_testing.h"

using namespace tavo::samples::testing;

namespace {

// Both tests run quillet2 in a child process through quillet2_loader, which passes its second
// argument on to run, and judge it by its output and exit code.
class Quillet2Test : public HubDirTest {};

TEST_F(Quillet2Test, RunTakesTheConfigurationPathAndPrintsEachStepsPose) {
    DroneSimulator sim(dir());
    ASSERT_TRUE(sim.ready()) << sim.process().out_so_far() << sim.process().err_so_far();
    Process reader(exe_path("quillet2_loader"), {lib_path("quillet2"), DroneSimulator::kConfig});
    // The reader must be waiting before the start command goes out. The loader turns off buffering
    // of stdout, so its text can be read while the process still runs.
    ASSERT_TRUE(reader.wait_for_output("WAIT START")) << reader.out_so_far() << reader.err_so_far();
    ASSERT_EQ(hub_cmd("start"), 0);

    auto is_pose_line = [](const std::string &line) {
        return is_pose_text(line, "pos data", "angul data");
    };
    auto steps = [&] {
        size_t n = 0;
        // The whole output is split again at each poll, so n is a total and not an increment; a
        // bool adds 0 or 1.
        for (const auto &line : split_lines(reader.out_so_far())) n += is_pose_line(line);
        return n;
    };
    EXPECT_TRUE(wait_until([&] { return steps() >= 40; }, 60000)) << reader.out_so_far();
    // Ends the simulation before the two waits, which expect both processes to exit by themselves
    // with code 0.
    stop_and_reset();

    ProcessResult rr = reader.wait(30000);
    ProcessResult rs = sim.process().wait(30000);
    EXPECT_EQ(rr.exit_code, 0) << rr.err;
    EXPECT_EQ(rs.exit_code, 0) << rs.err;
    std::vector<std::string> lines = split_lines(rr.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "INFO: run enter");
    EXPECT_TRUE(contains_line(rr.out, "INFO: tavo_asset_start() returns 4"));
    EXPECT_TRUE(contains_line(rr.out, "run returns 0"));
    EXPECT_EQ(rr.out.find("ERROR: tavo_asset_pdu_read erro"), std::string::npos);

    uint64_t n = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!is_pose_line(lines[i])) continue;
        ++n;
        ASSERT_GT(i, 0u);
        EXPECT_EQ(lines[i - 1], "INFO: on_simulation_step enter");
        // Pose lines count from 1, so the third is checked against 3 * kReaderStepUsec; a skipped
        // or repeated step would shift the lines after it.
        EXPECT_TRUE(pose_read_at(n * kReaderStepUsec, lines[i], "pos data", "angul data"))
            << "step " << n;
    }
    EXPECT_GE(n, 40u);
}

TEST_F(Quillet2Test, RunRegistersWithWhateverPathItIsGiven) {
    ProcessResult r =
        run_process(exe_path("quillet2_loader"), {lib_path("quillet2"), "no-such.json"}, 30000);
    // The loader exits with 0 whatever run returns, so the failure shows only in the printed "run
    // returns 1".
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(split_lines(r.out)[0], "INFO: run enter");
    EXPECT_TRUE(has_register_failure(r.out, 2)) << r.out;
    EXPECT_NE(r.err.find("Error: Config file does not exist."), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("run returns 1"), std::string::npos) << r.out;
}

}  // namespace

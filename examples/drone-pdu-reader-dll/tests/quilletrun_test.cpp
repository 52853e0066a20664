// quilletrun with the reader library against the drone simulator stand-in:
// the reader prints, on its n-th step, the pose that the stand-in wrote at
// world time n * 3000 us or the step before.
#include "drone_testing.h"

using namespace tavo::samples::testing;

namespace {

class QuilletrunTest : public HubDirTest {};

TEST_F(QuilletrunTest, ReaderLibraryPrintsTheSimulatorsPoseEachStep) {
    DroneSimulator sim(dir());
    ASSERT_TRUE(sim.ready()) << sim.process().out_so_far() << sim.process().err_so_far();
    Process reader(exe_path("quilletrun"), {DroneSimulator::kConfig});
    ASSERT_TRUE(reader.wait_for_output("WAIT START")) << reader.out_so_far() << reader.err_so_far();
    ASSERT_EQ(hub_cmd("start"), 0);

    auto is_pose_line = [](const std::string &line) {
        return is_pose_text(line, "pos data", "angul data");
    };
    auto steps = [&] {
        size_t n = 0;
        for (const auto &line : split_lines(reader.out_so_far())) n += is_pose_line(line);
        return n;
    };
    EXPECT_TRUE(wait_until([&] { return steps() >= 40; }, 60000)) << reader.out_so_far();
    stop_and_reset();

    ProcessResult rr = reader.wait(30000);
    ProcessResult rs = sim.process().wait(30000);
    EXPECT_EQ(rr.exit_code, 0) << rr.err;
    EXPECT_EQ(rs.exit_code, 0) << rs.err;
    std::vector<std::string> lines = split_lines(rr.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "main");
    EXPECT_EQ(lines[1], "INFO: run enter");
    EXPECT_TRUE(contains_line(rr.out, "INFO: tavo_asset_start() returns 4"));
    EXPECT_EQ(rr.out.find("ERROR: tavo_asset_pdu_read erro"), std::string::npos);

    // Each data line follows its step's enter line.
    uint64_t n = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!is_pose_line(lines[i])) continue;
        ++n;
        ASSERT_GT(i, 0u);
        EXPECT_EQ(lines[i - 1], "INFO: on_simulation_step enter");
        EXPECT_TRUE(pose_read_at(n * kReaderStepUsec, lines[i], "pos data", "angul data"))
            << "step " << n;
    }
    EXPECT_GE(n, 40u);
}

}  // namespace

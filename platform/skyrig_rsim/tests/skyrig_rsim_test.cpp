// The drone simulator stand-in: its flight is smooth and its record is the
// DronePose layout; its command line refuses what it cannot use.
#include <cmath>
#include <cstring>

#include "skyrig_rsim/flight.h"
#include "tavo_testkit/testkit.h"

using namespace tavo::testkit;

namespace {

TEST(SkyrigFlight, MovesLittleBetweenStepsAndClimbs) {
    skyrig::FlightPose prev = skyrig::flight_pose(0);
    EXPECT_DOUBLE_EQ(prev.pos_x, skyrig::kRadiusM);
    EXPECT_NEAR(prev.pos_y, 0.0, 1e-12);
    for (int64_t t = 3000; t <= 120000000; t += 3000) {
        skyrig::FlightPose p = skyrig::flight_pose(t);
        double d = std::hypot(p.pos_x - prev.pos_x, p.pos_y - prev.pos_y, p.pos_z - prev.pos_z);
        ASSERT_LT(d, 0.02) << t;
        ASSERT_GT(p.pos_z, prev.pos_z) << t;
        ASSERT_NEAR(std::hypot(p.pos_x, p.pos_y), skyrig::kRadiusM, 1e-9) << t;
        ASSERT_GE(p.angle_z, 0.0);
        ASSERT_LT(p.angle_z, 2 * skyrig::kPi);
        prev = p;
    }
}

TEST(SkyrigFlight, RecordIsSixLittleEndianDoubles) {
    skyrig::FlightPose p{1.5, -2.25, 3.0, 0.125, -0.5, 6.0};
    uint8_t rec[48];
    skyrig::encode_pose(p, rec);
    const double want[6] = {1.5, -2.25, 3.0, 0.125, -0.5, 6.0};
    for (int i = 0; i < 6; ++i) {
        uint64_t bits = 0;
        for (int b = 7; b >= 0; --b) bits = (bits << 8) | rec[i * 8 + b];
        double v;
        std::memcpy(&v, &bits, 8);
        EXPECT_EQ(v, want[i]) << i;
    }
}

class SkyrigCommandLine : public HubDirTest {};

TEST_F(SkyrigCommandLine, RefusesWhatItCannotUse) {
    const std::vector<std::vector<std::string>> bad = {
        {},  // no configuration, none in the environment
        {"--step"},
        {"--step", "999", "drone.json"},
        {"--max-delay", "x", "drone.json"},
        {"--bogus", "drone.json"},
        {"a.json", "b.json"},
    };
    Process::Options opt;
    opt.env["TAVO_CUSTOM_JSON_PATH"] = "";
    for (const auto &args : bad) {
        ProcessResult r = run_process(exe_path("tavo-skyrig-rsim"), args, opt, 30000);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find("ERROR: tavo-skyrig-rsim: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Usage: "), std::string::npos) << r.err;
    }
    // Nothing was started: no master segment.
    EXPECT_FALSE(file_exists(dir().seg_path("mmap-0xff.bin")));
}

TEST_F(SkyrigCommandLine, MissingConfigurationIsARegistrationFailure) {
    ProcessResult r = run_process(exe_path("tavo-skyrig-rsim"), {"missing.json"}, 30000);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Error: Config file does not exist."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tavo_asset_register() returns 2"), std::string::npos) << r.err;
}

}  // namespace

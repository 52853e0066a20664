// Test support for the drone PDU readers: the drone simulator stand-in as a
// real process, and the pose it writes at a world time, printed as the
// readers print it.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "sample_testing.h"
#include "skyrig_rsim/flight.h"

namespace tavo::samples::testing {

// The readers' step and the stand-in's default world step.
inline constexpr uint64_t kReaderStepUsec = 3000;

// "pos(x, y, z) angul(x, y, z)" with "%f", as copterscope and the stand-in
// print a pose; zeros for a record not yet written.
inline std::string pose_text(const skyrig::FlightPose &p, const char *pos = "pos",
                             const char *angul = "angul") {
    char buf[256];
    std::snprintf(buf, sizeof(buf), "%s(%f, %f, %f) %s(%f, %f, %f)", pos, p.pos_x, p.pos_y, p.pos_z,
                  angul, p.angle_x, p.angle_y, p.angle_z);
    return buf;
}

inline std::string flight_text(uint64_t world_usec, const char *pos = "pos",
                               const char *angul = "angul") {
    return pose_text(skyrig::flight_pose(int64_t(world_usec)), pos, angul);
}

inline std::string zero_text(const char *pos = "pos", const char *angul = "angul") {
    return pose_text(skyrig::FlightPose{0, 0, 0, 0, 0, 0}, pos, angul);
}

// A reader at world time t reads the pose the stand-in wrote at t, or, when
// the stand-in has not stepped at t yet, the one of the step before (none
// before the first step at world time 3000).
inline ::testing::AssertionResult pose_read_at(uint64_t t, const std::string &text,
                                               const char *pos = "pos",
                                               const char *angul = "angul") {
    std::string now = flight_text(t, pos, angul);
    std::string before =
        t > kReaderStepUsec ? flight_text(t - kReaderStepUsec, pos, angul) : zero_text(pos, angul);
    if (text == now || text == before) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "at " << t << " us read " << text << ", expected " << now << " or " << before;
}

// tavo-skyrig-rsim --print, started in the test's working directory with the
// drone configuration written there; registered and waiting for the start.
class DroneSimulator {
public:
    static constexpr const char *kConfig = "drone.json";

    explicit DroneSimulator(const ScopedHubDir &dir) {
        write_file(dir.path(kConfig), sample_config("drone.json"));
        Process::Options opt;
        opt.env["TAVO_CUSTOM_JSON_PATH"] = kConfig;
        proc_ = std::make_unique<Process>(exe_path("tavo-skyrig-rsim"),
                                          std::vector<std::string>{"--print"}, opt);
    }
    bool ready() const { return proc_->wait_for_output("WAIT START"); }
    Process &process() { return *proc_; }

    // The poses printed, by world time.
    static std::map<uint64_t, std::string> poses(const std::string &out) {
        std::map<uint64_t, std::string> m;
        for (const auto &line : split_lines(out)) {
            uint64_t t;
            std::string rest;
            if (timed_line(line, false, t, rest) && is_pose_text(rest)) m[t] = rest;
        }
        return m;
    }

private:
    std::unique_ptr<Process> proc_;
};

}  // namespace tavo::samples::testing

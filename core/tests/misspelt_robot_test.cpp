// The samples with a robots configuration whose robot name is misspelt:
// each declares its channel under that name, then reads and writes robot
// "Robot", which nobody declared. Those transfers must fail with their
// lines, not land in the other side's channel and show plausible numbers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "controllers_support.h"

using namespace tavo::testkit;

namespace {

constexpr int kWaitMs = 60000;

// The samples' configuration with "Robto" for "Robot".
const char *const kMisspelt = R"({"robots":[{"name":"Robto",
  "shm_pdu_writers":[{"type":"SamplePdu","org_name":"pos","name":"Robot_pos",
    "channel_id":1,"pdu_size":48,"write_cycle":1,"method_type":"SHM"}],
  "shm_pdu_readers":[{"type":"SamplePdu","org_name":"motor","name":"Robot_motor",
    "channel_id":0,"pdu_size":48,"write_cycle":1,"method_type":"SHM"}]}]})";

bool request(const std::string &what) {
    ProcessResult r = run_process(tavo::test::hub_probe(), {"request", what}, kWaitMs);
    return tavo::test::count_lines(r.out, what + " 1") == 1;
}

int hub_state() {
    ProcessResult r = run_process(tavo::test::hub_probe(), {"request", "state"}, kWaitMs);
    int s = -1;
    for (const std::string &l : split_lines(r.out)) std::sscanf(l.c_str(), "state %d", &s);
    return s;
}

// The "<usec>: <label> data(a, b, c)" lines, as their three values.
std::vector<std::string> data_of(const std::string &out, const std::string &label) {
    std::vector<std::string> values;
    const std::string head = ": " + label + " data(";
    for (const std::string &l : split_lines(out)) {
        size_t at = l.find(head);
        if (at != std::string::npos) values.push_back(l.substr(at + head.size()));
    }
    return values;
}

class MisspeltRobot : public HubDirTest {};

TEST_F(MisspeltRobot, TransfersOfAnUndeclaredRobotFailAndReadNothing) {
    const std::string cfg = dir().path("robots.json");
    write_file(cfg, kMisspelt);
    Process torvik(exe_path("torvik"), {cfg});
    ASSERT_TRUE(torvik.wait_for_output("WAIT START", kWaitMs)) << torvik.out_so_far();
    Process partaker(exe_path("partaker"), {cfg});
    ASSERT_TRUE(partaker.wait_for_output("WAIT START", kWaitMs)) << partaker.out_so_far();

    ASSERT_TRUE(request("start"));
    // Each side prints a data line every cycle, whatever its read gave.
    EXPECT_TRUE(wait_until(
        [&] {
            return data_of(partaker.out_so_far(), "pos").size() >= 3 &&
                   data_of(torvik.out_so_far(), "motor").size() >= 3;
        },
        kWaitMs))
        << partaker.out_so_far() << torvik.out_so_far();
    ASSERT_TRUE(request("stop"));
    ASSERT_TRUE(wait_until([&] { return hub_state() == TavoSim_Stopped; }, kWaitMs));
    ASSERT_TRUE(request("reset"));
    ProcessResult p = partaker.wait(kWaitMs);
    ProcessResult t = torvik.wait(kWaitMs);

    struct Side {
        const char *name;
        const ProcessResult &r;
        const char *label;
    };
    for (const Side &s : {Side{"partaker", p, "pos"}, Side{"torvik", t, "motor"}}) {
        SCOPED_TRACE(s.name);
        EXPECT_FALSE(s.r.timed_out);
        // The failed transfers end no run: the stop and reset end it as usual.
        EXPECT_EQ(0, s.r.exit_code) << s.r.out << s.r.err;
        EXPECT_TRUE(tavo::test::count_lines(s.r.err, "Error: Failed to write PDU data.") >= 3)
            << s.r.err;
        EXPECT_TRUE(tavo::test::count_lines(s.r.err, "Error: Failed to read PDU data.") >= 3)
            << s.r.err;
        EXPECT_TRUE(tavo::test::count_lines(s.r.out, "ERROR: tavo_asset_pdu_read erro: 5") >= 3)
            << s.r.out;
        std::vector<std::string> values = data_of(s.r.out, s.label);
        EXPECT_GE(values.size(), 3u) << s.r.out;
        for (const std::string &v : values) {
            EXPECT_EQ("0.000000, 0.000000, 0.000000)", v) << "the other side's record";
        }
    }
}

}  // namespace

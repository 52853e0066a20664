// torvik and partaker as real processes: the exchange of records under the
// master inside torvik, driven by tavo-cmd, the files the run leaves, and the
// programs' usage and registration failures.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "sample_testing.h"
#include "tavo/data/tavo_master_data_layout.h"

using namespace tavo::samples::testing;

namespace {

constexpr const char *kConfig = "custom.json";

class PduCommunicationTest : public HubDirTest {
protected:
    void SetUp() override {
        HubDirTest::SetUp();
        write_file(dir().path(kConfig), sample_config("pdu_communication.json"));
    }
};

struct DataLine {
    uint64_t world_usec;
    double v[3];
};

// The data lines "<usec>: <label> data(a, b, c)" of a program's output.
std::vector<DataLine> data_lines(const std::string &out, const std::string &label) {
    const std::string head = label + " data(";
    std::vector<DataLine> found;
    for (const auto &line : split_lines(out)) {
        DataLine d{};
        std::string rest;
        int used = -1;
        if (!timed_line(line, false, d.world_usec, rest) || rest.compare(0, head.size(), head) != 0)
            continue;
        if (std::sscanf(rest.c_str() + head.size(), "%lf, %lf, %lf)%n", &d.v[0], &d.v[1], &d.v[2],
                        &used) == 3 &&
            size_t(used) == rest.size() - head.size())
            found.push_back(d);
    }
    return found;
}

// Each data line shows zeros (nothing read yet) or the m-th record that the
// other side wrote, (base + m, base + m + 1, base + m + 2) with m from 1.
// World times are whole seconds and never decrease, zeros come only before
// the first record, and m never decreases. The two sides run in lock-step
// with the world clock, one cycle of each per two seconds of it, so the n-th
// line shows a record of the other side's cycle n - 1, n or n + 1. Returns
// the last m seen (0: none).
int check_data_lines(const std::vector<DataLine> &lines, double base) {
    uint64_t last_t = 0;
    int last_m = 0, n = 0;
    for (const auto &l : lines) {
        ++n;
        EXPECT_EQ(l.world_usec % 1000000, 0u) << l.world_usec;
        EXPECT_GE(l.world_usec, last_t);
        last_t = l.world_usec;
        if (l.v[0] == 0.0 && l.v[1] == 0.0 && l.v[2] == 0.0) {
            EXPECT_EQ(last_m, 0) << "zeros after a record at " << l.world_usec;
            continue;
        }
        double m = l.v[0] - base;
        EXPECT_EQ(m, std::floor(m)) << l.v[0];
        EXPECT_GE(m, std::max(1, n - 1)) << "line " << n;
        EXPECT_LE(m, n + 1) << "line " << n;
        EXPECT_EQ(l.v[1], l.v[0] + 1.0);
        EXPECT_EQ(l.v[2], l.v[0] + 2.0);
        EXPECT_GE(int(m), last_m);
        last_m = int(m);
    }
    return last_m;
}

int32_t i32_at(const std::string &path, int64_t offset) {
    auto b = read_bytes(path, offset, 4);
    int32_t v = 0;
    if (b.size() == 4) std::memcpy(&v, b.data(), 4);
    return v;
}

int64_t i64_at(const std::string &path, int64_t offset) {
    auto b = read_bytes(path, offset, 8);
    int64_t v = 0;
    if (b.size() == 8) std::memcpy(&v, b.data(), 8);
    return v;
}

TEST_F(PduCommunicationTest, PlantAndControllerExchangeRecordsAndEndCleanly) {
    Process torvik(exe_path("torvik"), {kConfig});
    ASSERT_TRUE(torvik.wait_for_output("WAIT START")) << torvik.out_so_far() << torvik.err_so_far();
    Process partaker(exe_path("partaker"), {kConfig});
    ASSERT_TRUE(partaker.wait_for_output("WAIT START"))
        << partaker.out_so_far() << partaker.err_so_far();

    ASSERT_EQ(hub_cmd("start"), 0);
    // A few cycles each, and each side has seen a record of the other.
    auto records_seen = [&] {
        auto t = data_lines(torvik.out_so_far(), "motor");
        auto p = data_lines(partaker.out_so_far(), "pos");
        return t.size() >= 3 && p.size() >= 3 && t.back().v[0] != 0.0 && p.back().v[0] != 0.0;
    };
    EXPECT_TRUE(wait_until(records_seen, 60000)) << torvik.out_so_far() << "\n----\n"
                                                 << partaker.out_so_far();
    stop_and_reset();

    ProcessResult rt = torvik.wait(30000);
    ProcessResult rp = partaker.wait(30000);
    for (const ProcessResult *r : {&rt, &rp}) {
        EXPECT_FALSE(r->timed_out);
        EXPECT_EQ(r->exit_code, 0) << r->out << r->err;
        EXPECT_TRUE(contains_line(r->out, "INFO: on_manual_timing_control enter")) << r->out;
        EXPECT_TRUE(contains_line(r->out, "INFO: on_manual_timing_control exit")) << r->out;
        EXPECT_TRUE(contains_line(r->out, "INFO: tavo_asset_start() returns 0")) << r->out;
        EXPECT_EQ(r->out.find("ERROR: tavo_asset_pdu"), std::string::npos) << r->out;
    }
    // The plant prints the controller's motor records, the controller the
    // plant's positions.
    auto motor = data_lines(rt.out, "motor");
    auto pos = data_lines(rp.out, "pos");
    ASSERT_GE(motor.size(), 3u) << rt.out;
    ASSERT_GE(pos.size(), 3u) << rp.out;
    EXPECT_GE(check_data_lines(motor, 1000.0), 1);
    EXPECT_GE(check_data_lines(pos, 0.0), 1);

    // The files as the run left them: both segments with their headers, the
    // simulation stopped at world time 0 with the PDU data cleared, and the
    // semaphore counters free.
    using tavo::data::TavoMasterDataLayout;
    const std::string master = dir().seg_path("mmap-0xff.bin");
    const std::string pdu = dir().seg_path("mmap-0x100.bin");
    const std::string sem = dir().seg_path("flock.bin");
    const int64_t master_size = int64_t(sizeof(TavoMasterDataLayout));
    EXPECT_EQ(file_size(master), master_size + 16);
    EXPECT_EQ(i32_at(master, 0), -1);
    EXPECT_EQ(i32_at(master, 4), 0xff);
    EXPECT_EQ(i32_at(master, 8), master_size);
    EXPECT_EQ(i32_at(master, 12 + offsetof(TavoMasterDataLayout, state)), int32_t(TavoSim_Stopped));
    EXPECT_EQ(i64_at(master, 12 + offsetof(TavoMasterDataLayout, timeset) + 16), 0);
    EXPECT_EQ(i32_at(master, 12 + offsetof(TavoMasterDataLayout, asset_num)), 2);

    EXPECT_EQ(file_size(pdu), 2 * 48 + 16);
    EXPECT_EQ(i32_at(pdu, 0), -1);
    EXPECT_EQ(i32_at(pdu, 4), 0x100);
    EXPECT_EQ(i32_at(pdu, 8), 2 * 48);
    auto data = read_bytes(pdu, 12, 2 * 48);
    EXPECT_EQ(data, std::vector<uint8_t>(2 * 48, 0));

    EXPECT_EQ(file_size(sem), 4096);
    const int32_t counters[5] = {1, 0, 0, 0, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(i32_at(sem, 4 * i), counters[i]) << "counter " << i;
}

// One side killed while the simulation runs: the other notices within a
// bound, ends its run with an error line (no assertion, no unknown event) and
// a non-zero exit; a fresh pair then runs in the same directory.
TEST_F(PduCommunicationTest, ThePeerOfAKilledProgramEndsWithAnError) {
    struct Case {
        const char *victim;
        const char *survivor_line;  // on the survivor's standard error; %PID% the victim's
    } cases[] = {
        {"partaker", "ERROR: asset(Writer) the simulation has ended in error"},
        {"torvik", "ERROR: tavo-master (pid %PID%) has ended"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.victim);
        auto torvik =
            std::make_unique<Process>(exe_path("torvik"), std::vector<std::string>{kConfig});
        ASSERT_TRUE(torvik->wait_for_output("WAIT START")) << torvik->out_so_far();
        auto partaker =
            std::make_unique<Process>(exe_path("partaker"), std::vector<std::string>{kConfig});
        ASSERT_TRUE(partaker->wait_for_output("WAIT START")) << partaker->out_so_far();
        ASSERT_EQ(hub_cmd("start"), 0);
        ASSERT_TRUE(torvik->wait_for_output("motor data("));
        ASSERT_TRUE(partaker->wait_for_output("pos data("));

        bool plant_dies = std::string(c.victim) == "torvik";
        Process &victim = plant_dies ? *torvik : *partaker;
        Process &survivor = plant_dies ? *partaker : *torvik;
        std::string line = c.survivor_line;
        size_t at = line.find("%PID%");
        if (at != std::string::npos) line.replace(at, 5, std::to_string(victim.pid()));
        victim.kill();
        ProcessResult r = survivor.wait(15000);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        EXPECT_TRUE(contains_line(r.err, line)) << r.err;
        EXPECT_TRUE(contains_line(r.out, "INFO: tavo_asset_start() returns 5")) << r.out;
        EXPECT_EQ(r.err.find("unkonwn event"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("ASSERTION"), std::string::npos) << r.out;
    }

    Process torvik(exe_path("torvik"), {kConfig});
    ASSERT_TRUE(torvik.wait_for_output("WAIT START")) << torvik.out_so_far();
    Process partaker(exe_path("partaker"), {kConfig});
    ASSERT_TRUE(partaker.wait_for_output("WAIT START")) << partaker.out_so_far();
    ASSERT_EQ(hub_cmd("start"), 0);
    ASSERT_TRUE(partaker.wait_for_output("pos data(")) << partaker.out_so_far();
    stop_and_reset();
    for (Process *p : {&torvik, &partaker}) {
        ProcessResult r = p->wait(30000);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_TRUE(contains_line(r.out, "INFO: tavo_asset_start() returns 0")) << r.out;
    }
}

// Usage lines, with the program name as started.
TEST_F(PduCommunicationTest, WrongArgumentCountGivesUsageAndExitOne) {
    for (const char *prog : {"torvik", "partaker"}) {
        for (const auto &args : std::vector<std::vector<std::string>>{{}, {kConfig, "extra"}}) {
            ProcessResult r = run_process(exe_path(prog), args, 30000);
            EXPECT_EQ(r.exit_code, 1) << prog;
            EXPECT_EQ(lf(r.out), "Usage: " + exe_path(prog) + " <config_path>\n") << prog;
        }
        // Without even a program name, a fallback name.
        ProcessResult r = run_process(exe_path("tavo-argc0"), {exe_path(prog)}, 30000);
        EXPECT_EQ(r.exit_code, 1) << prog;
        EXPECT_TRUE(usage_with_fallback(r.out, prog)) << prog;
    }
    EXPECT_FALSE(file_exists(dir().seg_path("mmap-0xff.bin")));
}

struct RegistrationCase {
    const char *name;
    const char *program;
    bool robots_config;  // the robots configuration exists
    bool hub_config;     // the hub configuration exists
    const char *err_line;
    int code;
    const char *robots_text = nullptr;  // in place of the shipped configuration
    const char *reason_line = nullptr;  // the line after err_line that says why
};

// A robots configuration whose writer lacks its channel number.
constexpr const char *kNoChannelId = R"({"robots": [{"name": "Robot", "shm_pdu_writers": [
    {"type": "t", "org_name": "o", "name": "n", "pdu_size": 48, "write_cycle": 1,
     "method_type": "SHM"}]}]})";

// The runtime's own line on standard error, then the program's line (with
// no line end) and exit code 1. torvik's master thread is stopped on this
// path: the process still ends with its exit code, not a crash. A torvik
// whose master could not be made registers nothing: it ends at once.
TEST_F(PduCommunicationTest, RefusedRegistrationEndsWithItsResult) {
    const RegistrationCase cases[] = {
        {"plant, no robots configuration", "torvik", false, true,
         "Error: Config file does not exist.", 2},
        {"controller, no robots configuration", "partaker", false, true,
         "Error: Config file does not exist.", 2},
        {"controller, no master", "partaker", true, true, "ERROR: Not found tavo-master on this PC",
         5},
        {"plant, no hub configuration", "torvik", true, false, nullptr, 0},
        {"controller, a key missing", "partaker", true, true,
         "JSON parsing error: [json.exception.out_of_range.403] key 'channel_id' not found", 5,
         kNoChannelId, "ERROR: in the robots configuration custom.json"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedHubDir sub(c.hub_config);
        if (c.robots_config) {
            write_file(sub.path(kConfig),
                       c.robots_text ? c.robots_text : sample_config("pdu_communication.json"));
        }
        ProcessResult r = run_process(exe_path(c.program), {kConfig}, 30000);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        if (c.err_line != nullptr) {
            EXPECT_TRUE(contains_line(r.err, c.err_line)) << r.err;
            if (c.reason_line) {
                EXPECT_TRUE(contains_line(r.err, c.reason_line)) << r.err;
            }
            EXPECT_TRUE(has_register_failure(r.out, c.code)) << r.out;
        } else {
            EXPECT_TRUE(contains_line(r.out, "ERROR: torvik: tavo_conductor_start() failed"))
                << r.out;
            EXPECT_EQ(r.out.find("tavo_asset_register"), std::string::npos) << r.out;
        }
        if (!c.hub_config) {
            EXPECT_NE(lf(r.out).find("INFO: tavo::create_master() Failed\n"), std::string::npos)
                << r.out;
        }
    }
}

// A second controller of the same name beside a running pair: the runtime's
// refusal comes with its reason, which was only in the shared log before.
TEST_F(PduCommunicationTest, ASecondControllerIsToldWhyItIsRefused) {
    Process torvik(exe_path("torvik"), {kConfig});
    ASSERT_TRUE(torvik.wait_for_output("WAIT START")) << torvik.out_so_far();
    Process partaker(exe_path("partaker"), {kConfig});
    ASSERT_TRUE(partaker.wait_for_output("WAIT START")) << partaker.out_so_far();
    ProcessResult r = run_process(exe_path("partaker"), {kConfig}, 30000);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_TRUE(contains_line(lf(r.err), "ERROR: Can not register asset")) << r.err;
    EXPECT_TRUE(contains_line(
        lf(r.err),
        "ERROR: asset Reader not registered: an asset of that name is registered already"))
        << r.err;
    EXPECT_TRUE(has_register_failure(r.out, 5)) << r.out;
    ASSERT_EQ(hub_cmd("start"), 0);
    ASSERT_TRUE(wait_until([] { return hub_state() == "TavoSim_Running"; }, 30000));
    stop_and_reset();
    EXPECT_EQ(torvik.wait(30000).exit_code, 0);
    EXPECT_EQ(partaker.wait(30000).exit_code, 0);
}

}  // namespace

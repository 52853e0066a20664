// The asset life cycle with real processes: a master running the conductor,
// asset programs that register, wait for the start, step or drive their own
// time, and answer stop and reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "hub_session.h"

namespace {

using namespace tavo_test;

// Runs a master and asset programs as separate processes and steers them by requesting start, stop
// and reset. A test keeps in step with them by waiting for a line of output or for a simulation
// state, and checks the collected output once the process has finished. A stepping asset's run is
// complete only after stop and then reset, so the tests wait for its WAIT RESET line and the
// stopped state before they request the reset. The probe's first argument picks its behaviour:
// step, manual, idle or external.
std::string entry(const std::string &name, int ch, int size) {
    // Holds all the keys that create_writer and create_reader ask for, since a missing one raises
    // the JSON library's error. Only create_writer reads method_type; carrying it in both lists
    // lets an entry serve in either role.
    return "{\"type\":\"t\",\"org_name\":\"o\",\"name\":\"" + name +
           "\",\"channel_id\":" + std::to_string(ch) + ",\"pdu_size\":" + std::to_string(size) +
           ",\"write_cycle\":1,\"method_type\":\"SHM\"}";
}

// One file for plant and controller: the plant writes "motor" (channel 0),
// the controller "pos" (channel 1).
std::string robots_file() {
    return "{\"robots\":[{\"name\":\"Robot\",\"shm_pdu_writers\":[" + entry("motor", 0, 16) +
           "],\"shm_pdu_readers\":[" + entry("pos", 1, 16) + "]}]}";
}

class AssetLifecycle : public HubSession {
protected:
    std::string robots() { return write_text("robots.json", robots_file()); }
};

// Returns the number after "key=", or -1 when the key is absent, a value the callers never expect.
// For key "own", a line with "own=3000" is read from just past the equals sign, and stoll stops at
// the first character that is no digit. It throws if no number follows.
long long field(const std::string &line, const std::string &key) {
    size_t p = line.find(key + "=");
    return p == std::string::npos ? -1 : std::stoll(line.substr(p + key.size() + 1));
}

TEST_F(AssetLifecycle, FullCycleWithResetWhileWaitingAndASecondRun) {
    start_master(1000, 1000);
    // Step size 1000, model 0, two runs, and a pause in the tenth step. The pause makes the end of
    // the first run predictable: without it the number of steps made before the stop would depend
    // on timing.
    Process &a = asset({"step", "Plant", robots(), "1000", "0", "2", "pause", "10"});
    ASSERT_TRUE(a.wait_for_output("WAIT START", kWaitMs)) << a.out_so_far() << a.err_so_far();

    // A reset while the asset waits for the start is answered; the wait
    // goes on.
    ASSERT_TRUE(request("reset"));
    ASSERT_TRUE(a.wait_for_output("RESET own=0 steps=0", kWaitMs)) << a.out_so_far();
    // The asset's line alone shows only its own answer; waiting for the state too means the start
    // is requested once the simulation has settled.
    ASSERT_TRUE(wait_state("stopped"));

    ASSERT_TRUE(request("start"));
    // Held in its tenth step until the stop has been requested, the asset's
    // next attempt finds the simulation stopping.
    ASSERT_TRUE(a.wait_for_output("PAUSED", kWaitMs)) << a.out_so_far();
    ASSERT_TRUE(request("stop"));
    ASSERT_TRUE(a.wait_for_output("WAIT RESET", kWaitMs)) << a.out_so_far();
    // The simulation already counts as stopped while the asset still sits in its start call,
    // waiting for the reset.
    ASSERT_TRUE(wait_state("stopped"));
    // The run ends only once the reset has been answered.
    EXPECT_TRUE(a.running());
    EXPECT_EQ(a.out_so_far().find("START RESULT"), std::string::npos);

    ASSERT_TRUE(request("reset"));
    // A stepping run that was stopped and reset makes start return 4. This is the regular end: the
    // program still exits with 0 below.
    ASSERT_TRUE(a.wait_for_output("START RESULT 4", kWaitMs)) << a.out_so_far();
    ASSERT_TRUE(wait_state("stopped"));

    // A second start after the reset runs again.
    ASSERT_TRUE(wait_until([&] { return count_of(a.out_so_far(), "WAIT START") == 2; }, kWaitMs));
    ASSERT_TRUE(request("start"));
    // The output gathers both runs, so a plain wait for this line would be met at once by the
    // first run's. Counting to two waits for the second.
    ASSERT_TRUE(wait_until([&] { return count_of(a.out_so_far(), "INFO: start simulation") == 2; },
                           kWaitMs));
    ASSERT_TRUE(request("stop"));
    ASSERT_TRUE(wait_until([&] { return count_of(a.out_so_far(), "WAIT RESET") == 2; }, kWaitMs));
    ASSERT_TRUE(wait_state("stopped"));
    ASSERT_TRUE(request("reset"));
    ProcessResult r = finish(a);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(count_of(r.out, "START RESULT 4"), 2);

    // The expected pieces need only appear in this order, with other lines allowed between them.
    // The initialisation phase makes three steps of 1000 itself, which is why the first step after
    // "start simulation" begins at own=3000 and not at 0.
    EXPECT_TRUE(in_order(r.out, {"Robot: Robot, PduWriter: motor\nchannel_id: 0 pdu_size: 16\n",
                                 "INFO: asset(Plant) is registered.\n",
                                 "REGISTER 0",
                                 "WAIT START\n",
                                 "RESET own=0 steps=0",
                                 "WAIT RUNNING\n",
                                 "PDU CREATED\n",
                                 "INIT own=0",
                                 "SYNC MODE: true\n",
                                 "INIT STEPS calls=3 result=0 own=3000",
                                 "INFO: start simulation\n",
                                 "STEP own=3000",
                                 "STEP own=9000",
                                 "PAUSED\n",
                                 "NOT RUNNING: curr = 3\n",
                                 "WAIT STOP\n",
                                 "WAIT RESET\n",
                                 "RESET own=",
                                 "INFO: stopped simulation\n",
                                 "START RESULT 4",
                                 "WAIT START\n",
                                 "INFO: start simulation\n",
                                 "INFO: stopped simulation\n",
                                 "START RESULT 4"}));
    // The second run's stop may also be seen by the loop itself, after an
    // attempt that ended on the clock.
    for (const std::string &l : lines_with(r.out, "NOT RUNNING: curr = ")) {
        EXPECT_EQ(l, "NOT RUNNING: curr = 3");
    }
    // Lock-step: each step sees the world exactly one step ahead of the
    // asset's own time, and the own time grows by one step per call.
    std::vector<std::string> steps = lines_with(r.out, "STEP own=");
    // Three steps from the initialisation and seven from the loop, own=3000 to own=9000, make ten.
    // The second run must add no such line, as the count covers the whole output.
    ASSERT_EQ(steps.size(), 10u);
    // For i = 9 the line must show own=9000 and world=10000. A skipped or doubled step would shift
    // every later line and fail here.
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(field(steps[i], "own"), 1000LL * long(i)) << steps[i];
        EXPECT_EQ(field(steps[i], "world"), 1000LL * long(i + 1)) << steps[i];
    }
    // Both spellings are searched because the asset's error lines begin with either "Error:" or
    // "ERROR:".
    EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
}

TEST_F(AssetLifecycle, ManualTimingSleepsInWholeSteps) {
    start_master(1000, 1000);
    // The arguments after the model 0 are the sleeps to make, one output line for each.
    Process &a = asset(
        {"manual", "Manual", robots(), "1000", "0", "0", "1", "999", "1000", "1001", "-5000"});
    ASSERT_TRUE(a.wait_for_output("WAIT START", kWaitMs)) << a.out_so_far() << a.err_so_far();
    ASSERT_TRUE(request("start"));
    // No stop or reset is requested: under manual timing the run ends when the callback returns,
    // and start then gives 0.
    ProcessResult r = finish(a);
    EXPECT_EQ(r.exit_code, 0);
    // With a step of 1000, a sleep moves the asset's time in whole steps until the requested span
    // is covered: 999 takes one step and 1001 takes two. Zero still makes one step, while a
    // negative span makes none and is no error.
    const std::vector<std::string> want = {
        "SLEEP 0 result=0 advanced=1000",    "SLEEP 1 result=0 advanced=1000",
        "SLEEP 999 result=0 advanced=1000",  "SLEEP 1000 result=0 advanced=1000",
        "SLEEP 1001 result=0 advanced=2000", "SLEEP -5000 result=0 advanced=0"};
    EXPECT_EQ(lines_with(r.out, "SLEEP "), want) << r.out;
    // A start while the simulation runs is refused.
    EXPECT_TRUE(in_order(r.out, {"INFO: start simulation\n", "NESTED START 22", "START RESULT 0"}));
    EXPECT_NE(r.err.find("Error: simulation state(2) is invalid, expeting TavoSim_Stopeed.\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("INFO: stopped simulation"), std::string::npos);
}

TEST_F(AssetLifecycle, PlantAndControllerExchangeRecords) {
    start_master(1000, 1000);
    std::string cfg = robots();
    // Both programs read the same file but register with models 0 and 1, so
    // tavo_asset_impl_load_robots swaps the lists: channel 0 is a writer for the plant and a
    // reader for the controller.
    Process &plant = asset({"step", "Plant", cfg, "1000", "0", "1", "write", "Robot", "0"});
    Process &ctrl = asset({"step", "Ctrl", cfg, "1000", "1", "1", "read", "Robot", "0"});
    // Both must be waiting before the start is requested, so that both take part in the run from
    // its beginning.
    ASSERT_TRUE(plant.wait_for_output("WAIT START", kWaitMs)) << plant.err_so_far();
    ASSERT_TRUE(ctrl.wait_for_output("WAIT START", kWaitMs)) << ctrl.err_so_far();
    ASSERT_TRUE(request("start"));
    // Enough records for the order check below to mean something; the stop is requested only after
    // them.
    ASSERT_TRUE(wait_until([&] { return count_of(ctrl.out_so_far(), "READ ") >= 200; }, kWaitMs))
        << ctrl.out_so_far();
    ASSERT_TRUE(request("stop"));
    ASSERT_TRUE(plant.wait_for_output("WAIT RESET", kWaitMs));
    ASSERT_TRUE(ctrl.wait_for_output("WAIT RESET", kWaitMs));
    ASSERT_TRUE(wait_state("stopped"));
    ASSERT_TRUE(request("reset"));
    ProcessResult p = finish(plant), c = finish(ctrl);
    EXPECT_NE(p.out.find("START RESULT 4"), std::string::npos) << p.out;
    EXPECT_NE(c.out.find("START RESULT 4"), std::string::npos) << c.out;

    // The controller writes the file's reader list.
    EXPECT_NE(p.out.find("Robot: Robot, PduWriter: motor\nchannel_id: 0 pdu_size: 16\n"),
              std::string::npos);
    EXPECT_NE(c.out.find("Robot: Robot, PduWriter: pos\nchannel_id: 1 pdu_size: 16\n"),
              std::string::npos);
    // The plant's step counts arrive in order.
    long long last = -1, max = 0;
    for (const std::string &l : lines_with(c.out, "READ ")) {
        // Skips the five characters of "READ " to reach the number.
        long long v = std::stoll(l.substr(5));
        // Equal neighbours are allowed, since a record may be read again before the plant has
        // written the next. Only a step back is an error.
        EXPECT_GE(v, last) << l;
        last = v;
        if (v > max) max = v;
    }
    // A run of nothing but zeros would pass the order check, so one larger value is needed to show
    // that the plant's counts really arrived.
    EXPECT_GT(max, 0);
    EXPECT_EQ(p.err + c.err, "");
    EXPECT_EQ(c.out.find("FAILED"), std::string::npos);
}

// The master times out an asset whose last contact lies 30 s back as soon
// as a transition waits for its answer. A healthy asset that has merely
// waited long keeps its contact fresh.
TEST_F(AssetLifecycle, LongWaitsForStartAndResetDoNotTimeOut) {
    start_master(1000, 1000);
    Process &a = asset({"step", "Patient", robots(), "1000", "0", "1"});
    ASSERT_TRUE(a.wait_for_output("WAIT START", kWaitMs)) << a.err_so_far();
    // Sets the last contact 31,000,000 microseconds back, 1 s beyond the limit, and waits for the
    // asset to renew it. This must be done before the start is requested, because the pending
    // transition is what makes the master look at the contact time.
    ProcessResult rw = rewind("Patient", 31000000, true);
    EXPECT_NE(rw.out.find("REFRESHED"), std::string::npos) << rw.out;
    ASSERT_TRUE(request("start"));
    ASSERT_TRUE(wait_state("running"));
    ASSERT_TRUE(a.wait_for_output("STEP own=1000", kWaitMs));

    ASSERT_TRUE(request("stop"));
    ASSERT_TRUE(a.wait_for_output("WAIT RESET", kWaitMs));
    ASSERT_TRUE(wait_state("stopped"));
    // The same again for the wait for the reset, which has to keep the contact fresh on its own.
    rw = rewind("Patient", 31000000, true);
    EXPECT_NE(rw.out.find("REFRESHED"), std::string::npos) << rw.out;
    ASSERT_TRUE(request("reset"));
    ProcessResult r = finish(a);
    EXPECT_NE(r.out.find("START RESULT 4"), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(wait_state("stopped")) << state();
    EXPECT_EQ(r.err, "");
}

// A silent asset forces the error state while another waits for the
// running state: that wait ends and the start fails instead of hanging.
TEST_F(AssetLifecycle, ErrorDuringStartHandshakeEndsTheStart) {
    start_master(1000, 1000);
    // Without a "robots" key no robots are loaded, so the two assets differ only in whether they
    // answer.
    std::string cfg = write_text("empty.json", "{}");
    Process &silent = asset({"idle", "Silent", cfg, "1000"});
    ASSERT_TRUE(silent.wait_for_output("IDLE", kWaitMs)) << silent.err_so_far();
    Process &a = asset({"step", "Waiter", cfg, "1000", "0", "1"});
    ASSERT_TRUE(a.wait_for_output("WAIT START", kWaitMs)) << a.err_so_far();
    ASSERT_TRUE(request("start"));
    // Waiter has to be inside its wait for the running state first; an error raised earlier would
    // end a different wait and print other lines.
    ASSERT_TRUE(a.wait_for_output("WAIT RUNNING", kWaitMs));
    // Here no renewal is awaited, as the idle asset does not make contact by itself. Its contact
    // time stays beyond the limit while the start is pending.
    rewind("Silent", 31000000, false);
    ProcessResult r = finish(a);
    EXPECT_FALSE(r.timed_out);
    EXPECT_NE(r.out.find("START RESULT 5"), std::string::npos) << r.out;
    // The whole stream is compared: the line for the failed run appears once, followed by the line
    // of the start that gave up.
    EXPECT_EQ(r.err,
              "ERROR: asset(Waiter) the simulation has ended in error\n"
              "Error: can not wait running for start.\n");
    EXPECT_EQ(r.out.find("INFO: start simulation"), std::string::npos);
    EXPECT_EQ(state(), "error");
    // A reset also leads out of the error state, back to stopped.
    ASSERT_TRUE(request("reset"));
    EXPECT_EQ(state(), "stopped");
}

TEST_F(AssetLifecycle, ExternalClientTransfersWithoutSync) {
    start_master(1000, 1000);
    Process &plant = asset({"step", "Plant", robots(), "1000", "0", "1"});
    ASSERT_TRUE(plant.wait_for_output("WAIT START", kWaitMs)) << plant.err_so_far();
    ASSERT_TRUE(request("start"));
    // Past the plant's zero-write of the synchronisation phase.
    ASSERT_TRUE(plant.wait_for_output("INIT STEPS", kWaitMs)) << plant.out_so_far();

    ProcessResult x = run(exe_path("tavo_asset_probe"), {"external", "Robot", "0"});
    EXPECT_EQ(x.exit_code, 0) << x.out << x.err;
    // The two lists are checked differently: err must equal all the lines of the case, while out
    // names lines that must be among those printed.
    struct Row {
        const char *label;
        int code;
        std::vector<std::string> err;
        std::vector<std::string> out;
    };
    // The rows depend on one another: the first init succeeds, so the second is refused with 5,
    // and the transfers work only because of the first. The last row is refused since the plant's
    // simulation is running, which is state 2.
    const Row rows[] = {
        {"init", 0, {}, {"INFO: Success for external initialization."}},
        {"init-again", 5, {}, {}},
        {"write", 0, {}, {}},
        {"read", 0, {}, {}},
        {"read-null-robot", 22, {"Error: robo_name is not set."}, {}},
        {"write-empty-robot", 22, {"Error: robo_name is not set."}, {}},
        {"read-null-buffer", 22, {"Error: Invalid buffer or buffer_len."}, {}},
        {"write-zero-len", 22, {"Error: Invalid buffer or buffer_len."}, {}},
        {"read-unknown-robot", 5, {"Error: Failed to read PDU data."}, {}},
        {"write-unknown-robot", 5, {"Error: Failed to write PDU data."}, {}},
        {"sleep", 0, {}, {}},
        {"start", 22, {"Error: simulation state(2) is invalid, expeting TavoSim_Stopeed."}, {}},
    };
    for (const Row &row : rows) {
        // The probe's output is cut into one block per label on each stream, so a line printed by
        // one call cannot satisfy the row of another.
        CaseBlock e = case_block(x.err, row.label), o = case_block(x.out, row.label);
        ASSERT_TRUE(e.found && o.found) << row.label << "\n" << x.out << x.err;
        EXPECT_EQ(e.result, row.code) << row.label;
        EXPECT_EQ(e.lines, row.err) << row.label;
        for (const std::string &l : row.out) {
            EXPECT_NE(std::find(o.lines.begin(), o.lines.end(), l), o.lines.end())
                << row.label << ": " << l;
        }
        // A call that fails must not announce a success as well.
        if (row.code != 0) {
            EXPECT_EQ(std::count_if(o.lines.begin(), o.lines.end(),
                                    [](const std::string &l) { return l.rfind("INFO", 0) == 0; }),
                      0)
                << row.label;
        }
    }
    EXPECT_NE(x.out.find("SAME 1"), std::string::npos);
    // The client's own time stays at 0 even though it called sleep, whereas the world time it sees
    // has moved on with the running simulation.
    EXPECT_NE(x.out.find("OWN 0"), std::string::npos);
    EXPECT_EQ(x.out.find("WORLD 0\n"), std::string::npos);

    // The external client has ended by now, and the plant must still get through its stop and
    // reset as usual.
    ASSERT_TRUE(request("stop"));
    ASSERT_TRUE(plant.wait_for_output("WAIT RESET", kWaitMs));
    ASSERT_TRUE(wait_state("stopped"));
    ASSERT_TRUE(request("reset"));
    EXPECT_NE(finish(plant).out.find("START RESULT 4"), std::string::npos);
}

TEST_F(AssetLifecycle, ChannelSizeBelowOneIsRefused) {
    start_master(1000, 1000);
    // Both sizes are whole 32-bit numbers, so get_int32 lets them pass; the refusal comes only
    // when the channel is created. That is why the channel line with the size is still printed
    // before registration fails with 5.
    for (const char *size : {"-8", "0"}) {
        // The size is part of the file name and of the asset name, so the two rounds share
        // neither.
        std::string cfg = write_text(std::string("size") + size + ".json",
                                     "{\"robots\":[{\"name\":\"Robot\",\"shm_pdu_writers\":[" +
                                         entry("w", 2, std::atoi(size)) + "]}]}");
        ProcessResult r = run(exe_path("tavo_asset_probe"),
                              {"step", std::string("Size") + size, cfg, "1000", "0", "1"});
        EXPECT_NE(r.out.find("REGISTER 5"), std::string::npos) << size << r.out;
        EXPECT_NE(r.out.find(std::string("channel_id: 2 pdu_size: ") + size + "\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.err, "ERROR: Can not create_pdu_channel()\n") << size;
    }
}

TEST_F(AssetLifecycle, NoMasterIsReported) {
    // No master is started in this test, so registration has to fail with 5, the same code that
    // the in-process checks expect.
    ProcessResult r =
        run(exe_path("tavo_asset_probe"), {"step", "Alone", robots(), "1000", "0", "1"});
    EXPECT_NE(r.out.find("REGISTER 5"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("ERROR: Not found tavo-master on this PC\n"), std::string::npos) << r.err;
}

}  // namespace

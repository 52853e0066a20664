// How a run of torvik and partaker ends at the moments where it could end
// dishonestly: a request in the gap after the reset, a storm of requests,
// an asset paused across a master's restart, an asset or a master that dies
// during the reset, and an asset in a pid namespace of its own.
#include <atomic>
#include <random>
#include <thread>

#include "sample_testing.h"

using namespace tavo::samples::testing;

namespace {

constexpr const char *kConfig = "custom.json";

ProcessResult lf(ProcessResult r) {
    r.out = tavo::samples::testing::lf(r.out);
    r.err = tavo::samples::testing::lf(r.err);
    return r;
}

ProcessResult cmd(const std::string &arg) {
    return lf(run_process(exe_path("tavo-cmd"), {arg}, 30000));
}

ProcessResult finish(Process &p) { return lf(p.wait(30000)); }

bool in_transition(const std::string &state) {
    return state.find("TavoSim_Starting") != std::string::npos ||
           state.find("TavoSim_Stopping") != std::string::npos ||
           state.find("TavoSim_Resetting") != std::string::npos;
}

class RunEnd : public HubDirTest {
protected:
    void SetUp() override {
        HubDirTest::SetUp();
        write_file(dir().path(kConfig), sample_config("pdu_communication.json"));
    }

    // torvik and partaker up and waiting for the start.
    void start_pair(std::unique_ptr<Process> &torvik, std::unique_ptr<Process> &partaker) {
        torvik = std::make_unique<Process>(exe_path("torvik"), std::vector<std::string>{kConfig});
        ASSERT_TRUE(torvik->wait_for_output("WAIT START")) << torvik->out_so_far();
        partaker =
            std::make_unique<Process>(exe_path("partaker"), std::vector<std::string>{kConfig});
        ASSERT_TRUE(partaker->wait_for_output("WAIT START")) << partaker->out_so_far();
    }

    // Started, and running with a record seen on each side.
    void run_a_while(Process &torvik, Process &partaker) {
        ASSERT_EQ(0, hub_cmd("start"));
        EXPECT_TRUE(wait_until(
            [&] {
                return torvik.out_so_far().find("motor data(") != std::string::npos &&
                       partaker.out_so_far().find("pos data(") != std::string::npos;
            },
            60000))
            << torvik.out_so_far() << partaker.out_so_far();
    }

    void stop_and_wait_stopped() {
        ASSERT_EQ(0, hub_cmd("stop"));
        ASSERT_TRUE(wait_until([] { return hub_state() == "TavoSim_Stopped"; }, 30000))
            << hub_state();
    }
};

// Once the master's own run has answered the reset, the master takes no
// more requests: a start in the gap before it ends is refused, never
// accepted and dropped, and the record is left as the reset left it.
TEST_F(RunEnd, AStartInTheGapAfterTheResetIsRefused) {
    std::unique_ptr<Process> torvik, partaker;
    start_pair(torvik, partaker);
    run_a_while(*torvik, *partaker);
    stop_and_wait_stopped();
    ASSERT_EQ(0, hub_cmd("reset"));
    int tries = 0;
    for (;; ++tries) {
        ProcessResult r = cmd("start");
        ASSERT_NE(0, r.exit_code) << "start accepted after the reset: " << r.out;
        if (r.exit_code == 2) break;
        ASSERT_EQ(1, r.exit_code) << r.out << r.err;
        ASSERT_LT(tries, 2000) << "the master does not end";
    }
    ProcessResult rt = finish(*torvik), rp = finish(*partaker);
    EXPECT_EQ(0, rt.exit_code) << rt.out;
    EXPECT_EQ(0, rp.exit_code) << rp.out;
    ProcessResult s = cmd("state");
    EXPECT_EQ(2, s.exit_code);
    EXPECT_EQ(
        "TavoSim_Stopped (tavo-master (pid " + std::to_string(torvik->pid()) + ") has ended)\n",
        s.out);
}

// Requests from several shells at once while the run ends: whatever was
// accepted is carried out, and the master leaves no transition behind.
TEST_F(RunEnd, RequestStormLeavesNoTransitionBehind) {
    std::unique_ptr<Process> torvik, partaker;
    start_pair(torvik, partaker);
    run_a_while(*torvik, *partaker);
    std::atomic<int> sent{0};
    std::atomic<bool> over{false};
    std::vector<std::thread> shells;
    for (int t = 0; t < 3; ++t) {
        shells.emplace_back([&, t] {
            std::mt19937 rng(17 + t);
            const char *what[] = {"start", "stop", "reset"};
            while (!over) {
                cmd(what[rng() % 3]);
                ++sent;
            }
        });
    }
    wait_until([&] { return !torvik->running(); }, 60000);
    over = true;
    for (auto &s : shells) s.join();
    // What the storm left running is driven to its end by hand.
    bool ended = wait_until(
        [&] {
            if (!torvik->running()) return true;
            std::string state = hub_state();
            if (state == "TavoSim_Running") cmd("stop");
            if (state == "TavoSim_Stopped") cmd("reset");
            return false;
        },
        90000);
    EXPECT_TRUE(ended) << hub_state();
    finish(*torvik);
    finish(*partaker);
    ProcessResult s = cmd("state");
    EXPECT_EQ(2, s.exit_code) << s.out;
    EXPECT_FALSE(in_transition(s.out)) << s.out << " after " << sent << " requests";
}

// partaker paused while its master is killed and another master starts in
// the same directory: once it goes on, its run has ended with the master it
// joined; it never takes part in the new one, whose own asset runs through.
TEST_F(RunEnd, AnAssetPausedAcrossAMasterRestartEndsItsRun) {
    if (!has_signals()) GTEST_SKIP() << "no signals to pause a process with";
    std::unique_ptr<Process> t1, p1;
    start_pair(t1, p1);
    ASSERT_TRUE(send_signal(p1->pid(), Signal::Pause));
    uint32_t first_master = t1->pid();
    t1->kill();
    std::unique_ptr<Process> t2, p2;
    start_pair(t2, p2);
    run_a_while(*t2, *p2);
    ASSERT_TRUE(send_signal(p1->pid(), Signal::Resume));
    ProcessResult r1 = finish(*p1);
    EXPECT_EQ(1, r1.exit_code) << r1.out << r1.err;
    EXPECT_NE(std::string::npos, r1.err.find("ERROR: tavo-master (pid " +
                                             std::to_string(first_master) + ") has ended\n"))
        << r1.err;
    EXPECT_EQ(std::string::npos, r1.out.find("data(")) << r1.out;
    stop_and_reset();
    ProcessResult rt = finish(*t2), rp = finish(*p2);
    EXPECT_EQ(0, rt.exit_code) << rt.out;
    EXPECT_EQ(0, rp.exit_code) << rp.out << rp.err;
}

// partaker dies after it answered the stop; the reset then cannot complete
// and the run ends in the error state: torvik, whose own asset answered the
// reset, does not report the run as a success.
TEST_F(RunEnd, TheMasterFailsWhenItsRunEndsInError) {
    std::unique_ptr<Process> torvik, partaker;
    start_pair(torvik, partaker);
    run_a_while(*torvik, *partaker);
    stop_and_wait_stopped();
    uint32_t asset = partaker->pid();
    partaker->kill();
    ASSERT_EQ(0, hub_cmd("reset"));
    ProcessResult rt = finish(*torvik);
    EXPECT_EQ(1, rt.exit_code) << rt.out << rt.err;
    EXPECT_NE(std::string::npos,
              rt.out.find("ERROR: asset_id=1 (pid " + std::to_string(asset) + ") has ended\n"))
        << rt.out;
    EXPECT_NE(std::string::npos,
              rt.err.find("ERROR: asset(Writer) the simulation has ended in error\n"))
        << rt.err;
    EXPECT_EQ("TavoSim_Error (tavo-master (pid " + std::to_string(torvik->pid()) + ") has ended)\n",
              cmd("state").out);
}

// partaker paused during the reset while torvik is killed: once it goes on
// and answers, the reset is not complete and never will be; it ends in
// failure rather than as a run that succeeded.
TEST_F(RunEnd, AnAssetWhoseMasterDiesDuringTheResetFails) {
    if (!has_signals()) GTEST_SKIP() << "no signals to pause a process with";
    std::unique_ptr<Process> torvik, partaker;
    start_pair(torvik, partaker);
    run_a_while(*torvik, *partaker);
    stop_and_wait_stopped();
    ASSERT_TRUE(send_signal(partaker->pid(), Signal::Pause));
    ASSERT_EQ(0, hub_cmd("reset"));
    ASSERT_TRUE(wait_until([] { return hub_state() == "TavoSim_Resetting"; }, 30000));
    uint32_t master = torvik->pid();
    torvik->kill();
    ASSERT_TRUE(send_signal(partaker->pid(), Signal::Resume));
    ProcessResult rp = finish(*partaker);
    EXPECT_EQ(1, rp.exit_code) << rp.out << rp.err;
    EXPECT_NE(std::string::npos,
              rp.err.find("ERROR: tavo-master (pid " + std::to_string(master) + ") has ended\n"))
        << rp.err;
}

// partaker in a pid namespace of its own (as in a container sharing the
// segment directory): its master's pid means nothing there, so it is not
// judged by it; it joins, and the run goes through as any other.
TEST_F(RunEnd, AnAssetInAPidNamespaceOfItsOwnJoins) {
    if (on_windows()) GTEST_SKIP() << "no pid namespaces";
    const std::string unshare = "/usr/bin/unshare";
    const std::vector<std::string> isolate = {"--pid", "--fork", "--mount-proc", "--kill-child"};
    std::vector<std::string> can = isolate;
    can.push_back("true");
    if (run_process(unshare, can, 15000).exit_code != 0) {
        GTEST_SKIP() << "no pid namespaces for this process";
    }
    Process torvik(exe_path("torvik"), {kConfig});
    ASSERT_TRUE(torvik.wait_for_output("WAIT START")) << torvik.out_so_far();
    std::vector<std::string> args = isolate;
    args.push_back(exe_path("partaker"));
    args.push_back(kConfig);
    Process partaker(unshare, args);
    ASSERT_TRUE(partaker.wait_for_output("WAIT START"))
        << partaker.out_so_far() << partaker.err_so_far();
    run_a_while(torvik, partaker);
    stop_and_reset();
    ProcessResult rt = finish(torvik), rp = finish(partaker);
    EXPECT_EQ(0, rt.exit_code) << rt.out;
    EXPECT_EQ(0, rp.exit_code) << rp.out << rp.err;
    EXPECT_EQ(std::string::npos, rt.out.find("has ended")) << rt.out;
}

}  // namespace

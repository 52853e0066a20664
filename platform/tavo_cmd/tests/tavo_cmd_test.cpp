// tavo-cmd against a live master and without one.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "hub_session.h"

namespace {

using namespace tavo_test;

class TavoCmd : public HubSession {
protected:
    ProcessResult cmd(const std::vector<std::string> &args) {
        return run(exe_path("tavo-cmd"), args);
    }
    bool wait_cmd_state(const std::string &name) {
        return wait_until([&] { return cmd({"state"}).out == name + "\n"; }, kWaitMs);
    }
};

TEST_F(TavoCmd, UsageIsRefused) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, {"bogus"}, {"start", "now"}, {"START"}}) {
        ProcessResult r = cmd(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, "usage: tavo-cmd start|stop|reset|state|dump|log\n");
        EXPECT_EQ(r.out, "");
    }
}

// No master segment, and no hub configuration at all: each answer says
// which, the second with the file it looked for and where, and the core's
// own line comes first on one stream.
// --help says what the program does and its commands, and does nothing else.
TEST_F(TavoCmd, HelpListsTheCommandsAndTouchesNothing) {
    for (const char *h : {"--help", "-h"}) {
        ProcessResult r = cmd({h});
        EXPECT_EQ(r.exit_code, 0) << h;
        for (const char *c : {"start", "stop", "reset", "state", "dump", "log"}) {
            EXPECT_NE(r.out.find(std::string("tavo-cmd ") + c), std::string::npos) << c << r.out;
        }
        EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(tavo::testkit::file_exists(dir().seg_path("mmap-0xff.bin")));
    EXPECT_FALSE(tavo::testkit::file_exists(dir().seg_path("flock.bin")));
}

// Watching a run leaves its shared log as it found it, however often.
TEST_F(TavoCmd, LookingLeavesTheSharedLogAsItWas) {
    start_master(1000, 1000);
    size_t before = split_lines(cmd({"log"}).out).size();
    ASSERT_GT(before, 0u);
    for (int i = 0; i < 20; ++i) {
        for (const char *c : {"state", "dump", "log"}) ASSERT_EQ(cmd({c}).exit_code, 0) << c;
    }
    EXPECT_EQ(before, split_lines(cmd({"log"}).out).size());
    // A request is no look: it writes its entries.
    ASSERT_EQ(cmd({"start"}).exit_code, 0);
    EXPECT_LT(before, split_lines(cmd({"log"}).out).size());
}

TEST_F(TavoCmd, WithoutMaster) {
    for (const char *c : {"start", "stop", "reset", "state", "dump", "log"}) {
        ProcessResult r = cmd({c});
        EXPECT_EQ(r.exit_code, 2) << c;
        EXPECT_NE(r.err.find("tavo-cmd: no tavo-master found on this PC (no master segment"),
                  std::string::npos)
            << c << r.err;
    }
    dir().remove_config();
    for (const char *c : {"start", "state"}) {
        ProcessResult r = cmd({c});
        EXPECT_EQ(r.exit_code, 2) << c;
        EXPECT_EQ(r.out, "tavo::get_simevent_controller() can not find cpp_core_config.json\n")
            << c;
        EXPECT_NE(r.err.find("tavo-cmd: no hub configuration "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("cpp_core_config.json in "), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("no tavo-master"), std::string::npos) << r.err;
    }
}

TEST_F(TavoCmd, BrokenHubConfiguration) {
    dir().write_config("{ not json");
    ProcessResult r = cmd({"start"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("tavo-cmd: JSON parsing error: "), std::string::npos) << r.err;
}

TEST_F(TavoCmd, DrivesALiveMasterRound) {
    start_master(1000, 1000);
    ProcessResult r = cmd({"state"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "TavoSim_Stopped\n");

    r = cmd({"stop"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "tavo-cmd: stop refused in state TavoSim_Stopped\n");

    r = cmd({"start"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "tavo-cmd: start accepted\n");
    ASSERT_TRUE(wait_cmd_state("TavoSim_Running"));
    r = cmd({"start"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "tavo-cmd: start refused in state TavoSim_Running\n");

    r = cmd({"dump"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(r.out.empty());
    r = cmd({"log"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(r.out.empty());

    r = cmd({"stop"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "tavo-cmd: stop accepted\n");
    ASSERT_TRUE(wait_cmd_state("TavoSim_Stopped"));
    r = cmd({"reset"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "tavo-cmd: reset accepted\n");
    ASSERT_TRUE(wait_cmd_state("TavoSim_Stopped"));
}

// A master that has ended takes no request, and a look at the record says
// how it was left and that its master has ended, in one line each.
TEST_F(TavoCmd, DeadMasterTakesNoRequest) {
    Process &m = start_master(1000, 1000);
    ASSERT_EQ(cmd({"state"}).out, "TavoSim_Stopped\n");
    std::string ended = "tavo-master (pid " + std::to_string(m.pid()) + ") has ended";
    m.kill();
    for (const char *c : {"start", "stop", "reset"}) {
        ProcessResult r = cmd({c});
        EXPECT_EQ(r.exit_code, 2) << c;
        EXPECT_EQ(r.err, "tavo-cmd: " + std::string(c) + " refused: " + ended + "\n") << c;
        EXPECT_EQ(r.out, "") << c;
    }
    ProcessResult r = cmd({"state"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "TavoSim_Stopped (" + ended + ")\n");
    EXPECT_EQ(r.err, "");
    for (const char *c : {"dump", "log"}) {
        r = cmd({c});
        EXPECT_EQ(r.exit_code, 2) << c;
        EXPECT_EQ(r.err, "tavo-cmd: " + ended + "\n") << c;
    }
}

// A participant killed inside the master lock does not stop the hub: the
// next requests go through once the lock is taken over.
TEST_F(TavoCmd, HubGoesOnAfterAHolderDiedInsideTheLock) {
    start_master(1000, 1000);
    Process holder(exe_path("tavo_core_probe"), {"lock-hold", "600000", dir().path("m")});
    ASSERT_TRUE(holder.wait_for_output("LOCKED", kWaitMs)) << holder.out_so_far();
    holder.kill();
    auto t0 = std::chrono::steady_clock::now();
    ProcessResult r = cmd({"start"});
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("tavo-cmd: start accepted\n"), std::string::npos) << r.out;
    ASSERT_TRUE(wait_cmd_state("TavoSim_Running"));
    EXPECT_EQ(cmd({"stop"}).exit_code, 0);
    ASSERT_TRUE(wait_cmd_state("TavoSim_Stopped"));
}

// Behind a holder that is paused, the read-only commands still answer: they
// need no lock, since they write nothing, not even to the shared log.
TEST_F(TavoCmd, ReadOnlyCommandsAnswerBehindAPausedHolder) {
    namespace tk = tavo::testkit;
    if (!tk::has_signals()) GTEST_SKIP() << "no signals to pause a process with";
    start_master(1000, 1000);
    Process holder(exe_path("tavo_core_probe"), {"lock-hold", "600000", dir().path("m")});
    ASSERT_TRUE(holder.wait_for_output("LOCKED", kWaitMs)) << holder.out_so_far();
    ASSERT_TRUE(tk::send_signal(holder.pid(), tk::Signal::Pause));
    for (const char *c : {"state", "dump", "log"}) {
        auto t0 = std::chrono::steady_clock::now();
        ProcessResult r = cmd({c});
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10)) << c;
        EXPECT_FALSE(r.timed_out) << c;
        EXPECT_EQ(r.exit_code, 0) << c << r.out << r.err;
        EXPECT_EQ(r.out.find("WARN"), std::string::npos) << c << r.out;
    }
    EXPECT_NE(cmd({"state"}).out.find("TavoSim_Stopped\n"), std::string::npos);
    tk::send_signal(holder.pid(), tk::Signal::Resume);
}

}  // namespace

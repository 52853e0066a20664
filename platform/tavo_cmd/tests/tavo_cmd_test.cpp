// tavo-cmd against a live master and without one.
#include <gtest/gtest.h>

#include <string>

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

TEST_F(TavoCmd, WithoutMaster) {
    for (const char *c : {"start", "stop", "reset", "state", "dump", "log"}) {
        ProcessResult r = cmd({c});
        EXPECT_EQ(r.exit_code, 2) << c;
        EXPECT_NE(r.err.find("tavo-cmd: no tavo-master found on this PC\n"), std::string::npos)
            << c << r.err;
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

}  // namespace

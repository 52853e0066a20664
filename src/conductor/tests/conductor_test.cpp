// The conductor in a process of its own: time configuration, a second
// start, stop and restart, and a master that cannot be set up.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "hub_session.h"

namespace {

using namespace tavo_test;

class Conductor : public HubSession {};

TEST_F(Conductor, TimeConfigSecondStartStopAndRestart) {
    ProcessResult r = run(probe(), {"cases", "1000", "5000"});
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // The master takes the maximum delay first and the step second.
    EXPECT_TRUE(
        in_order(r.out, {"START 1\n", "CONTROLLER max_delay=5000 delta=1000\n",
                         "SEGMENT max_delay=5000 delta=1000\n", "START 0\n", "STOPPED\n",
                         "START 1\n", "RESTARTED RUNNING\n", "STOPPED\n", "STOPPED AGAIN\n"}));
    EXPECT_EQ(count_of(r.out, "INFO: tavo_conductor thread start\n"), 2) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST_F(Conductor, StopRightAfterStart) {
    ProcessResult r = run(probe(), {"stopnow"});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(in_order(r.out, {"START 1\n", "STOPPED\n"})) << r.out;
}

// A host restarting from another thread while a stop polls: the stop returns
// once its own master has ended, and the later start keeps a master running.
TEST_F(Conductor, StopWhileAnotherThreadStarts) {
    ProcessResult r = run(probe(), {"race", "20"});
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("RACE DONE\n"), std::string::npos) << r.out;
}

// The master thread keeps its own controller: a process that leaves main
// while it runs ends cleanly.
TEST_F(Conductor, ExitWhileTheMasterThreadRuns) {
    ProcessResult r = run(probe(), {"exit-early"});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("START 1\n"), std::string::npos);
}

class ConductorConfig : public HubSession, public ::testing::WithParamInterface<const char *> {};

TEST_P(ConductorConfig, MasterThatCannotBeSetUpIsReported) {
    std::string text = GetParam();
    if (text == "none") {
        dir().remove_config();
    } else {
        dir().write_config(text);
    }
    ProcessResult r = run(probe(), {"stopnow"});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(in_order(r.out, {"INFO: tavo::create_master() Failed\n", "START 0\n", "STOPPED\n"}))
        << r.out;
    EXPECT_EQ(r.out.find("INFO: tavo_conductor thread start"), std::string::npos);
}

// Each case named by its text's words: ShmTypeMmap, NotJson, None.
INSTANTIATE_TEST_SUITE_P(Table, ConductorConfig,
                         ::testing::Values("{\"shm_type\":\"mmap\"}", "{ not json", "none"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             std::string name;
                             bool word_start = true;
                             for (const char *c = i.param; *c; ++c) {
                                 bool alnum = std::isalnum(static_cast<unsigned char>(*c)) != 0;
                                 if (alnum) name += char(word_start ? std::toupper(*c) : *c);
                                 word_start = !alnum;
                             }
                             return name;
                         });

}  // namespace

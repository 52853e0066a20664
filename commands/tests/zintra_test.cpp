// zintra as a real process: the asset start of an unregistered process ends
// at once with 22, whether a master runs or not, whatever the arguments, and
// the program says so with its exit code.
#include <memory>

#include "tavo_testkit/testkit.h"

using namespace tavo::testkit;

namespace {

class ZintraTest : public HubDirTest {};

std::string lf(const std::string &s) {
    std::string r;
    for (char c : s)
        if (c != '\r') r += c;
    return r;
}

void expect_not_initialized(const std::vector<std::string> &args) {
    ProcessResult r = run_process(exe_path("zintra"), args, 30000);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(lf(r.out), "Error: 22\n");
    EXPECT_EQ(lf(r.err), "Error: not initialized.\n");
}

TEST_F(ZintraTest, WithoutMasterPrintsTwentyTwo) {
    expect_not_initialized({});
    expect_not_initialized({"start", "--anything"});
}

#ifdef ZINTRA_TEST_WITH_MASTER
TEST_F(ZintraTest, WithMasterPrintsTwentyTwo) {
    // The drone simulator stand-in runs a master and waits for the start.
    write_file(dir().path("drone.json"),
               R"({"robots":[{"name":"DroneTransporter","shm_pdu_writers":[{"type":"DronePose",)"
               R"("org_name":"pose","name":"pose","channel_id":1,"pdu_size":48,)"
               R"("write_cycle":1,"method_type":"SHM"}]}]})");
    Process master(exe_path("tavo-skyrig-rsim"), {"drone.json"});
    ASSERT_TRUE(master.wait_for_output("WAIT START")) << master.out_so_far() << master.err_so_far();
    expect_not_initialized({});
    expect_not_initialized({"x"});
    EXPECT_TRUE(master.running());
}
#endif

}  // namespace

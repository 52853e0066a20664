// The entry functions: one master data and one controller of each kind per
// process, the role decided by the first call, and their failures.
#include <gtest/gtest.h>

#include "controllers_support.h"

using namespace tavo;
using namespace tavo::testkit;
using namespace tavo::test;

namespace {

// Drives the process-wide entry functions and checks what they return, print and leave in
// tavo::master_data_ptr. This process takes the master role once init() succeeds; the asset role
// is played by hub_probe() processes, whose printed result lines are compared. Controllers and
// master data outlive a single test, so TearDown drops them before the hub directory's own
// teardown.
class Entry : public HubDirTest {
protected:
    void TearDown() override {
        tavo::destroy();
        // destroy() keeps the master data in a process on the asset side, so the pointer is also
        // cleared directly.
        tavo::master_data_ptr.reset();
        tavo::utils::sem::flock::destroy(0);
        HubDirTest::TearDown();
    }
    bool quiet_init() {
        OutputCapture quiet;
        return tavo::init();
    }
};

TEST_F(Entry, InitWithoutConfigurationFailsAndCanBeRetried) {
    dir().remove_config();
    OutputCapture cap;
    EXPECT_FALSE(tavo::init());
    std::string out = cap.out();
    // Position 0 makes the warning the first output. With no file the type falls back to "shm",
    // which init() then rejects.
    EXPECT_EQ(0u, out.find("WARN: tavo::init() can not find cpp_core_config.json\n")) << out;
    EXPECT_NE(std::string::npos, out.find("Error: Invalid shared memory type: shm")) << out;
    EXPECT_FALSE(tavo::master_data_ptr);
    dir().write_config(dir().default_config());
    // The failed call must not have settled anything, or this second one could not succeed in the
    // same process.
    EXPECT_TRUE(quiet_init());
    EXPECT_TRUE(tavo::master_data_ptr);
}

TEST_F(Entry, MasterProcessMakesEverythingOnce) {
    ASSERT_TRUE(quiet_init());
    // This extra reference keeps the record readable for the log counts and lets later calls be
    // compared with the same object.
    auto md = tavo::master_data_ptr;
    EXPECT_EQ(1, count_log(*md, "tavo::init] tavo::init(): shared memory type = mmap"));
    EXPECT_TRUE(tavo::init());
    // A repeated init() logs its line again, but the next check shows that it keeps the existing
    // master data.
    EXPECT_EQ(2, count_log(*md, "tavo::init] tavo::init(): shared memory type = mmap"));
    EXPECT_EQ(md, tavo::master_data_ptr);

    auto master = tavo::create_master();
    ASSERT_TRUE(master);
    EXPECT_EQ(master, tavo::create_master());
    // The master controller's own event controller made the asset
    // controller over the master's data; nothing was loaded.
    EXPECT_EQ(1, count_log(*md, "tavo::create_partaker(): shared memory type = mmap"));
    auto assets = tavo::create_partaker();
    ASSERT_TRUE(assets);
    EXPECT_EQ(assets, tavo::create_partaker());
    EXPECT_EQ(md, tavo::master_data_ptr);
    auto events = tavo::get_simevent_controller();
    ASSERT_TRUE(events);
    EXPECT_EQ(events, tavo::get_simevent_controller());
    // Still one entry after several calls: the controller made along with the master is handed out
    // again without logging.
    EXPECT_EQ(1, count_log(*md, "tavo::get_simevent_controller(): shared memory type = mmap"));

    tavo::destroy();
    EXPECT_FALSE(tavo::master_data_ptr);
    // destroy() lets go of this process's objects only; the segment and lock files stay on disk.
    EXPECT_TRUE(file_exists(dir().seg_path("mmap-0xff.bin")));
    EXPECT_TRUE(file_exists(dir().seg_path("flock.bin")));
    OutputCapture quiet;
    EXPECT_FALSE(tavo::create_master());
}

TEST_F(Entry, CreateMasterWithoutMasterData) {
    OutputCapture cap;
    EXPECT_FALSE(tavo::create_master());
    std::string out = cap.out();
    EXPECT_EQ(0u, out.find("ASSERTION FAILED:")) << out;
    EXPECT_NE(std::string::npos, out.find(":tavo::create_master:")) << out;
    std::string tail = ":master_data_ptr != nullptr";
    // Without this guard a shorter output would make the unsigned subtraction below wrap, and
    // substr would throw.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(tail, out.substr(out.size() - tail.size())) << out;
}

TEST_F(Entry, WithoutConfigurationNothingIsMade) {
    dir().remove_config();
    OutputCapture cap;
    EXPECT_FALSE(tavo::create_partaker());
    EXPECT_FALSE(tavo::master_data_ptr);
    EXPECT_FALSE(tavo::get_simevent_controller());
    EXPECT_FALSE(tavo::master_data_ptr);
    // Comparing the whole output also proves that neither call prints anything further, such as a
    // failed attempt to open the segment.
    EXPECT_EQ(
        "tavo::create_partaker() can not find cpp_core_config.json\n"
        "tavo::get_simevent_controller() can not find cpp_core_config.json\n",
        cap.out());
}

TEST_F(Entry, WithoutMasterNothingIsMade) {
    OutputCapture cap;
    EXPECT_FALSE(tavo::create_partaker());
    EXPECT_FALSE(tavo::get_simevent_controller());
    std::string out = cap.out();
    // The configuration is readable here, so the call gets as far as opening the segment; id 255
    // is the 0xff in mmap-0xff.bin.
    EXPECT_NE(std::string::npos, out.find("ERROR: tavo_mmap_open() id=255")) << out;
    EXPECT_FALSE(tavo::master_data_ptr);
}

TEST_F(Entry, BrokenConfigurationRaisesAndLeavesNoMasterData) {
    // In turn: truncated JSON, a valid object without shm_type, and valid JSON that is not an
    // object. Unlike a missing file, each must raise from every entry function instead of
    // returning empty.
    const char *configs[] = {"{\"shm_type\": ", "{\"core_mmap_path\": \"seg\"}", "[1, 2]"};
    for (const char *text : configs) {
        SCOPED_TRACE(text);
        dir().write_config(text);
        EXPECT_ANY_THROW(tavo::init());
        EXPECT_FALSE(tavo::master_data_ptr);
        EXPECT_ANY_THROW(tavo::create_partaker());
        EXPECT_FALSE(tavo::master_data_ptr);
        EXPECT_ANY_THROW(tavo::get_simevent_controller());
        EXPECT_FALSE(tavo::master_data_ptr);
    }
    // shm_type present but no core_mmap_path: raised from the segment layer.
    dir().write_config("{\"shm_type\": \"mmap\"}");
    EXPECT_ANY_THROW(tavo::init());
    EXPECT_FALSE(tavo::master_data_ptr);
    EXPECT_ANY_THROW(tavo::create_partaker());
    EXPECT_FALSE(tavo::master_data_ptr);
}

TEST_F(Entry, AssetProcessOpensTheMasterOnceItRuns) {
    std::string go = dir().path("go");
    // Started before init(), so the probe's first attempt finds no master. It then waits for the
    // go file, which is written only after init() has succeeded, so the second attempt cannot come
    // too early.
    Process asset(hub_probe(), {"entry", "partaker-retry", go});
    ASSERT_TRUE(asset.wait_for_output("WAITING")) << asset.out_so_far();
    ASSERT_TRUE(quiet_init());
    write_file(go, "");
    auto r = asset.wait(20000);
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_EQ(1, count_lines(r.out, "FIRST empty MASTER_DATA empty")) << r.out;
    EXPECT_EQ(1, count_lines(r.out, "SECOND set SAME 1 ONE_LOAD 1 EVENTS set")) << r.out;
}

TEST_F(Entry, EventControllerFirstAlsoMakesTheAssetController) {
    ASSERT_TRUE(quiet_init());
    auto r = run_process(hub_probe(), {"entry", "simevent-first"}, 20000);
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_EQ(1,
              count_lines(r.out, "EVENTS set ASSET set NEW_LOG_ENTRIES 0 ONE_LOAD 1 SAME_EVENTS 1"))
        << r.out;
    // The log lies in the shared record, so the probe's entry can be counted here; this process
    // has not called create_partaker() itself.
    EXPECT_EQ(1, count_log(*tavo::master_data_ptr, "tavo::create_partaker(): shared memory type"));
}

TEST_F(Entry, DestroyInAnAssetProcessKeepsTheAssetSide) {
    ASSERT_TRUE(quiet_init());
    auto r = run_process(hub_probe(), {"entry", "destroy-asset"}, 20000);
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_EQ(1, count_lines(r.out,
                             "AFTER DESTROY MASTER_DATA set SAME_ASSET 1 SAME_EVENTS 1 REGISTER 1"))
        << r.out;
    // The registration made after destroy() reached the shared record. It still counts though the
    // probe has ended, since no later registration has reclaimed the slot.
    EXPECT_EQ(1u, tavo::master_data_ptr->layout()->asset_num);
}

}  // namespace

// The world clock: the maximum-delay rule, and what execute does with it
// through a run, a stop and a reset.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "controllers_support.h"
#include "tavo/core/simulation/time/the_world.h"

using namespace tavo;
using namespace tavo::testkit;
using namespace tavo::test;
using tavo::core::simulation::time::TheWorld;

namespace {

struct StepRow {
    int64_t max_delay, delta, world_before;
    std::vector<int64_t> times;
    bool advances;
};

TEST(TheWorldStep, MaximumDelayRule) {
    const StepRow rows[] = {
        {1000, 1000, 0, {}, true},       // an empty list never holds it
        {1000, 1000, 0, {0}, true},      // 0 - 0 > -1000
        {1000, 1000, 1000, {0}, false},  // lag of exactly the maximum delay
        {1000, 1000, 1000, {1}, true},
        {1000, 1000, 3000, {3000, 2000}, false},  // one asset holds it
        {1000, 500, 3000, {2001, 5000}, true},
        {0, 100, 100, {100}, false},  // no delay allowed: only assets ahead
        {0, 100, 100, {101}, true},
        {1000, 1000, 0, {INT64_MIN}, false},  // far behind, no overflow
        {1000, 1000, 0, {INT64_MAX}, true},
    };
    for (const auto &row : rows) {
        TheWorld w(row.max_delay, row.delta);
        while (w.get_world_time() < row.world_before) w.clock_step({});
        int64_t stall = w.get_stall_usec();
        int64_t after = w.clock_step(row.times);
        EXPECT_EQ(row.world_before + (row.advances ? row.delta : 0), after)
            << "world " << row.world_before << " max_delay " << row.max_delay;
        EXPECT_EQ(stall + (row.advances ? 0 : row.delta), w.get_stall_usec());
    }
}

TEST(TheWorldStep, WorkedExample) {
    TheWorld w(1000000, 1000000);
    EXPECT_EQ(1000000, w.clock_step({0}));
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(1000000, w.clock_step({0}));
        EXPECT_EQ(i * 1000000, w.get_stall_usec());
    }
    EXPECT_EQ(2000000, w.clock_step({1000000}));
    w.reset_world_time();
    EXPECT_EQ(0, w.get_world_time());
    EXPECT_EQ(3000000, w.get_stall_usec());
    EXPECT_EQ(1000000, w.get_max_delay());
    EXPECT_EQ(1000000, w.get_delta());
}

class WorldClock : public MasterProcess {
protected:
    void SetUp() override {
        MasterProcess::SetUp();
        ASSERT_TRUE(assets_->asset_register_polling("Plant"));
        ASSERT_TRUE(assets_->asset_register_polling("Ctrl"));
        ASSERT_TRUE(assets_->create_pdu_lchannel("Robot", 1, 48));
    }
    int64_t now() { return rec().timeset.current_usec; }
    void answer_all(bool (ITavoAssetController::*answer)(const std::string &, bool)) {
        ASSERT_TRUE(((*assets_).*answer)("Plant", true));
        ASSERT_TRUE(((*assets_).*answer)("Ctrl", true));
    }
};

TEST_F(WorldClock, NothingBeforeTheTimeConfiguration) {
    auto fresh = std::make_shared<TavoMasterControllerImpl>(md_);
    EXPECT_EQ(0, fresh->get_max_delay_usec());
    EXPECT_EQ(0, fresh->get_delta_usec());
    ASSERT_TRUE(events_->start());
    answer_all(&ITavoAssetController::start_feedback);
    auto before = read_bytes(dir().seg_path("mmap-0xff.bin"), 0, 1129368);
    EXPECT_FALSE(fresh->execute());
    EXPECT_EQ(before, read_bytes(dir().seg_path("mmap-0xff.bin"), 0, 1129368));
    EXPECT_FALSE(file_exists(dir().seg_path("mmap-0x100.bin")));

    fresh->set_time_config(3000, 1000);
    EXPECT_EQ(3000, fresh->get_max_delay_usec());
    EXPECT_EQ(1000, fresh->get_delta_usec());
    EXPECT_EQ(3000, int64_t(rec().timeset.max_delay_usec));
    EXPECT_EQ(1000, int64_t(rec().timeset.delta_usec));
}

TEST_F(WorldClock, RunStopAndReset) {
    master_->set_time_config(1000, 1000);
    ASSERT_TRUE(events_->start());
    answer_all(&ITavoAssetController::start_feedback);
    OutputCapture started;
    EXPECT_FALSE(master_->execute());  // starting -> running, PDU segment made
    std::string out = started.out();
    EXPECT_NE(std::string::npos, out.find("PDU DATA CREATED")) << out;
    EXPECT_EQ(TavoSim_Running, state());

    // Synchronisation phase: the clock stands still until both reported.
    EXPECT_FALSE(master_->execute());
    assets_->notify_write_pdu_done("Plant");
    EXPECT_FALSE(master_->execute());
    EXPECT_EQ(0, now());
    assets_->notify_write_pdu_done("Ctrl");

    EXPECT_TRUE(master_->execute());
    EXPECT_EQ(1000, now());
    EXPECT_FALSE(master_->execute());  // both lag by exactly the maximum delay
    assets_->notify_simtime("Plant", 1000);
    EXPECT_FALSE(master_->execute());
    EXPECT_EQ(1000, now());
    assets_->notify_simtime("Ctrl", 1000);
    EXPECT_TRUE(master_->execute());
    EXPECT_EQ(2000, now());
    EXPECT_EQ(2000, assets_->get_world_time());

    ASSERT_TRUE(events_->stop());
    EXPECT_FALSE(master_->execute());
    answer_all(&ITavoAssetController::stop_feedback);
    EXPECT_FALSE(master_->execute());
    EXPECT_EQ(TavoSim_Stopped, state());
    EXPECT_FALSE(master_->execute());
    EXPECT_EQ(2000, now());  // a stop leaves the clock

    ASSERT_TRUE(events_->reset());
    answer_all(&ITavoAssetController::reset_feedback);
    OutputCapture reset;
    EXPECT_FALSE(master_->execute());
    out = reset.out();
    EXPECT_NE(std::string::npos, out.find("EVENT: reset")) << out;
    EXPECT_EQ(TavoSim_Stopped, state());
    EXPECT_EQ(0, now());
    EXPECT_EQ(1, rec().pdu_meta_data.mode);

    // The next run starts from 0 again and takes the segment as it is.
    assets_->notify_simtime("Plant", 0);
    assets_->notify_simtime("Ctrl", 0);
    ASSERT_TRUE(events_->start());
    answer_all(&ITavoAssetController::start_feedback);
    OutputCapture restarted;
    EXPECT_FALSE(master_->execute());
    out = restarted.out();
    EXPECT_NE(std::string::npos, out.find("ALREADY CREATED PDU DATA")) << out;
    assets_->notify_write_pdu_done("Plant");
    assets_->notify_write_pdu_done("Ctrl");
    EXPECT_TRUE(master_->execute());
    EXPECT_EQ(1000, now());
}

TEST_F(WorldClock, ANewConfigurationRestartsTheClockButNotTheRecord) {
    master_->set_time_config(1000, 1000);
    ASSERT_TRUE(events_->start());
    answer_all(&ITavoAssetController::start_feedback);
    {
        OutputCapture quiet;
        master_->execute();
    }
    assets_->notify_write_pdu_done("Plant");
    assets_->notify_write_pdu_done("Ctrl");
    assets_->notify_simtime("Plant", 5000);
    assets_->notify_simtime("Ctrl", 5000);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(master_->execute());
    EXPECT_EQ(3000, now());
    master_->set_time_config(1000, 500);
    EXPECT_EQ(3000, now());
    EXPECT_TRUE(master_->execute());
    EXPECT_EQ(500, now());
}

// While stopped, running or in error only the master could change the state,
// so its cycle must not need the lock: a clock held elsewhere keeps running.
TEST_F(WorldClock, ExecuteTakesTheLockOnlyWhileATransitionWaits) {
    master_->set_time_config(1000, 1000);
    ASSERT_TRUE(events_->start());
    answer_all(&ITavoAssetController::start_feedback);
    {
        OutputCapture quiet;
        master_->execute();
    }
    assets_->notify_write_pdu_done("Plant");
    assets_->notify_write_pdu_done("Ctrl");
    assets_->notify_simtime("Plant", 5000);
    assets_->notify_simtime("Ctrl", 5000);

    md_->lock();
    auto running = std::async(std::launch::async, [&] { return master_->execute(); });
    ASSERT_EQ(std::future_status::ready, running.wait_for(std::chrono::seconds(20)));
    EXPECT_TRUE(running.get());
    EXPECT_EQ(1000, now());
    md_->unlock();

    // A waiting transition does take it.
    ASSERT_TRUE(events_->stop());
    answer_all(&ITavoAssetController::stop_feedback);
    md_->lock();
    auto stopping = std::async(std::launch::async, [&] { return master_->execute(); });
    EXPECT_EQ(std::future_status::timeout, stopping.wait_for(std::chrono::milliseconds(100)));
    EXPECT_EQ(TavoSim_Stopping, state());
    md_->unlock();
    ASSERT_EQ(std::future_status::ready, stopping.wait_for(std::chrono::seconds(20)));
    stopping.get();
    EXPECT_EQ(TavoSim_Stopped, state());
}

TEST_F(WorldClock, UnchangedTimeReportsStillRefreshTheContactTime) {
    assets_->notify_simtime("Plant", 7000);
    EXPECT_EQ(7000, int64_t(ev(0).ctime));
    int64_t old = get_clock_usec() - 31000000;
    ev(0).update_time = old;
    assets_->notify_simtime("Plant", 8000);  // a new time counts at once
    EXPECT_GT(int64_t(ev(0).update_time), old);
    ev(0).update_time = old;
    for (int i = 0; i < 256; ++i) assets_->notify_simtime("Plant", 8000);
    EXPECT_GT(int64_t(ev(0).update_time), old);
    EXPECT_EQ(8000, int64_t(ev(0).ctime));
}

// The step loop's reports go by name, to the slot that holds that name now:
// a slot that changed hands (freed after a time-out, taken by another
// process's asset, or by this process again) gets no time meant for or kept
// from its earlier occupant.
TEST_F(WorldClock, TimeReportsFollowTheNameThroughAFreedAndRetakenSlot) {
    assets_->notify_simtime("Plant", 5000);
    assets_->notify_simtime("Ctrl", 7000);
    ASSERT_EQ(5000, int64_t(ev(0).ctime));
    ASSERT_EQ(7000, int64_t(ev(1).ctime));

    ASSERT_TRUE(assets_->asset_unregister("Plant"));
    ASSERT_EQ(0, md_->alloc_asset("Other", 1, nullptr));  // another process's asset
    assets_->notify_simtime("Plant", 6000);
    EXPECT_EQ(0, int64_t(ev(0).ctime));
    assets_->notify_simtime("Ctrl", 8000);
    EXPECT_EQ(8000, int64_t(ev(1).ctime));

    ASSERT_TRUE(md_->free_asset("Other"));
    ASSERT_TRUE(assets_->asset_register_polling("Plant"));
    ASSERT_EQ("Plant", asset_name(0));
    ASSERT_EQ(0, int64_t(ev(0).ctime));
    assets_->notify_simtime("Plant", 5000);  // the time reported before the slot changed hands
    EXPECT_EQ(5000, int64_t(ev(0).ctime));
}

}  // namespace

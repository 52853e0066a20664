// A master process, asset processes and request processes meeting in one
// segment directory: whole runs, and transitions that wait for every answer.
#include <gtest/gtest.h>

#include "controllers_support.h"

using namespace tavo;
using namespace tavo::testkit;
using namespace tavo::test;
using tavo::data::TavoMasterData;

namespace {

// The fixture gives each role its own hub_probe process, while the test process maps the same
// record through md_ and reads it directly. Requests go through short-lived request processes, so
// nothing here changes the simulation state itself. Each test calls start() first, because rec()
// and everything built on it need a loaded md_.
class Hub : public HubDirTest {
protected:
    void TearDown() override {
        // The role loops end only when they see this file, so it has to exist before the waits
        // below. Writing it again after a test has already done so changes nothing.
        write_file(quit(), "");
        for (auto *p : children_) p->wait(20000);
        tavo::utils::sem::flock::destroy(0);
        HubDirTest::TearDown();
    }
    std::string quit() { return dir().path("quit"); }

    // The master and the assets; the record as this process maps it.
    void start(std::vector<std::vector<std::string>> assets) {
        // With the program name this makes the five arguments the master role requires: both times
        // are 1000 usec.
        master_ = std::make_unique<Process>(
            hub_probe(), std::vector<std::string>{"master", "1000", "1000", quit()});
        children_.push_back(master_.get());
        ASSERT_TRUE(master_->wait_for_output("MASTER READY")) << master_->out_so_far();
        // The record can be mapped only once the master has made it, hence the wait for MASTER
        // READY before this.
        ASSERT_TRUE(md_.load("mmap"));
        for (auto &args : assets) {
            // The row {"Plant", "poll", "Robot:1:48"} becomes {"asset", "Plant", "poll", quit,
            // "Robot:1:48"}. The quit path goes in at index 3, so a row needs at least a name and
            // a mode.
            args.insert(args.begin(), "asset");
            args.insert(args.begin() + 3, quit());
            assets_.push_back(std::make_unique<Process>(hub_probe(), args));
            children_.push_back(assets_.back().get());
            // Waiting here before the next asset starts fixes the order of registration: the first
            // row gets id 0 and the second id 1, which the tests rely on in ev(0) and ev(1). The
            // channels are declared by then too.
            ASSERT_TRUE(assets_.back()->wait_for_output("REGISTERED"))
                << assets_.back()->out_so_far();
        }
    }
    std::string ask(const std::string &what) {
        return run_process(hub_probe(), {"request", what}, 20000).out;
    }
    // The probe prints the request and its result on one line, so an accepted start reads "start
    // 1".
    bool request(const std::string &what) { return count_lines(ask(what), what + " 1") == 1; }
    tavo::data::TavoMasterDataLayout &rec() { return *md_.layout(); }
    int32_t state() { return tavo::shared::load(&rec().state); }
    tavo::data::TavoAssetEventEntry &ev(int id) { return rec().assets_ev[id]; }
    int64_t world() { return tavo::shared::load(&rec().timeset.current_usec); }
    bool wait_state(int32_t s) {
        return wait_until([&] { return state() == s; }, 20000);
    }

    TavoMasterData md_;
    std::unique_ptr<Process> master_;
    std::vector<std::unique_ptr<Process>> assets_;
    // Not owning: the processes belong to master_ and assets_, which outlive TearDown. The master
    // comes first.
    std::vector<Process *> children_;
};

TEST_F(Hub, MasterAndTwoAssetsRunTwice) {
    start({{"Plant", "poll", "Robot:1:48"}, {"Ctrl", "poll", "Arm:1:16", "Arm:2:8"}});
    EXPECT_EQ(2u, rec().asset_num);
    EXPECT_EQ(3, rec().pdu_meta_data.channel_num);
    const std::string pdu_file = dir().seg_path("mmap-0x100.bin");
    const auto &meta = rec().pdu_meta_data;

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_TRUE(request("start"));
        ASSERT_TRUE(wait_state(TavoSim_Running)) << master_->out_so_far();
        // 20000 usec are twenty steps of the 1000 usec delta.
        ASSERT_TRUE(wait_until([&] { return world() >= 20000; }, 20000))
            << "world time " << world();
        EXPECT_EQ(0, meta.mode);
        EXPECT_TRUE(meta.asset_pdu_check_status[0] && meta.asset_pdu_check_status[1]);
        EXPECT_EQ(2, meta.asset_num);

        // The channels in declaration order, one after the other.
        EXPECT_EQ(0, meta.channel[0].offset);
        // Each offset is the sum of the sizes before it: 48, then 48 + 16 = 64, then 64 + 8 = 72.
        // Entries past the last declared channel hold the total, up to index 255.
        EXPECT_EQ(48, meta.channel[1].offset);
        EXPECT_EQ(64, meta.channel[2].offset);
        EXPECT_EQ(72, meta.channel[3].offset);
        EXPECT_EQ(72, meta.channel[255].offset);
        // The 72 data bytes have 12 bytes before them and 4 after, 88 in all.
        EXPECT_EQ(12 + 72 + 4, file_size(pdu_file));
        EXPECT_EQ(std::vector<uint8_t>(48, 'P'), read_bytes(pdu_file, 12, 48));
        // The probe fills its channels with the first letter of its name; both of Ctrl's, 16 + 8
        // bytes, lie right after Plant's 48.
        EXPECT_EQ(std::vector<uint8_t>(24, 'C'), read_bytes(pdu_file, 12 + 48, 24));

        ASSERT_TRUE(request("stop"));
        ASSERT_TRUE(wait_state(TavoSim_Stopped));
        int64_t stopped_at = world();
        EXPECT_GE(stopped_at, 20000);
        EXPECT_EQ(1, count_lines(ask("state"), "state 0"));
        // Running a whole request process in between gives a clock that still moved the time to
        // show it.
        EXPECT_EQ(stopped_at, world());

        ASSERT_TRUE(request("reset"));
        // The state is Stopped both before and after a reset, so the world time and the mode must
        // be checked with it.
        ASSERT_TRUE(wait_until(
            [&] { return state() == TavoSim_Stopped && world() == 0 && meta.mode == 1; }, 20000))
            << "state " << state() << " world " << world();
        // The PDU reset has begun; once the lock is free again it is done.
        md_.lock();
        md_.unlock();
        for (int id = 0; id < 2; ++id) {
            EXPECT_EQ(TavoAssetEvent_None, ev(id).event);
            EXPECT_TRUE(ev(id).event_feedback);
        }
        EXPECT_EQ(std::vector<uint8_t>(72, 0), read_bytes(pdu_file, 12, 72));
    }
    write_file(quit(), "");
    auto m = master_->wait(20000);
    ASSERT_EQ(0, m.exit_code) << m.out << m.err;
    EXPECT_EQ(1, count_lines(m.out, "PDU DATA CREATED"));
    // Two starts, one creation: the second run finds the PDU data of the first and uses it again.
    EXPECT_EQ(1, count_lines(m.out, "ALREADY CREATED PDU DATA"));
    EXPECT_EQ(2, count_lines(m.out, "EVENT: reset"));
    for (auto &a : assets_)
        EXPECT_EQ(0, a->wait(20000).exit_code) << a->out_so_far() << a->err_so_far();
    EXPECT_EQ(TavoSim_Stopped, state());
    EXPECT_EQ(2u, rec().asset_num);
    EXPECT_EQ(0, world());
}

TEST_F(Hub, TransitionWaitsForBothAnswersEveryTime) {
    start({{"Plant", "gated"}, {"Ctrl", "gated"}});
    struct Row {
        const char *request;
        TavoSimulationState waiting, done;
        TavoAssetEvent event;
    };
    const Row rows[] = {
        {"start", TavoSim_Starting, TavoSim_Running, TavoAssetEvent_Start},
        {"stop", TavoSim_Stopping, TavoSim_Stopped, TavoAssetEvent_Stop},
        {"reset", TavoSim_Resetting, TavoSim_Stopped, TavoAssetEvent_Reset},
    };
    // Counts transitions over the whole test and so matches each asset's own count of answers: the
    // start of cycle 1 is n = 4 and waits for the file ending in ".Plant.4".
    int n = 0;
    for (int cycle = 0; cycle < 5; ++cycle) {
        for (const auto &row : rows) {
            SCOPED_TRACE(std::string(row.request) + " in cycle " + std::to_string(cycle));
            ++n;
            // Both answers of the previous transition are still set here.
            if (n > 1) {
                ASSERT_TRUE(ev(0).event_feedback && ev(1).event_feedback);
            }
            ASSERT_TRUE(request(row.request));
            // This cannot race with the assets: no gate file for this n exists yet, so neither can
            // answer.
            EXPECT_EQ(row.waiting, state());
            for (int id = 0; id < 2; ++id) {
                EXPECT_EQ(row.event, ev(id).event);
                EXPECT_FALSE(ev(id).event_feedback);
            }
            write_file(quit() + ".Plant." + std::to_string(n), "");
            ASSERT_TRUE(wait_until([&] { return ev(0).event == TavoAssetEvent_None; }, 20000));
            EXPECT_TRUE(ev(0).event_feedback);
            // One answer of two must not complete the transition; only Ctrl's gate file below lets
            // it go on.
            EXPECT_EQ(row.waiting, state());
            write_file(quit() + ".Ctrl." + std::to_string(n), "");
            ASSERT_TRUE(wait_state(row.done)) << "state " << state();
            EXPECT_TRUE(ev(1).event_feedback);
        }
    }
}

}  // namespace

// Our programs beside tavo_contract_peer, a participant that follows the
// files' byte layout and nothing more. What we keep in spare bytes and
// padding may be stale when such a peer has written around it: it must
// never make us rob a live peer of the lock, take a live peer's asset for
// an ended one, or give one channel a second writer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tavo/data/tavo_master_data.h"
#include "tavo/tavo_core.h"
#include "tavo/tavo_impl.h"
#include "tavo/utils/tavo_share/impl/tavo_sem_flock.h"
#include "test_support.h"

using namespace tavo::testkit;
using tavo::test::counters;
using tavo::test::file_i32;
using tavo::test::probe;

namespace {

// Generous: the suite also runs under wine.
constexpr int kWaitMs = 30000;
constexpr int kHolderPidAt = 32;  // flock.bin: our holder record

std::string peer() { return exe_path("tavo_contract_peer"); }

bool has_line(const std::string &out, const std::string &line) {
    for (const std::string &l : split_lines(out)) {
        if (l == line) return true;
    }
    return false;
}

bool mentions(const std::string &out, const std::string &text) {
    return out.find(text) != std::string::npos;
}

class PeerBeside : public HubDirTest {
protected:
    void TearDown() override {
        procs_.clear();  // before the directory goes
        HubDirTest::TearDown();
    }

    // A program that stays, once it has printed line.
    Process &start(const std::string &exe, const std::vector<std::string> &args,
                   const std::string &line) {
        procs_.push_back(std::make_unique<Process>(exe, args));
        Process &p = *procs_.back();
        EXPECT_TRUE(p.wait_for_output(line, kWaitMs)) << p.out_so_far() << p.err_so_far();
        return p;
    }

    std::string flock_file() { return dir().seg_path("flock.bin"); }

private:
    std::vector<std::unique_ptr<Process>> procs_;
};

// Our process dies inside the master lock, so its holder record stays in
// flock.bin. A peer master starts, which sets the counters and leaves the
// spare words, and a peer takes the lock for longer than our bound for an
// ended holder. The record names a process long gone, but the lock is the
// peer's: our waiter waits for it and takes nothing over.
TEST_F(PeerBeside, AStaleHolderRecordDoesNotRobALivePeerOfTheLock) {
    const std::string marker = dir().path("released"), release = dir().path("release");
    ASSERT_EQ(0, run_process(probe(), {"init", "0"}, kWaitMs).exit_code);
    Process &dying = start(probe(), {"lock-hold", "600000", marker}, "LOCKED");
    uint32_t dead = dying.pid();
    dying.kill();
    ASSERT_EQ(int32_t(dead), file_i32(flock_file(), kHolderPidAt));

    start(peer(), {"master", "serve", "600000"}, "MASTER ");
    EXPECT_EQ((std::vector<int32_t>{1, 0, 0, 0, 0}), counters(flock_file()));
    ASSERT_EQ(int32_t(dead), file_i32(flock_file(), kHolderPidAt));
    Process &holder = start(peer(), {"lock-until", release, "120000"}, "LOCKED");
    Process &waiter = start(probe(), {"lock-wait", "0", marker}, "WAITING");

    // Three times the bound after which a waiter asks whether the recorded
    // holder still runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    EXPECT_TRUE(holder.running());
    EXPECT_FALSE(mentions(waiter.out_so_far(), "LOCKED")) << waiter.out_so_far();
    EXPECT_FALSE(mentions(waiter.out_so_far(), "taken over")) << waiter.out_so_far();
    EXPECT_EQ(0, counters(flock_file())[0]);

    write_file(release, "");
    ProcessResult h = holder.wait(kWaitMs);
    EXPECT_EQ(0, h.exit_code) << h.out;
    EXPECT_TRUE(has_line(h.out, "UNLOCKED")) << h.out;
    ProcessResult w = waiter.wait(kWaitMs);
    EXPECT_EQ(0, w.exit_code) << w.out;
    EXPECT_TRUE(has_line(w.out, "LOCKED")) << w.out;
    EXPECT_TRUE(has_line(w.out, "UNLOCKED")) << w.out;
    EXPECT_FALSE(mentions(w.out, "WARN: master lock taken over from ended process")) << w.out;
    EXPECT_EQ(1, counters(flock_file())[0]);
}

// This process runs the master: tavo::init, and execute on a thread of its
// own as the conductor does it.
class BesideOurMaster : public PeerBeside {
protected:
    void SetUp() override {
        PeerBeside::SetUp();
        bool ok;
        {
            OutputCapture quiet;
            ok = tavo::init();
        }
        ASSERT_TRUE(ok);
        md_ = tavo::master_data_ptr;
        master_ = tavo::create_master();
        ASSERT_TRUE(master_);
        master_->set_time_config(1000000, 1000);
        events_ = tavo::get_simevent_controller();
        ASSERT_TRUE(events_);
        master_thread_ = std::thread([this] {
            while (!stop_) {
                master_->execute();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void TearDown() override {
        stop_ = true;
        if (master_thread_.joinable()) master_thread_.join();
        PeerBeside::TearDown();
        events_.reset();
        master_.reset();
        md_.reset();
        tavo::destroy();
        tavo::utils::sem::flock::destroy(0);
    }

    int32_t state() { return tavo::shared::load(&md_->layout()->state); }
    bool state_within(TavoSimulationState s, int ms) {
        return wait_until([&] { return state() == s; }, ms);
    }
    const tavo::data::TavoAssetEntry &asset(int slot) { return md_->layout()->assets[slot]; }
    uint32_t asset_pid(int slot) { return md_->layout()->assets_ev[slot].pid; }

    // A run through start, stop and reset; every registered asset answers.
    void run_once() {
        ASSERT_TRUE(events_->start());
        ASSERT_TRUE(state_within(TavoSim_Running, kWaitMs)) << state();
        ASSERT_TRUE(events_->stop());
        ASSERT_TRUE(state_within(TavoSim_Stopped, kWaitMs)) << state();
        ASSERT_TRUE(events_->reset());
        ASSERT_TRUE(state_within(TavoSim_Stopped, kWaitMs)) << state();
        ASSERT_TRUE(md_->get_pdu_data()->is_pdu_created());
    }

    std::shared_ptr<tavo::data::TavoMasterData> md_;
    std::shared_ptr<tavo::ITavoMasterController> master_;
    std::shared_ptr<tavo::ITavoSimulationEventController> events_;
    std::thread master_thread_;
    std::atomic<bool> stop_{false};
};

enum class Side { kOurs, kPeer };

// One program run of a case: ours (tavo_core_probe) or the peer, which
// prints line; then it runs on (kStay), is killed (kKilled), or has ended.
struct Step {
    Side side;
    std::vector<std::string> args;
    const char *line;
    enum Then { kEnds, kStays, kKilled } then;
};

// Ways a slot comes to be free with a start token of ours that names a
// process now ended: the peer that registers there writes its pid alone.
struct StaleTokenCase {
    const char *name;
    std::vector<Step> vacate;
    int slot;  // the slot left free
};

void PrintTo(const StaleTokenCase &c, std::ostream *os) { *os << c.name; }

class StaleToken : public BesideOurMaster, public ::testing::WithParamInterface<StaleTokenCase> {
protected:
    void play(const Step &s) {
        const std::string exe = s.side == Side::kOurs ? probe() : peer();
        if (s.then == Step::kEnds) {
            ProcessResult r = run_process(exe, s.args, kWaitMs);
            EXPECT_TRUE(has_line(r.out, s.line)) << r.out << r.err;
            return;
        }
        Process &p = start(exe, s.args, s.line);
        if (s.then == Step::kKilled) p.kill();
    }
};

// A run with the peer in it stays running, our next registration leaves the
// peer's slot alone, and once the peer really ends the master's check of the
// assets' processes, which ran all along, ends the next run.
TEST_P(StaleToken, ALivePeerAssetIsNeverTakenForAnEndedOne) {
    const StaleTokenCase &c = GetParam();
    for (const Step &s : c.vacate) play(s);
    // A start token counts the start time in ticks (10 ms on Linux): a peer
    // started in the same tick as the token's process would pass for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string slot = std::to_string(c.slot);
    Process &live = start(peer(), {"register", "Peer", "serve", "600000"}, "REGISTERED " + slot);
    ASSERT_EQ(live.pid(), asset_pid(c.slot));

    ASSERT_TRUE(events_->start());
    ASSERT_TRUE(wait_until([&] { return state() == TavoSim_Running || state() == TavoSim_Error; },
                           kWaitMs));
    ASSERT_EQ(TavoSim_Running, state()) << live.out_so_far();
    // Fifteen times the interval at which the master asks.
    EXPECT_FALSE(wait_until([&] { return state() != TavoSim_Running; }, 3000)) << state();
    ASSERT_TRUE(events_->stop());
    ASSERT_TRUE(state_within(TavoSim_Stopped, kWaitMs)) << state();
    ASSERT_TRUE(events_->reset());
    ASSERT_TRUE(state_within(TavoSim_Stopped, kWaitMs)) << state();

    ProcessResult later = run_process(probe(), {"asset", "Later", "0"}, kWaitMs);
    EXPECT_FALSE(mentions(later.out, "reclaimed")) << later.out;
    EXPECT_TRUE(has_line(later.out, "UNREGISTERED 1")) << later.out;
    EXPECT_NE(0, asset(c.slot).type);
    EXPECT_EQ("Peer", *tavo::utils::tavo_fixed2string(asset(c.slot).name));
    EXPECT_EQ(live.pid(), asset_pid(c.slot));

    ASSERT_TRUE(events_->start());
    ASSERT_TRUE(state_within(TavoSim_Running, kWaitMs)) << state();
    live.kill();
    EXPECT_TRUE(state_within(TavoSim_Error, kWaitMs)) << state();
}

INSTANTIATE_TEST_SUITE_P(
    FreedSlots, StaleToken,
    ::testing::Values(
        StaleTokenCase{"FreedByOurUnregistration",
                       {{Side::kOurs, {"asset", "Ours", "0"}, "UNREGISTERED 1", Step::kEnds}},
                       0},
        StaleTokenCase{"FreedByOurReclaim",
                       {{Side::kOurs, {"asset", "Keeper", "600000"}, "REGISTERED 0", Step::kStays},
                        {Side::kOurs, {"asset", "Gone", "600000"}, "REGISTERED 1", Step::kKilled},
                        // Reclaims the ended slot, then is refused: the name is taken.
                        {Side::kOurs, {"asset", "Keeper", "0"}, "REGISTER FAILED", Step::kEnds}},
                       1},
        StaleTokenCase{"FreedByThePeer",
                       {{Side::kOurs, {"asset", "Ours", "600000"}, "REGISTERED 0", Step::kKilled},
                        {Side::kPeer, {"free", "Ours"}, "FREED 0", Step::kEnds}},
                       0},
        StaleTokenCase{
            "FreedByThePeerAfterAnotherPeer",
            {{Side::kOurs, {"asset", "Ours", "0"}, "UNREGISTERED 1", Step::kEnds},
             {Side::kPeer, {"register", "First", "free", "First"}, "FREED 0", Step::kEnds}},
            0}),
    [](const ::testing::TestParamInfo<StaleTokenCase> &info) { return info.param.name; });

// Who may declare ("Robot", 1, 48) again once the asset "Plant" of one side
// has declared it: only the successor of an ended declarer of ours, under
// its name, before the first run as after it. A declaration by the peer
// names nobody, so nobody inherits it.
struct DeclarerCase {
    const char *name;
    Side first;
    bool run_first;
    bool first_ends;
    Side second;
    const char *second_name;
    bool taken;
};

void PrintTo(const DeclarerCase &c, std::ostream *os) { *os << c.name; }

class Declarer : public BesideOurMaster, public ::testing::WithParamInterface<DeclarerCase> {};

TEST_P(Declarer, AChannelHasOneWriter) {
    const DeclarerCase &c = GetParam();
    Process &first =
        c.first == Side::kOurs
            ? start(probe(), {"asset", "Plant", "600000", "Robot:1:48"}, "DECLARED Robot 1 1")
            : start(peer(), {"register", "Plant", "declare", "Robot", "1", "48", "serve", "600000"},
                    "DECLARED 0");
    const auto &channel = md_->layout()->pdu_meta_data.channel[0];
    EXPECT_EQ(c.first == Side::kOurs ? first.pid() : 0u, channel.declarer_pid);
    uint32_t declarer = channel.declarer_pid;
    if (c.run_first) run_once();
    if (c.first_ends) first.kill();

    std::vector<std::string> args =
        c.second == Side::kOurs
            ? std::vector<std::string>{"asset", c.second_name, "0", "Robot:1:48"}
            : std::vector<std::string>{"register", c.second_name, "declare", "Robot", "1", "48"};
    Process second(c.second == Side::kOurs ? probe() : peer(), args);
    uint32_t second_pid = second.pid();
    ProcessResult r = second.wait(kWaitMs);
    std::string line = c.second == Side::kPeer
                           ? (c.taken ? "DECLARED 0" : "DECLARE REFUSED exists at 0")
                           : std::string("DECLARED Robot 1 ") + (c.taken ? "1" : "0");
    EXPECT_TRUE(has_line(r.out, line)) << r.out << r.err;
    EXPECT_EQ(1, md_->layout()->pdu_meta_data.channel_num);
    EXPECT_EQ(0, md_->get_pdu_data()->get_channel_id("Robot", 1));
    EXPECT_EQ(c.taken ? second_pid : declarer, channel.declarer_pid);
}

INSTANTIATE_TEST_SUITE_P(
    Channels, Declarer,
    ::testing::Values(
        DeclarerCase{"OursLiveBeforeAnyRun", Side::kOurs, false, false, Side::kOurs, "Other",
                     false},
        DeclarerCase{"OursLiveAfterARun", Side::kOurs, true, false, Side::kOurs, "Other", false},
        DeclarerCase{"PeerLiveAfterARun", Side::kPeer, true, false, Side::kOurs, "Other", false},
        DeclarerCase{"OursEndedToItsSuccessor", Side::kOurs, true, true, Side::kOurs, "Plant",
                     true},
        DeclarerCase{"OursEndedBeforeAnyRunToItsSuccessor", Side::kOurs, false, true, Side::kOurs,
                     "Plant", true},
        DeclarerCase{"OursEndedToAnotherAsset", Side::kOurs, true, true, Side::kOurs, "Other",
                     false},
        DeclarerCase{"PeerEndedToOurAssetOfItsName", Side::kPeer, true, true, Side::kOurs, "Plant",
                     false},
        DeclarerCase{"OursLiveToThePeer", Side::kOurs, true, false, Side::kPeer, "Other", false}),
    [](const ::testing::TestParamInfo<DeclarerCase> &info) { return info.param.name; });

}  // namespace

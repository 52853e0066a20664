// The master lock and the hub's files when a participant dies, pauses or
// finds its files broken: who may take the lock over, who must never be
// robbed, and that no wait goes on for ever.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "tavo/core/rpc/tavo_internal_rpc.h"
#include "tavo/data/tavo_master_data.h"
#include "tavo/utils/tavo_process.h"
#include "tavo/utils/tavo_share/impl/tavo_sem_flock.h"
#include "test_support.h"

using namespace tavo::testkit;
using tavo::test::count_of;
using tavo::test::counters;
using tavo::test::file_i32;
using tavo::test::ms_since;
using tavo::test::probe;
namespace flk = tavo::utils::sem::flock;

namespace {

constexpr int kHolderPidAt = 32;
constexpr int kHolderTokenAt = 36;

class LockRecovery : public tavo::test::LockTest {
protected:
    std::string marker() { return dir().path("released"); }
};

TEST_F(LockRecovery, HolderIsRecordedWithTheCounterAndClearedOnRelease) {
    tavo::data::TavoMasterData md;
    ASSERT_TRUE(md.init("mmap"));
    EXPECT_EQ(0, file_i32(flock_file(), kHolderPidAt));
    ASSERT_TRUE(md.lock());
    EXPECT_EQ(0, counters(flock_file())[0]);
    EXPECT_EQ(int32_t(tavo_os_current_pid()), file_i32(flock_file(), kHolderPidAt));
    EXPECT_EQ(int32_t(tavo::utils::current_process_token()),
              file_i32(flock_file(), kHolderTokenAt));
    md.unlock();
    EXPECT_EQ(1, counters(flock_file())[0]);
    EXPECT_EQ(0, file_i32(flock_file(), kHolderPidAt));
    EXPECT_EQ(0, file_i32(flock_file(), kHolderTokenAt));
}

// kill -9 inside the lock: the next waiter takes it over after its bound,
// names the dead pid, and the lock then works as before.
TEST_F(LockRecovery, LockOfAKilledHolderIsTakenOver) {
    tavo::data::TavoMasterData md;
    ASSERT_TRUE(md.init("mmap"));
    Process holder(probe(), {"lock-hold", "600000", marker()});
    ASSERT_TRUE(holder.wait_for_output("LOCKED", 20000)) << holder.out_so_far();
    uint32_t dead = holder.pid();
    holder.kill();
    EXPECT_EQ(0, counters(flock_file())[0]);

    auto t0 = std::chrono::steady_clock::now();
    ProcessResult r = run_process(probe(), {"lock-hold", "0", marker()}, 30000);
    EXPECT_LT(ms_since(t0), 10000);
    EXPECT_EQ(0, r.exit_code) << r.out;
    EXPECT_EQ(1, count_of(r.out, "WARN: master lock taken over from ended process " +
                                     std::to_string(dead) + "\n"))
        << r.out;
    EXPECT_NE(std::string::npos, r.out.find("UNLOCKED")) << r.out;
    EXPECT_EQ(1, counters(flock_file())[0]);
    EXPECT_EQ(0, file_i32(flock_file(), kHolderPidAt));

    // The hub goes on: this process and another take and give it as usual.
    ASSERT_TRUE(md.lock());
    md.unlock();
    r = run_process(probe(), {"lock-loop", "20"}, 30000);
    EXPECT_EQ(0, r.exit_code) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("taken over")) << r.out;
    EXPECT_EQ(1, counters(flock_file())[0]);
}

// A holder that runs, or is paused, keeps the lock however long it holds it.
TEST_F(LockRecovery, LiveOrPausedHolderIsNeverRobbed) {
    if (!has_signals()) GTEST_SKIP() << "no signals to pause a process with";
    tavo::data::TavoMasterData md;
    ASSERT_TRUE(md.init("mmap"));
    Process holder(probe(), {"lock-hold", "600000", marker()});
    ASSERT_TRUE(holder.wait_for_output("LOCKED", 20000)) << holder.out_so_far();
    Process waiter(probe(), {"lock-hold", "0", marker()});
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_FALSE(waiter.wait_for_output("LOCKED", 0)) << waiter.out_so_far();
    ASSERT_TRUE(send_signal(holder.pid(), Signal::Pause));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_FALSE(waiter.wait_for_output("LOCKED", 0)) << waiter.out_so_far();
    send_signal(holder.pid(), Signal::Resume);
    EXPECT_EQ(int32_t(holder.pid()), file_i32(flock_file(), kHolderPidAt));

    // The waiter was waiting all along: it gets the lock once the holder is gone.
    holder.kill();
    ProcessResult r = waiter.wait(20000);
    EXPECT_EQ(0, r.exit_code) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("LOCKED")) << r.out;
}

// A program that takes counter 0 without recording itself leaves 0 there;
// such a lock is waited for, never taken.
TEST_F(LockRecovery, LockWithoutARecordedHolderIsNotTakenOver) {
    tavo::data::TavoMasterData md;
    ASSERT_TRUE(md.init("mmap"));
    int32_t zero = 0, one = 1;
    write_bytes(flock_file(), 0, &zero, 4);
    Process waiter(probe(), {"lock-hold", "0", marker()});
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_FALSE(waiter.wait_for_output("LOCKED", 0)) << waiter.out_so_far();
    write_bytes(flock_file(), 0, &one, 4);
    ProcessResult r = waiter.wait(20000);
    EXPECT_EQ(0, r.exit_code) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("taken over")) << r.out;
}

// SIGTERM at any moment of a program that keeps taking the lock: it ends by
// the signal and never leaves the counter taken.
TEST_F(LockRecovery, TerminatedHolderLeavesTheLockFree) {
    if (!has_signals()) GTEST_SKIP() << "no signals to end a process with";
    tavo::data::TavoMasterData md;
    ASSERT_TRUE(md.init("mmap"));
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        Process churn(probe(), {"lock-churn"});
        ASSERT_TRUE(churn.wait_for_output("CHURNING", 20000)) << churn.out_so_far();
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
        ASSERT_TRUE(send_signal(churn.pid(), Signal::Terminate));
        ProcessResult r = churn.wait(20000);
        EXPECT_EQ(exit_code_of(Signal::Terminate), r.exit_code) << "round " << round;
        ASSERT_EQ(1, counters(flock_file())[0]) << "round " << round;
        ASSERT_EQ(0, file_i32(flock_file(), kHolderPidAt)) << "round " << round;
    }
}

// A second master in a directory whose master runs: one line with the
// running master's pid, a failure, and neither file changed. Once the first
// has ended, its record is taken over.
TEST_F(LockRecovery, SecondMasterRefusesWhileTheFirstRuns) {
    Process first(probe(), {"init", "600000"});
    ASSERT_TRUE(first.wait_for_output("READY", 20000)) << first.out_so_far();
    int64_t seg_size = file_size(master_file());
    std::vector<uint8_t> record = read_bytes(master_file(), 0, size_t(seg_size));
    std::vector<uint8_t> sem = read_bytes(flock_file(), 0, 4096);

    ProcessResult r = run_process(probe(), {"init", "0"}, 30000);
    EXPECT_EQ(1, r.exit_code) << r.out;
    EXPECT_EQ(1, count_of(r.out, "ERROR: tavo-master pid=" + std::to_string(first.pid()) +
                                     " already runs on "))
        << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("READY")) << r.out;
    EXPECT_EQ(record, read_bytes(master_file(), 0, size_t(seg_size)));
    EXPECT_EQ(sem, read_bytes(flock_file(), 0, 4096));

    first.kill();
    r = run_process(probe(), {"init", "0"}, 30000);
    EXPECT_EQ(0, r.exit_code) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("READY")) << r.out;
}

// Broken semaphore files beside the segments: a process that needs the lock
// says so once and fails within a bound. tavo-cmd answers at once for the
// master that has gone, and, where the file can be broken under a running
// master, reads its state all the same.
struct BrokenSemFile {
    const char *name;
    void (*make)(const std::string &path);
    const char *line;  // printed exactly once
};

void make_directory(const std::string &p) {
    std::filesystem::remove(p);
    std::filesystem::create_directory(p);
}
void make_empty(const std::string &p) { std::filesystem::resize_file(p, 0); }
void make_missing(const std::string &p) { std::filesystem::remove(p); }

TEST_F(LockRecovery, BrokenSemaphoreFileGivesOneLineAndAFailure) {
    const BrokenSemFile cases[] = {
        {"directory", &make_directory, "ERROR: can not create flock file:"},
        {"empty", &make_empty, "too short: size=0\n"},
        {"missing", &make_missing, "ERROR: can not create flock file:"},
    };
    for (const BrokenSemFile &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(flock_file());
        ProcessResult made = run_process(probe(), {"init", "0"}, 30000);
        ASSERT_EQ(0, made.exit_code) << made.out;
        c.make(flock_file());

        auto t0 = std::chrono::steady_clock::now();
        ProcessResult r = run_process(probe(), {"lock-hold", "0", marker()}, 30000);
        EXPECT_LT(ms_since(t0), 10000);
        EXPECT_EQ(1, r.exit_code) << r.out;
        EXPECT_EQ(1, count_of(r.out, c.line)) << r.out;
        EXPECT_EQ(1, count_of(r.out, "ERROR: master lock unavailable: semaphore file ")) << r.out;
        EXPECT_EQ(0, count_of(r.out, "win_pread error")) << r.out;

        // The record stays as the master left it, and says so.
        r = run_process(exe_path("tavo-cmd"), {"state"}, 30000);
        EXPECT_EQ(2, r.exit_code) << r.out << r.err;
        EXPECT_EQ(0u, r.out.find("TavoSim_Stopped (tavo-master (pid ")) << r.out;
        EXPECT_EQ(1, count_of(r.out, ") has ended)\n")) << r.out;

        // Windows keeps a file that a process holds open from being removed.
        if (on_windows()) continue;
        std::filesystem::remove_all(flock_file());
        Process master(probe(), {"init", "600000"});
        ASSERT_TRUE(master.wait_for_output("READY", 20000)) << master.out_so_far();
        c.make(flock_file());
        t0 = std::chrono::steady_clock::now();
        // A look at the state needs no lock: it answers, and says nothing of
        // the file.
        r = run_process(exe_path("tavo-cmd"), {"state"}, 30000);
        EXPECT_LT(ms_since(t0), 10000);
        EXPECT_EQ(0, r.exit_code) << r.out << r.err;
        EXPECT_EQ("TavoSim_Stopped\n", r.out);
        master.kill();
    }
}

// A semaphore file cut short (a crash while it was made, or emptied by
// hand) is the next master's to make whole: it starts, and the lock serves.
TEST_F(LockRecovery, NextMasterMakesAShortSemaphoreFileWhole) {
    const std::pair<const char *, int64_t> cases[] = {
        {"empty", 0}, {"part of a counter", 7}, {"the counters only", 20}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        std::filesystem::remove_all(flock_file());
        ProcessResult made = run_process(probe(), {"init", "0"}, 30000);
        ASSERT_EQ(0, made.exit_code) << made.out;
        std::filesystem::resize_file(flock_file(), uintmax_t(c.second));

        ProcessResult r = run_process(probe(), {"init", "0"}, 30000);
        EXPECT_EQ(0, r.exit_code) << r.out;
        EXPECT_EQ(0, count_of(r.out, "too short")) << r.out;
        EXPECT_EQ(4096, file_size(flock_file()));
        EXPECT_EQ(1, counters(flock_file())[0]);
        r = run_process(probe(), {"lock-hold", "0", marker()}, 30000);
        EXPECT_EQ(0, r.exit_code) << r.out;
    }
}

// A master segment whose header is not the hub's: refused by load with one
// line, and by tavo-cmd with its no-master answer.
TEST_F(LockRecovery, SegmentThatIsNotAHubFileIsRefused) {
    ProcessResult made = run_process(probe(), {"init", "0"}, 30000);
    ASSERT_EQ(0, made.exit_code) << made.out;
    int64_t seg_size = file_size(master_file());
    std::mt19937 rng(11);
    std::string noise(size_t(seg_size), '\0');
    for (char &ch : noise) ch = char(rng());
    const std::pair<const char *, std::string> cases[] = {
        {"random bytes", noise},
        {"header never written", std::string(size_t(seg_size), '\0')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        write_file(master_file(), c.second);
        ProcessResult r = run_process(probe(), {"lock-hold", "0", marker()}, 30000);
        EXPECT_EQ(1, r.exit_code) << r.out;
        EXPECT_EQ(1, count_of(r.out, "is not a hub segment file: header ")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("NO MASTER")) << r.out;

        r = run_process(exe_path("tavo-cmd"), {"dump"}, 30000);
        EXPECT_EQ(2, r.exit_code) << r.out << r.err;
        EXPECT_EQ(1, count_of(r.out, "is not a hub segment file: header ")) << r.out;
        EXPECT_EQ(1, count_of(r.err, "tavo-cmd: no tavo-master found on this PC (")) << r.err;
    }
}

// A master whose semaphore file can not be made fails within a bound and
// leaves nothing that passes for a live master.
TEST_F(LockRecovery, FailedMasterStartLeavesNoLiveLookingMaster) {
    std::filesystem::create_directory(flock_file());
    auto t0 = std::chrono::steady_clock::now();
    ProcessResult r = run_process(probe(), {"init", "0"}, 30000);
    EXPECT_LT(ms_since(t0), 10000);
    EXPECT_EQ(1, r.exit_code) << r.out;
    r = run_process(exe_path("tavo-cmd"), {"state"}, 30000);
    EXPECT_EQ(2, r.exit_code) << r.out << r.err;
    EXPECT_EQ(1, count_of(r.err, "tavo-cmd: no tavo-master found on this PC (")) << r.err;
}

// Stopping an asset's delivery while its handler runs: the stop waits for the
// handler to return (what the handler uses may go once stop returns), says
// so once the wait is long, and no handler runs after it.
TEST_F(LockRecovery, DeliveryStopWaitsForARunningHandlerAndRunsNoneAfter) {
    Process master(probe(), {"init", "600000"});
    ASSERT_TRUE(master.wait_for_output("READY", 20000)) << master.out_so_far();
    auto md = std::make_shared<tavo::data::TavoMasterData>();
    ASSERT_TRUE(md->load("mmap"));
    tavo::data::TavoAssetEventCallbacks cb{1, 1, 1};
    int32_t id = md->alloc_asset("Stuck", 1, &cb);
    ASSERT_GE(id, 0);
    // Shared with the handler, which may outlive this test's frame if the
    // stop does not wait for it.
    auto runs = std::make_shared<std::atomic<int>>(0);
    auto returned = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto post_and_wake = [&] {
        ASSERT_TRUE(md->lock());
        tavo::core::rpc::post_event(*md, id, TavoAssetEvent_Start);
        md->unlock();
        flk::asset_up(md->get_semid(), id);  // as a publisher in another process would
    };
    OutputCapture cap;
    {
        tavo::core::rpc::TavoInternalRpc rpc(id, md);
        rpc.register_callback(TavoAssetEvent_Start, [runs, returned, release] {
            ++*runs;
            auto t0 = std::chrono::steady_clock::now();
            while (!*release && ms_since(t0) < 15000) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            *returned = true;
        });
        rpc.start();
        post_and_wake();
        ASSERT_TRUE(wait_until([&] { return runs->load() == 1; }, 20000));
        // Past the stop's own limit for the thread, so the long wait is said.
        std::thread releaser([release] {
            std::this_thread::sleep_for(std::chrono::milliseconds(4000));
            *release = true;
        });
        rpc.stop();
        EXPECT_TRUE(returned->load());
        releaser.join();
        post_and_wake();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(1, runs->load());
    std::string out = cap.out();
    EXPECT_EQ(1, count_of(out,
                          "WARN: TavoInternalRpc: waiting for the handler of asset Stuck to "
                          "return\n"))
        << out;
    EXPECT_EQ(0, count_of(out, "left running")) << out;
}

}  // namespace

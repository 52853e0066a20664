// The master lock at the moments where a run could end dishonestly or hang:
// two masters that start in the same instant, a file lock kept by a process
// that does not go on, a terminal stop inside the lock, a holder that this
// process cannot see, and a shared log whose lock stays taken.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tavo/data/tavo_master_data.h"
#include "tavo/utils/tavo_share/impl/tavo_sem_flock.h"
#include "test_support.h"

using namespace tavo::testkit;
using tavo::test::count_of;
using tavo::test::counters;
using tavo::test::file_i32;
using tavo::test::ms_since;
using tavo::test::probe;

namespace {

using LockMoments = tavo::test::LockTest;

// Two masters told to start at the same instant: one starts, the other
// refuses with its one line and leaves the winner's lock as it is.
TEST_F(LockMoments, OfTwoMastersStartedAtOnceExactlyOneRuns) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string go = dir().path("go" + std::to_string(round));
        Process a(probe(), {"init-at", go, "800"});
        Process b(probe(), {"init-at", go, "800"});
        // Both are up and polling for the file before it appears.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        write_file(go, "go");
        ProcessResult ra = a.wait(30000), rb = b.wait(30000);
        ASSERT_FALSE(ra.timed_out || rb.timed_out);
        bool a_won = ra.exit_code == 0;
        ProcessResult &won = a_won ? ra : rb, &lost = a_won ? rb : ra;
        uint32_t winner = a_won ? a.pid() : b.pid();
        EXPECT_EQ(0, won.exit_code) << won.out;
        EXPECT_EQ(1, lost.exit_code) << lost.out;
        EXPECT_EQ(1, count_of(won.out, "READY\n")) << won.out;
        EXPECT_EQ(0, count_of(lost.out, "READY")) << lost.out;
        EXPECT_EQ(1, count_of(lost.out, "ERROR: tavo-master pid=" + std::to_string(winner) +
                                            " already runs on ") +
                         count_of(lost.out, "ERROR: another tavo-master is starting on "))
            << lost.out;
        EXPECT_EQ(int32_t(winner), file_i32(master_file(), 12));
        EXPECT_EQ(1, counters(flock_file())[0]);
    }
}

// A process that keeps the semaphore file's own lock (stopped while it held
// it, or simply holding it): a bounded wait for the master lock still ends
// at its bound, and a look at the state needs no lock at all.
TEST_F(LockMoments, BoundedWaitsEndWhileTheFileLockIsKept) {
    tavo::data::TavoMasterData md;
    ASSERT_TRUE(md.init("mmap"));
    Process holder(probe(), {"file-lock-hold", "20000"});
    ASSERT_TRUE(holder.wait_for_output("FILE LOCKED", 20000)) << holder.out_so_far();

    auto t0 = std::chrono::steady_clock::now();
    ProcessResult r = run_process(probe(), {"lock-within", "1500"}, 15000);
    EXPECT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(1, count_of(r.out, "NOT LOCKED\n")) << r.out;
    EXPECT_LT(ms_since(t0), 12000);

    r = run_process(exe_path("tavo-cmd"), {"state"}, 15000);
    EXPECT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_EQ(1, count_of(r.out, "TavoSim_Stopped\n")) << r.out;
    EXPECT_TRUE(holder.running());
}

// Ctrl-Z of a program that keeps taking the lock: it stops only once the
// lock is given back, so a stopped process never holds the simulation.
TEST_F(LockMoments, TerminalStopWaitsUntilTheLockIsGivenBack) {
    if (!has_signals()) GTEST_SKIP() << "no signals to stop a process with";
    tavo::data::TavoMasterData md;
    ASSERT_TRUE(md.init("mmap"));
    Process churn(probe(), {"lock-churn"});
    ASSERT_TRUE(churn.wait_for_output("CHURNING", 20000)) << churn.out_so_far();
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(send_signal(churn.pid(), Signal::TerminalStop));
        ASSERT_TRUE(wait_until([&] { return process_stopped(churn.pid()); }, 10000));
        // It holds the lock for 2 ms of every few: stopped anywhere, it
        // would hold it in most rounds.
        EXPECT_EQ(1, counters(flock_file())[0]);
        ASSERT_TRUE(send_signal(churn.pid(), Signal::Resume));
        ASSERT_TRUE(wait_until([&] { return !process_stopped(churn.pid()); }, 10000));
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 7 * round));
    }
    churn.kill();
}

// A waiter for whom the holder is hidden (another user's process under a
// /proc mounted hidepid=2): the holder is alive for it, never ended, and the
// lock is waited for.
TEST_F(LockMoments, HolderThatCannotBeSeenIsNotRobbed) {
    if (on_windows()) GTEST_SKIP() << "no /proc to hide processes from";
    const std::string unshare = "/usr/bin/unshare", setpriv = "/usr/bin/setpriv";
    ProcessResult can = run_process(unshare,
                                    {"-m", "sh", "-c",
                                     "mount -t proc -o hidepid=2 proc /proc && " + setpriv +
                                         " --reuid=65534 --regid=65534 --clear-groups true"},
                                    15000);
    if (can.exit_code != 0) GTEST_SKIP() << "no mount namespace or user change here: " << can.err;
    tavo::data::TavoMasterData md;
    ASSERT_TRUE(md.init("mmap"));
    // The waiter runs as another user: it must reach the files.
    namespace fs = std::filesystem;
    for (const std::string &p : {dir().root(), dir().seg_dir()}) {
        fs::permissions(p, fs::perms::all, fs::perm_options::add);
    }
    for (const std::string &p : {flock_file(), master_file()}) {
        fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::group_write | fs::perms::others_read |
                               fs::perms::others_write);
    }
    std::string released = dir().path("released");
    Process holder(probe(), {"lock-hold", "4000", released});
    ASSERT_TRUE(holder.wait_for_output("LOCKED", 20000)) << holder.out_so_far();
    Process waiter(unshare, {"-m", "sh", "-c",
                             "mount -t proc -o hidepid=2 proc /proc && exec " + setpriv +
                                 " --reuid=65534 --regid=65534 --clear-groups " + probe() +
                                 " lock-hold 0 " + dir().path("waiter")});
    ASSERT_TRUE(waiter.wait_for_output("WAITING", 20000)) << waiter.out_so_far();
    // Past the bound after which an ended holder would be taken over.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_FALSE(waiter.wait_for_output("LOCKED", 0)) << waiter.out_so_far();
    ProcessResult r = waiter.wait(30000);
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_EQ(0, count_of(r.out, "taken over")) << r.out;
    EXPECT_TRUE(file_exists(released));  // it got the lock once the holder gave it back
    EXPECT_EQ(0, holder.wait(30000).exit_code);
    EXPECT_EQ(1, counters(flock_file())[0]);
}

// Log entries that find the lock taken for longer than their bound are
// dropped, each after its own wait; the first drop says why, and once an
// entry gets in again the count of those dropped is said.
TEST_F(LockMoments, DroppedLogEntriesAreCountedAndSaid) {
    tavo::data::TavoMasterData md;
    ASSERT_TRUE(md.init("mmap"));
    Process holder(probe(), {"lock-hold", "5000", dir().path("released")});
    ASSERT_TRUE(holder.wait_for_output("LOCKED", 20000)) << holder.out_so_far();
    ProcessResult r = run_process(probe(), {"log", "3", "entry"}, 30000);
    EXPECT_EQ(0, r.exit_code) << r.out;
    EXPECT_EQ(1, count_of(r.out, "WARN: tavo log entry dropped: master lock held by pid=" +
                                     std::to_string(holder.pid()) + " for over 2 s\n"))
        << r.out;
    EXPECT_EQ(1, count_of(r.out,
                          "WARN: 2 shared-log entries dropped: the master lock could "
                          "not be had\n"))
        << r.out;
    int32_t n = md.layout()->log_count;
    std::string last = n > 0 ? md.layout()->log_entries[n - 1] : "";
    EXPECT_NE(std::string::npos, last.find("] entry 2")) << last;
    for (int32_t i = 0; i < n; ++i) {
        std::string e = md.layout()->log_entries[i];
        EXPECT_EQ(std::string::npos, e.find("] entry 0")) << e;
        EXPECT_EQ(std::string::npos, e.find("] entry 1")) << e;
    }
}

// Ctrl-C ends a program with the status of an interrupted program, never 0,
// outside the lock at once and inside it once the lock is given back, which
// it then is.
TEST_F(LockMoments, CtrlCEndsWithAnInterruptedStatus) {
    tavo::data::TavoMasterData md;
    ASSERT_TRUE(md.init("mmap"));
    for (const char *where : {"free", "locked"}) {
        SCOPED_TRACE(where);
        ProcessResult r = run_process(probe(), {"interrupt", where}, 30000);
        ASSERT_NE(3, r.exit_code) << "no Ctrl-C could be sent";
        EXPECT_NE(0, r.exit_code) << r.out;
        EXPECT_EQ(0, count_of(r.out, "NOT ENDED")) << r.out;
        if (has_signals()) {
            EXPECT_EQ(128 + 2, r.exit_code);
        }
        EXPECT_EQ(std::string(where) == "locked" ? 1 : 0, count_of(r.out, "RELEASING\n")) << r.out;
        EXPECT_EQ(1, counters(flock_file())[0]);
    }
}

}  // namespace

// The semaphore file: counters, the master lock across processes and threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tavo/data/tavo_master_data.h"
#include "tavo/utils/tavo_share/impl/tavo_sem_flock.h"
#include "tavo/utils/tavo_shared_memory.h"
#include "test_support.h"

using namespace tavo::testkit;
using tavo::test::counters;
namespace flk = tavo::utils::sem::flock;

namespace {

// Checks the semaphore file both through the lock calls and by reading its int32 counters straight
// from disk. Counter 0 is the master lock, 1 when free and 0 when held, and the counter of asset n
// sits at index n + 1. Creating the master segment, key 0xff, prepares the file, and the lock
// calls then work through a handle kept per thread. Because of that handle, a thread has to
// destroy its own one when it is done, and the fixture does so for the main thread before the
// directory goes away.
class Semaphore : public HubDirTest {
protected:
    std::string flock_file() { return dir().seg_path("flock.bin"); }
    void TearDown() override {
        flk::destroy(0);  // this thread's handle belongs to this test's directory
        HubDirTest::TearDown();
    }
};

TEST_F(Semaphore, MasterSegmentSetsCountersPduSegmentLeavesThem) {
    auto shm = tavo::utils::create_shared_memory("mmap");
    OutputCapture cap;
    ASSERT_EQ(0, shm->create_memory(0xff, 64));
    std::string out = cap.out();
    EXPECT_NE(std::string::npos,
              out.find("INFO: CREATED FLOCK FILE: " + dir().seg_dir() + "/flock.bin\n"));
    EXPECT_EQ(4096, file_size(flock_file()));
    // Ready state: the master lock is free and the asset counters are zero.
    EXPECT_EQ((std::vector<int32_t>{1, 0, 0, 0, 0}), counters(flock_file()));

    // Moves the counters away from their ready state first. If creating the PDU segment reset
    // them, they would read 1, 0, 0, 0, 0 instead of 0, 0, 0, 1, 0.
    flk::asset_up(255, 2);
    flk::master_lock(255);
    EXPECT_EQ((std::vector<int32_t>{0, 0, 0, 1, 0}), counters(flock_file()));
    ASSERT_EQ(0, shm->create_memory(0x100, 64));
    EXPECT_EQ((std::vector<int32_t>{0, 0, 0, 1, 0}), counters(flock_file()));
    flk::asset_down(255, 2);  // counter 3, bytes 12..15
    flk::master_unlock(255);
    EXPECT_EQ((std::vector<int32_t>{1, 0, 0, 0, 0}), counters(flock_file()));
}

// The release adds one without looking at the current value, so 1 becomes 2. Callers must
// therefore pair each unlock with a lock that succeeded.
TEST_F(Semaphore, UnlockWithoutLockRaisesToTwo) {
    auto shm = tavo::utils::create_shared_memory("mmap");
    ASSERT_EQ(0, shm->create_memory(0xff, 64));
    flk::master_unlock(255);
    EXPECT_EQ(2, counters(flock_file())[0]);
}

TEST_F(Semaphore, ExistingFileOfAnySizeIsOpenedNotRecreated) {
    // The 16 zero bytes cover counters 0 to 3, and counter 4 starts out as four 'z' bytes. That it
    // reads 0 afterwards shows that the counters are set in an existing file too, while its length
    // stays 116 instead of becoming 4096.
    write_file(flock_file(), std::string(16, '\0') + std::string(100, 'z'));
    auto shm = tavo::utils::create_shared_memory("mmap");
    ASSERT_EQ(0, shm->create_memory(0xff, 64));
    EXPECT_EQ(116, file_size(flock_file()));
    EXPECT_EQ((std::vector<int32_t>{1, 0, 0, 0, 0}), counters(flock_file()));
    EXPECT_EQ(116, tavo_flock_thread_handle()->file.size);
}

// Destroying twice is harmless, and the handle is then null. The next lock opens the file again by
// itself, so a thread needs no separate open call after a destroy.
TEST_F(Semaphore, DestroyTwiceThenLockReopens) {
    auto shm = tavo::utils::create_shared_memory("mmap");
    ASSERT_EQ(0, shm->create_memory(0xff, 64));
    flk::destroy(255);
    flk::destroy(255);
    EXPECT_EQ(nullptr, tavo_flock_thread_handle());
    flk::master_lock(255);
    EXPECT_NE(nullptr, tavo_flock_thread_handle());
    EXPECT_EQ(0, counters(flock_file())[0]);
    flk::master_unlock(255);
}

// A lock that gave up on a missing file, whose caller therefore skipped the
// unlock, leaves nothing behind: once the file is there, the thread's next
// take and release give counter 0 back.
TEST_F(Semaphore, AFailedLockLeftUnpairedDoesNotSwallowALaterRelease) {
    ASSERT_FALSE(file_exists(flock_file()));
    EXPECT_FALSE(flk::master_lock(255));  // gives up after its bound
    ASSERT_EQ(255, flk::create(255));
    // The bounded form is used so that a lock left in a bad state fails the test instead of
    // holding it up.
    ASSERT_TRUE(flk::master_lock_within(255, 1000000));
    EXPECT_EQ(0, counters(flock_file())[0]);
    flk::master_unlock(255);
    EXPECT_EQ(1, counters(flock_file())[0]);
}

// The failed assertion is only printed. The call carries on and takes the master lock, as counter
// 0 shows, so it has to be given back at the end.
TEST_F(Semaphore, NegativeSemIdPrintsAssertionAndGoesOn) {
    auto shm = tavo::utils::create_shared_memory("mmap");
    ASSERT_EQ(0, shm->create_memory(0xff, 64));
    OutputCapture cap;
    flk::master_lock(-1);
    std::string out = cap.out();
    EXPECT_NE(std::string::npos, out.find("ASSERTION FAILED:"));
    EXPECT_NE(std::string::npos, out.find(":tavo::utils::sem::flock::master_lock:"));
    EXPECT_NE(std::string::npos, out.find("sem_id >= 0"));
    EXPECT_EQ(0, counters(flock_file())[0]);
    flk::master_unlock(255);
}

// Another process holds the lock; our wait ends only after it released it,
// which it marks by writing a file just before its unlock.
TEST_F(Semaphore, LockExcludesAcrossProcesses) {
    tavo::data::TavoMasterData md;
    ASSERT_TRUE(md.init("mmap"));
    std::string marker = dir().path("released");
    Process holder(tavo::test::probe(), {"lock-hold", "300", marker});
    // Waiting for this line fixes the order: the other process already owns the lock when this one
    // asks for it. Without it, md.lock() could win and the marker would rightly be absent.
    ASSERT_TRUE(holder.wait_for_output("LOCKED", 20000)) << holder.out_so_far();
    md.lock();
    EXPECT_TRUE(file_exists(marker));
    EXPECT_EQ(0, counters(flock_file())[0]);
    md.unlock();
    auto r = holder.wait(20000);
    EXPECT_EQ(0, r.exit_code) << r.out;
    EXPECT_EQ(1, counters(flock_file())[0]);
}

TEST_F(Semaphore, LockExcludesBetweenThreadsOfOneProcess) {
    tavo::data::TavoMasterData md;
    ASSERT_TRUE(md.init("mmap"));
    std::atomic<int> inside{0}, max_inside{0};
    std::atomic<int> rounds{0};
    auto worker = [&] {
        for (int i = 0; i < 20; ++i) {
            md.lock();
            int now = ++inside;
            int prev = max_inside.load();
            // Raises the recorded maximum without a lock. When the exchange fails, prev is
            // reloaded with the current maximum, and the loop ends once that is no smaller than
            // now.
            while (now > prev && !max_inside.compare_exchange_weak(prev, now)) {
            }
            // Stretches the time inside the lock, so that two threads let in together would
            // overlap and push the maximum to 2.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --inside;
            md.unlock();
            ++rounds;
        }
        // The handle belongs to the thread that used it, so each worker has to drop its own before
        // it ends.
        flk::destroy(255);
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    EXPECT_EQ(40, rounds.load());
    EXPECT_EQ(1, max_inside.load());
    EXPECT_EQ(1, counters(flock_file())[0]);
}

// Both processes take and release the lock repeatedly. A decrement or increment lost between them
// would leave counter 0 at something other than 1, or leave one process waiting past its time
// limit.
TEST_F(Semaphore, TwoProcessesHammeringTheLockLoseNoCount) {
    tavo::data::TavoMasterData md;
    ASSERT_TRUE(md.init("mmap"));
    Process a(tavo::test::probe(), {"lock-loop", "200"});
    Process b(tavo::test::probe(), {"lock-loop", "200"});
    EXPECT_EQ(0, a.wait(60000).exit_code);
    EXPECT_EQ(0, b.wait(60000).exit_code);
    EXPECT_EQ(1, counters(flock_file())[0]);
}

}  // namespace

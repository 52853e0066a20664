// The master record: its layout in the file, init and load.
#include <gtest/gtest.h>

#include <thread>

#include "tavo/core/context/tavo_context.h"
#include "tavo/data/tavo_master_data.h"
#include "tavo/utils/tavo_process.h"
#include "tavo/utils/tavo_share/impl/tavo_sem_flock.h"
#include "test_support.h"

using namespace tavo::testkit;
using tavo::data::TavoMasterData;
using tavo::test::counters;
using tavo::test::file_i32;

namespace {

// Checks the master record from two sides: through TavoMasterData and through raw reads of the
// segment file at fixed byte offsets, so a field that moves fails here even if the class still
// agrees with itself. The file holds a 12-byte header (-1, 255, record size 1129352), then the
// record, then 4 spare bytes. A master's init zeroes the record and resets the counters, load maps
// what is already there, and destroy drops the mapping but leaves the file.
class MasterData : public HubDirTest {
protected:
    void TearDown() override {
        tavo::utils::sem::flock::destroy(0);
        HubDirTest::TearDown();
    }
    std::string seg() { return dir().seg_path("mmap-0xff.bin"); }
};

TEST_F(MasterData, InitZeroesAnExistingRecord) {
    // A file left by an earlier run, full of old bytes.
    std::string old(1129368, '\x5a');
    // The old file already has the full size, 12 + 1129352 + 4 = 1129368, so the zeroes checked
    // below can only come from init clearing the record, not from the file being grown.
    write_file(seg(), old);
    write_file(dir().seg_path("flock.bin"), std::string(4096, '\x07'));
    TavoMasterData md;
    ASSERT_TRUE(md.init("mmap"));
    EXPECT_EQ(1129368, file_size(seg()));
    EXPECT_EQ(-1, file_i32(seg(), 0));
    EXPECT_EQ(255, file_i32(seg(), 4));
    EXPECT_EQ(1129352, file_i32(seg(), 8));
    EXPECT_EQ(int32_t(md.get_master_pid()), file_i32(seg(), 12));
    EXPECT_EQ(tavo::core::context::TavoContext().get_pid(), md.get_master_pid());
    // Beside the pid, only the master's own process token and pid namespace
    // are set, in what the format leaves as padding.
    EXPECT_EQ(int32_t(tavo::utils::current_process_token()), file_i32(seg(), 12 + 36));
    EXPECT_EQ(int32_t(tavo::utils::current_pid_namespace()), file_i32(seg(), 12 + 1129348));
    // The read starts at file byte 16, past the header and the 4-byte pid, hence at = i + 4: i =
    // 32 is record byte 36, the first of the token. It ends with the record, before the spare
    // bytes.
    auto rest = read_bytes(seg(), 16, 1129352 - 4);
    for (size_t i = 0; i < rest.size(); ++i) {
        size_t at = i + 4;
        if ((at >= 36 && at < 40) || at >= 1129348) continue;
        ASSERT_EQ(0, rest[i]) << "record byte " << at;
    }
    EXPECT_EQ(0x5a, read_bytes(seg(), 1129364, 1)[0]);  // spare bytes untouched
    // The first counter is 1 while the lock is free and 0 while it is held. None of the old 0x07
    // bytes may survive in the five.
    EXPECT_EQ((std::vector<int32_t>{1, 0, 0, 0, 0}), counters(dir().seg_path("flock.bin")));
    EXPECT_FALSE(md.is_locked());
    EXPECT_TRUE(md.get_pdu_data());
    EXPECT_EQ(255, md.get_semid());
}

TEST_F(MasterData, StoresLandAtTheirFileOffsets) {
    TavoMasterData md;
    ASSERT_TRUE(md.init("mmap"));
    auto *r = md.layout();
    r->state = 3;
    md.ref_time_nolock().current_usec = 0x1122334455667788LL;
    r->assets_ev[2].update_time = 77;
    r->pdu_meta_data.channel[1].size = 48;
    r->log_count = 9;
    EXPECT_EQ(3, file_i32(seg(), 12 + 4));
    // The 64-bit time is stored low half first, so the two halves are read 4 bytes apart.
    EXPECT_EQ(0x55667788, file_i32(seg(), 12 + 24));
    EXPECT_EQ(0x11223344, file_i32(seg(), 12 + 28));
    // Entries of assets_ev are 40 bytes, so entry 2 lies 80 past the array's start at 1224, with
    // update_time 16 into it: file byte 1332.
    EXPECT_EQ(77, file_i32(seg(), 12 + 1224 + 80 + 16));
    EXPECT_EQ(48, file_i32(seg(), 12 + 1384 + 1560 + 16 + 8));
    EXPECT_EQ(9, file_i32(seg(), 12 + 80768));
}

TEST_F(MasterData, LoadBeforeAndAfterAMaster) {
    TavoMasterData asset;
    OutputCapture cap;
    EXPECT_FALSE(asset.load("mmap"));
    EXPECT_NE(std::string::npos, cap.out().find("ERROR: tavo_mmap_open() id=255"));
    EXPECT_EQ(nullptr, asset.layout());

    Process master(tavo::test::probe(), {"init", "3000"});
    ASSERT_TRUE(master.wait_for_output("READY")) << master.out_so_far();
    ASSERT_TRUE(asset.load("mmap"));
    EXPECT_EQ(master.pid(), asset.get_master_pid());
    auto *first = asset.layout();
    // A load that opened the path again would fail once the name is gone; the unchanged pointer
    // shows that the first mapping is kept.
    std::remove(seg().c_str());
    EXPECT_TRUE(asset.load("mmap"));  // maps nothing new
    EXPECT_EQ(first, asset.layout());
    master.kill();
}

TEST_F(MasterData, LoadSeesAnEarlierRunWithoutAMaster) {
    {
        TavoMasterData md;
        ASSERT_TRUE(md.init("mmap"));
        md.layout()->state = 2;
    }
    // Unlike init, load must not clear the record: the state 2 stored above has to come back.
    TavoMasterData asset;
    ASSERT_TRUE(asset.load("mmap"));
    EXPECT_EQ(2, asset.ref_state_nolock());
}

TEST_F(MasterData, TypesOtherThanMmapMapNothing) {
    TavoMasterData md;
    OutputCapture types;
    EXPECT_FALSE(md.init("shm"));
    EXPECT_FALSE(md.load("sysv"));
    EXPECT_EQ("Error: Invalid shared memory type: shm\nError: Invalid shared memory type: sysv\n",
              types.out());
    EXPECT_FALSE(file_exists(seg()));
    OutputCapture lock;
    // Neither call above mapped a record, so lock prints its failed condition and returns instead
    // of touching a null pointer.
    md.lock();
    EXPECT_NE(std::string::npos,
              lock.out().find("(this->shmp_ != nullptr) && (this->master_datap_ != nullptr)"));
}

TEST_F(MasterData, LockFlagIsVisibleOnEveryThread) {
    TavoMasterData md;
    ASSERT_TRUE(md.init("mmap"));
    md.lock();
    bool seen = false;
    // Asked from a second thread because a flag kept per thread would read false there. The join
    // comes before seen is read, so a plain bool is enough.
    std::thread([&] { seen = md.is_locked(); }).join();
    EXPECT_TRUE(seen);
    md.unlock();
    std::thread([&] { seen = md.is_locked(); }).join();
    EXPECT_FALSE(seen);
}

TEST_F(MasterData, DestroyClosesAndForgets) {
    TavoMasterData md;
    ASSERT_TRUE(md.init("mmap"));
    md.destroy();
    EXPECT_EQ(nullptr, md.layout());
    EXPECT_TRUE(file_exists(seg()));
    // A second destroy finds nothing mapped and must simply return.
    md.destroy();
}

}  // namespace

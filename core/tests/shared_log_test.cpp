// The shared log in the master record.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tavo/data/tavo_master_data.h"
#include "tavo/tavo_impl.h"
#include "tavo/tavo_log.h"
#include "tavo/utils/tavo_share/impl/tavo_sem_flock.h"
#include "test_support.h"

using namespace tavo::testkit;
using tavo::data::TavoMasterData;

namespace {

// Writes log entries through the free function and the macro, then reads them back from the master
// record. Both logging paths find the record through the global master_data_ptr, which the fixture
// sets after init and clears before the directory is removed. Logging takes the master lock for a
// moment and gives up when it is held, so a message can be dropped but does not block its caller.
// The record has 4096 entries of 256 bytes and a count, and the tests set that count directly to
// reach the limits.
class SharedLog : public HubDirTest {
protected:
    void SetUp() override {
        HubDirTest::SetUp();
        md_ = std::make_shared<TavoMasterData>();
        ASSERT_TRUE(md_->init("mmap"));
        tavo::master_data_ptr = md_;
    }
    void TearDown() override {
        tavo::master_data_ptr.reset();
        tavo::utils::sem::flock::destroy(0);
        HubDirTest::TearDown();
    }
    std::string entry(int i) { return md_->layout()->log_entries[i]; }
    int count() { return md_->layout()->log_count; }
    std::shared_ptr<TavoMasterData> md_;
};

TEST_F(SharedLog, EntryFormat) {
    // The return type and the parameter list are cut from the signature, leaving tavo::X::f in the
    // entry.
    tavo::log("INFO", "src/a.cpp", 42, "int tavo::X::f(int)", "value %d of %s", 7, "x");
    ASSERT_EQ(1, count());
    EXPECT_EQ("INFO [src/a.cpp:42 tavo::X::f] value 7 of x", entry(0));
}

// Only the format argument is expanded. Path and function name are copied as text, and so is a "%"
// inside an argument; were they part of the format, "%n" or "%s" there would read arguments that
// were not passed.
TEST_F(SharedLog, PercentInPathFunctionOrTextIsNoConversion) {
    tavo::log("ERROR", "dir%s/b%n.cpp", 1, "f%d", "%s", "100%");
    tavo::log("INFO", "c.cpp", 2, "g", "rate 100%%");
    EXPECT_EQ("ERROR [dir%s/b%n.cpp:1 f%d] 100%", entry(0));
    EXPECT_EQ("INFO [c.cpp:2 g] rate 100%", entry(1));
}

TEST_F(SharedLog, CutAt255WithOneWarning) {
    std::string prefix = "INFO [f:1 g] ";
    // The prefix has 13 characters, so 242 letters fill the entry to 255 and leave one byte for
    // the terminating NUL.
    std::string exact(255 - prefix.size(), 'a');
    OutputCapture exact_cap(OutputCapture::kErr);
    tavo::log("INFO", "f", 1, "g", "%s", exact.c_str());
    EXPECT_EQ("", exact_cap.err());
    EXPECT_EQ(prefix + exact, entry(0));

    // One letter more is enough for the cut: the stored text equals the previous entry, and the
    // warning goes to standard error.
    std::string over = exact + "b";
    OutputCapture over_cap(OutputCapture::kErr);
    tavo::log("INFO", "f", 1, "g", "%s", over.c_str());
    EXPECT_EQ("Warning: Log message truncated to fit 256 byte limit.\n", over_cap.err());
    EXPECT_EQ(prefix + exact, entry(1));
    EXPECT_EQ(2, count());

    std::string huge(5000, 'h');
    tavo::log("INFO", "f", 1, "g", "%s", huge.c_str());
    EXPECT_EQ(255u, entry(2).size());
}

// The holder logs here as well, not just another thread. If logging waited for the lock, the
// holder would wait for itself.
TEST_F(SharedLog, DroppedWithWarnWhileThisProcessHoldsTheLock) {
    md_->lock();
    OutputCapture cap;
    std::thread([] { TAVO_LOG_INFO("from another thread"); }).join();
    TAVO_LOG_INFO("from the holder");
    std::string out = cap.out();
    md_->unlock();
    EXPECT_EQ(
        "WARN: tavo log is discarded because of master lock is locked....\n"
        "WARN: tavo log is discarded because of master lock is locked....\n",
        out);
    EXPECT_EQ(0, count());
}

TEST_F(SharedLog, NoMasterDataDropsSilently) {
    tavo::master_data_ptr.reset();
    OutputCapture cap;
    TAVO_LOG_INFO("nothing");
    EXPECT_EQ("", cap.out());
    // The fixture's md_ still keeps the record alive, so its count can be read after the global
    // pointer was cleared.
    EXPECT_EQ(0, count());
}

TEST_F(SharedLog, CapAt4096UnderTwoProcesses) {
    // Leaves 96 free entries, 4000 to 4095, for the 200 messages of the two processes, so both run
    // into the limit.
    md_->layout()->log_count = 4000;
    Process a(tavo::test::probe(), {"log", "100", "A"});
    Process b(tavo::test::probe(), {"log", "100", "B"});
    ASSERT_EQ(0, a.wait(60000).exit_code);
    ASSERT_EQ(0, b.wait(60000).exit_code);
    EXPECT_EQ(4096, count());
    std::set<std::string> texts;
    for (int i = 4000; i < 4096; ++i) {
        std::string e = entry(i);
        ASSERT_FALSE(e.empty()) << i;
        // Drops the prefix up to "] " and keeps the message text. If two writers had used the same
        // index, one text would be lost and another entry would stay empty.
        texts.insert(e.substr(e.find("] ") + 2));
    }
    EXPECT_EQ(96u, texts.size());  // each index used by exactly one entry
}

TEST_F(SharedLog, PrintLogClampsADamagedCount) {
    tavo::log("INFO", "f", 1, "g", "one");
    tavo::log("INFO", "f", 2, "g", "two");
    OutputCapture whole;
    md_->print_log();
    EXPECT_EQ("INFO [f:1 g] one\nINFO [f:2 g] two\n", whole.out());

    // A count beyond the table must not lead the printer past entry 4095, and an entry without a
    // NUL must end after its 256 bytes. The output therefore ends in 256 letters and a newline,
    // 257 characters.
    md_->layout()->log_count = 999999;
    std::memset(md_->layout()->log_entries[4095], 'q', 256);  // no NUL in the entry
    OutputCapture clamped;
    md_->print_log();
    std::string out = clamped.out();
    EXPECT_EQ(std::string(256, 'q') + "\n", out.substr(out.size() - 257));
}

TEST_F(SharedLog, PrintLogOfEmptyLogPrintsNothing) {
    OutputCapture cap;
    md_->print_log();
    EXPECT_EQ("", cap.out());
}

}  // namespace

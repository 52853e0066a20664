// The PDU channel table and the PDU segment: declarations, lookups, the
// segment's layout, its reset, and the bounds that keep every access inside
// the table and the mapped data.
#include <gtest/gtest.h>

#include <cstring>

#include "data_fixture.h"
#include "tavo/utils/tavo_share/impl/os_file_io.h"
#include "test_support.h"

using namespace tavo::testkit;
using tavo::test::file_i32;

namespace {

// Drives declarations, lookups, segment creation and reset through md_ and pdu_, then compares
// what they left in the shared record, in the bytes of the segment's file, on stdout and in the
// log. The usual order is to declare the channels, allocate an asset and then call create_pdu,
// which fixes the offsets; some tests leave that order to see what is refused or stays unfinished.
// Others write stale or damaged values straight into the record through meta(), or run a probe
// program that acts as a second process on the same table.
constexpr uint64_t kLimit = (uint64_t(1) << 31) - 16;

class PduChannels : public tavo::test::MasterRecordTest {
protected:
    std::string out_of(const std::function<void()> &f) { return capture_stdout(f); }
    // Reads the first 32-bit value of the lock's file. The tests expect 1 here after accepted and
    // refused calls alike, so a path that returned without giving the lock back would show up as
    // another value.
    int lock_counter() { return file_i32(seg("flock.bin"), 0); }
    std::string pdu_file() { return seg("mmap-0x100.bin"); }
    // Compares whole lines, so other output of the probe does not matter and "RESULT 1" is not
    // found inside a longer line such as "RESULT 10".
    static bool has_line(const std::string &out, const std::string &line) {
        for (auto &l : split_lines(out)) {
            if (l == line) return true;
        }
        return false;
    }
};

// The second declaration of the same pair returns false and leaves the count at 1. The lock
// counter is read last, after both the accepted and the refused path have run.
TEST_F(PduChannels, DeclaringAPairTwice) {
    std::string out = out_of([&] { EXPECT_TRUE(pdu_->create_lchannel("Robot", 1, 48)); });
    EXPECT_EQ("INFO: Robot create_lchannel: logical_id=1 real_id=0 size=48\n", out);
    EXPECT_TRUE(logged("INFO", "robo_name = Robot channel_id = 1 size = 48 ret = 1"));
    EXPECT_TRUE(pdu_->is_lchannel_exist("Robot", 1));
    EXPECT_FALSE(pdu_->create_lchannel("Robot", 1, 48));
    EXPECT_TRUE(logged("INFO", "INFO: already exist channel: Robot 1\n"));
    EXPECT_EQ(1, meta().channel_num);
    EXPECT_EQ(1, lock_counter());
}

// Real ids are handed out in the order of declaration, across robots: P/0 gets 0, Q/0 gets 1 and
// P/1 gets 2. A lookup has to match both the name and the logical id, and gives -1 otherwise.
TEST_F(PduChannels, LookupByRobotNameAndLogicalId) {
    ASSERT_TRUE(pdu_->create_lchannel("P", 0, 8));
    ASSERT_TRUE(pdu_->create_lchannel("Q", 0, 16));
    ASSERT_TRUE(pdu_->create_lchannel("P", 1, 4));
    EXPECT_EQ(0, pdu_->get_channel_id("P", 0));
    EXPECT_EQ(1, pdu_->get_channel_id("Q", 0));
    EXPECT_EQ(2, pdu_->get_channel_id("P", 1));
    EXPECT_EQ(-1, pdu_->get_channel_id("S", 0));
    // "PQ" begins with the declared name "P", so a comparison that stopped at the stored length
    // would wrongly find channel 0.
    EXPECT_EQ(-1, pdu_->get_channel_id("PQ", 0));
    EXPECT_EQ(-1, pdu_->get_channel_id("", 0));
    // Logical id 1 exists, but for P; the name and the id have to match in the same entry.
    EXPECT_EQ(-1, pdu_->get_channel_id("Q", 1));
    EXPECT_FALSE(pdu_->is_lchannel_exist("PQ", 0));
    // The real id is also the index into channel and channel_map, so entry 1 holds Q's name and
    // its size of 16.
    EXPECT_EQ("Q", *tavo::utils::tavo_fixed2string(meta().channel_map[1].robo_name));
    EXPECT_EQ(16u, uint64_t(meta().channel[1].size));
    EXPECT_EQ(3, meta().channel_num);
}

// Real ids run from 0 to 255. The 256th declaration still succeeds and gets id 255; the 257th is
// refused, leaves the count at 256 and still releases the lock.
TEST_F(PduChannels, TheTableIsFullAfter256) {
    out_of([&] {
        // An ASSERT inside a lambda leaves just the lambda, not the test. Here it ends the loop at
        // the first declaration that fails, and the streamed index tells which one it was.
        for (int i = 0; i < 256; ++i) ASSERT_TRUE(pdu_->create_lchannel("R", i, 1)) << i;
    });
    EXPECT_EQ(255, pdu_->get_channel_id("R", 255));
    std::string out = out_of([&] { EXPECT_FALSE(pdu_->create_lchannel("R", 256, 1)); });
    EXPECT_EQ("ERROR: pdu chanel is full\n", out);
    EXPECT_TRUE(logged("ERROR", "ERROR: pdu chanel is full\n"));
    EXPECT_EQ(256, meta().channel_num);
    EXPECT_EQ(1, lock_counter());
}

TEST_F(PduChannels, RobotNameOf256IsRefusedBeforeTheLock) {
    // 255 characters is the longest name accepted, although the message gives 256 as the maximum:
    // a length of exactly 256 is already refused.
    std::string n255(255, 'r'), n256(256, 'r');
    out_of([&] { EXPECT_TRUE(pdu_->create_lchannel(n255, 0, 8)); });
    EXPECT_EQ(0, pdu_->get_channel_id(n255, 0));
    // With the lock held here, a refusal that took it would never return.
    md_->lock();
    std::string out = out_of([&] { EXPECT_FALSE(pdu_->create_lchannel(n256, 0, 8)); });
    md_->unlock();
    EXPECT_EQ(0u, out.find("ERROR: robo_name length(256) is over max(256)\n"));
    EXPECT_EQ(1, meta().channel_num);
    // The refusal is repeated with the lock free, and the log is looked at after this call rather
    // than while the test holds the lock.
    out_of([&] { EXPECT_FALSE(pdu_->create_lchannel(n256, 0, 8)); });
    EXPECT_TRUE(logged("ERROR", "ERROR: robo_name length(256) is over max(256)\n"));
}

// A channel declared by real id has no robot name, so its map entry keeps a name length of 0. The
// count goes up by one per declaration here and is not tied to the id: after id 5 it is 1.
TEST_F(PduChannels, DeclarationByRealId) {
    std::string out = out_of([&] { EXPECT_TRUE(pdu_->create_channel(5, 100)); });
    EXPECT_EQ("create_channel: id=5 size=100\n", out);
    EXPECT_TRUE(logged("INFO", "channel_id = 5 size = 100 ret = 1"));
    EXPECT_EQ(1, meta().channel_num);
    EXPECT_EQ(0, meta().channel_map[5].robo_name.len);
    out_of([&] { EXPECT_TRUE(pdu_->create_lchannel("L", 0, 8)); });
    // The count was 1 when L was declared, so L gets real id 1. Id 5 being in use does not push it
    // further up, and id 0 stays unused.
    EXPECT_EQ(1, pdu_->get_channel_id("L", 0));
    EXPECT_EQ(2, meta().channel_num);
    // A repeated real id is silent on stdout but still logged, with ret = 0.
    out = out_of([&] { EXPECT_FALSE(pdu_->create_channel(5, 100)); });
    EXPECT_EQ("", out);
    EXPECT_TRUE(logged("INFO", "channel_id = 5 size = 100 ret = 0"));
    // Ids outside 0 to 255 are refused without any trace, unlike the repeated id above; the number
    // of log entries is kept to prove it.
    size_t entries = log_lines().size();
    out = out_of([&] {
        EXPECT_FALSE(pdu_->create_channel(256, 8));
        EXPECT_FALSE(pdu_->create_channel(-1, 8));
    });
    EXPECT_EQ("", out);
    EXPECT_EQ(entries, log_lines().size());
    EXPECT_EQ(2, meta().channel_num);
}

// The real id that create_lchannel would take may already hold a channel
// declared by real id: the declaration goes to the next free id instead of
// being dropped while reported as made.
TEST_F(PduChannels, NextRealIdTakenByRealIdDeclaration) {
    // After ids 1 and 2 the count is 2, so create_lchannel would start at id 2. That one is taken
    // and the search moves on to 3.
    out_of([&] {
        ASSERT_TRUE(pdu_->create_channel(1, 8));
        ASSERT_TRUE(pdu_->create_channel(2, 8));
        ASSERT_TRUE(pdu_->create_lchannel("R", 0, 4));
    });
    EXPECT_EQ(3, pdu_->get_channel_id("R", 0));
    EXPECT_EQ(4u, uint64_t(meta().channel[3].size));
    EXPECT_EQ(8u, uint64_t(meta().channel[1].size));
    // Three channels are declared, yet the count is 4: it ends one past the real id that was
    // taken, 3 + 1.
    EXPECT_EQ(4, meta().channel_num);
}

// A size of 0 stands for an id in range that was not declared, and -1 for an id outside the table,
// so callers can tell the two apart.
TEST_F(PduChannels, SizesAndTotal) {
    out_of([&] {
        pdu_->create_channel(0, 10);
        pdu_->create_channel(255, 7);
    });
    EXPECT_EQ(7, pdu_->pdu_size(255));
    EXPECT_EQ(10, pdu_->pdu_size(0));
    EXPECT_EQ(0, pdu_->pdu_size(1));
    EXPECT_EQ(-1, pdu_->pdu_size(256));
    EXPECT_EQ(-1, pdu_->pdu_size(-1));
    // The count is 2 at this point, but the second channel sits at id 255. The sum of 10 + 7 comes
    // out right when the whole table is added up, not just the first channel_num entries.
    EXPECT_EQ(17, pdu_->pdu_total_size());
}

// Offsets are running sums of the sizes in real id order: 0, then 48, then 48 + 16 = 64, with a
// total of 64 + 48 = 112.
TEST_F(PduChannels, CreateLaysOutAndZeroesTheSegment) {
    out_of([&] {
        ASSERT_TRUE(pdu_->create_lchannel("A", 1, 48));
        ASSERT_TRUE(pdu_->create_lchannel("A", 2, 16));
        ASSERT_TRUE(pdu_->create_lchannel("B", 1, 48));
    });
    // The asset is needed before create_pdu: with asset_num left at 0, is_pdu_created would return
    // false even though the file exists.
    ASSERT_EQ(0, md_->alloc_asset("asset", 1, nullptr));
    // A file left by an earlier run: create zeroes its data.
    write_file(pdu_file(), std::string(128, '\x5a'));
    std::string out = out_of([&] { md_->create_pdu(); });
    auto lines = split_lines(out);
    ASSERT_EQ(3u, lines.size()) << out;
    EXPECT_EQ("START CREATE PDU DATA: total_size= 112", lines[0]);
    EXPECT_EQ("PDU DATA CREATED", lines[1]);
    // The address can differ from run to run, so just the start of the line is fixed. The full
    // line is looked up in the log further down, which ties both outputs to the same text.
    EXPECT_EQ(0u, lines[2].find("CREATED ADDR="));
    EXPECT_EQ(0, meta().channel[0].offset);
    EXPECT_EQ(48, meta().channel[1].offset);
    EXPECT_EQ(64, meta().channel[2].offset);
    // Ids without a channel get the end of the data, 112, as their offset; together with their
    // size of 0 they cover no bytes.
    for (int r = 3; r < 256; ++r) ASSERT_EQ(112, meta().channel[r].offset) << r;
    EXPECT_EQ(1, meta().asset_num);
    EXPECT_EQ(1, meta().mode);
    EXPECT_TRUE(pdu_->is_pdu_created());
    // The file is 16 bytes longer than the data: 12 bytes in front, then the 112 data bytes, then
    // 4 more. The data total is the third 32-bit value, at position 8, and the channels start at
    // position 12.
    EXPECT_EQ(128, file_size(pdu_file()));
    EXPECT_EQ(-1, file_i32(pdu_file(), 0));
    EXPECT_EQ(256, file_i32(pdu_file(), 4));
    EXPECT_EQ(112, file_i32(pdu_file(), 8));
    auto data = read_bytes(pdu_file(), 12, 112);
    for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(0, data[i]) << i;
    EXPECT_TRUE(logged("INFO", "PDU CREATE: asset_num = 1"));
    EXPECT_TRUE(logged("INFO", "START CREATE PDU DATA: total_size= = 112"));
    EXPECT_TRUE(logged("INFO", lines[2]));
    EXPECT_EQ(1, lock_counter());
}

// A second create_pdu counts the assets again and goes back to mode 1 with all reports open, but
// it must not touch offsets or data that other processes may already be using.
TEST_F(PduChannels, SecondCreateKeepsLayoutAndDataAndOpensANewPhase) {
    out_of([&] {
        pdu_->create_lchannel("A", 1, 48);
        pdu_->create_lchannel("A", 2, 16);
    });
    ASSERT_EQ(0, md_->alloc_asset("one", 1, nullptr));
    out_of([&] { md_->create_pdu(); });
    uint8_t rec48[48];
    std::memset(rec48, 0x33, sizeof(rec48));
    // The unsynchronised write puts a pattern into channel 0 without moving versions or flags, so
    // the pattern shows whether the second create zeroed the data again.
    ASSERT_TRUE(pdu_->write_pdu_nosync(0, rec48, 48));
    // The first run ends in simulation mode with its report made.
    meta().asset_pdu_check_status[0] = true;
    meta().mode = 0;
    ASSERT_EQ(1, md_->alloc_asset("two", 1, nullptr));
    std::string out = out_of([&] { md_->create_pdu(); });
    EXPECT_EQ("ALREADY CREATED PDU DATA\n", out);
    EXPECT_TRUE(logged("INFO", "ALREADY CREATED PDU DATA"));
    EXPECT_EQ(1, meta().mode);
    EXPECT_EQ(2, meta().asset_num);
    EXPECT_EQ(48, meta().channel[1].offset);
    EXPECT_EQ(64, meta().channel[2].offset);
    // Position 12 + 47 is the last byte of channel 0, whose 48 bytes start right behind the 12
    // bytes in front of the data.
    EXPECT_EQ(0x33, read_bytes(pdu_file(), 12 + 47, 1)[0]);
    // Earlier reports do not count in the new phase.
    EXPECT_FALSE(meta().asset_pdu_check_status[0]);
    EXPECT_TRUE(pdu_->is_pdu_sync_mode(0));
    EXPECT_TRUE(pdu_->is_pdu_sync_mode(1));
}

TEST_F(PduChannels, FirstCreateClearsStaleReports) {
    out_of([&] { pdu_->create_lchannel("A", 1, 8); });
    ASSERT_EQ(0, md_->alloc_asset("one", 1, nullptr));
    // All slots are marked, not just the one in use, because a report left in a free slot would
    // count for the next asset that gets it.
    for (auto &s : meta().asset_pdu_check_status) s = true;
    out_of([&] { md_->create_pdu(); });
    for (auto s : meta().asset_pdu_check_status) EXPECT_FALSE(s);
    EXPECT_TRUE(pdu_->is_pdu_sync_mode(0));
}

// The file alone does not make a segment count as created: it exists after create(0), but
// asset_num is 0 and is_pdu_created returns false.
TEST_F(PduChannels, CreateWithoutAssetsIsNotACreatedSegment) {
    out_of([&] {
        pdu_->create_lchannel("A", 1, 8);
        pdu_->create(0);
    });
    EXPECT_EQ(0, meta().asset_num);
    EXPECT_FALSE(pdu_->is_pdu_created());
    EXPECT_TRUE(file_exists(pdu_file()));
}

// A reset has work to do without a segment: it clears flags, versions, written marks and reports
// in the record and starts at mode 1, but it must not create the file or drop a declared channel.
TEST_F(PduChannels, ResetBeforeAnySegment) {
    out_of([&] {
        pdu_->create_lchannel("A", 1, 8);
        pdu_->create_lchannel("B", 1, 8);
    });
    // This has to be a reference. A copy would still hold the values set below after the reset and
    // the checks would compare the wrong record.
    auto &m = meta();
    m.pdu_sync_asset_id = 3;
    // Four asset slots by 256 channels, each filled with a value other than the cleared one, so an
    // entry the reset skips is noticed wherever it lies.
    for (int a = 0; a < 4; ++a) {
        m.asset_pdu_check_status[a] = true;
        for (int c = 0; c < 256; ++c) {
            m.pdu_read_busy[a][c] = true;
            m.pdu_read_version[a][c] = 7;
        }
    }
    for (int c = 0; c < 256; ++c) {
        m.pdu_written[c] = true;
        m.pdu_write_busy[c] = true;
        m.pdu_write_version[c] = 9;
    }
    std::string out = out_of([&] { md_->reset_pdu(); });
    EXPECT_EQ("EVENT: reset\n", out);
    EXPECT_TRUE(logged("INFO", "RESET EVENT OCCURED"));
    EXPECT_EQ(0, m.pdu_sync_asset_id);
    EXPECT_EQ(1, m.mode);
    for (int a = 0; a < 4; ++a) {
        EXPECT_FALSE(m.asset_pdu_check_status[a]);
        for (int c = 0; c < 256; ++c) {
            ASSERT_FALSE(m.pdu_read_busy[a][c]);
            ASSERT_EQ(0u, m.pdu_read_version[a][c]);
        }
    }
    for (int c = 0; c < 256; ++c) {
        ASSERT_FALSE(m.pdu_written[c]);
        ASSERT_FALSE(m.pdu_write_busy[c]);
        ASSERT_EQ(0u, m.pdu_write_version[c]);
    }
    EXPECT_FALSE(file_exists(pdu_file()));
    EXPECT_EQ(1, pdu_->get_channel_id("B", 1));
    EXPECT_EQ(2, m.channel_num);
    EXPECT_EQ(1, lock_counter());
}

TEST_F(PduChannels, ResetZeroesTheDataAndKeepsTheTable) {
    out_of([&] {
        pdu_->create_lchannel("A", 1, 48);
        pdu_->create_lchannel("B", 1, 16);
    });
    ASSERT_EQ(0, md_->alloc_asset("one", 1, nullptr));
    out_of([&] { md_->create_pdu(); });
    uint8_t bytes[48];
    std::memset(bytes, 0x77, sizeof(bytes));
    ASSERT_TRUE(pdu_->write_pdu_nosync(0, bytes, 48));
    ASSERT_TRUE(pdu_->write_pdu_nosync(1, bytes, 16));
    out_of([&] { md_->reset_pdu(); });
    // 64 bytes cover both channels, 48 + 16, so the zeroing has to reach the end of the last one.
    auto data = read_bytes(pdu_file(), 12, 64);
    for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(0, data[i]) << i;
    EXPECT_EQ(1, meta().asset_num);
    EXPECT_TRUE(pdu_->is_pdu_created());
    EXPECT_EQ(1, pdu_->get_channel_id("B", 1));
}

// A declaration records its process. A pair declared before passes only to
// the successor of that process once it has ended, with the same size; the
// caller names the ended processes that held its asset's name. Before the
// first run and after it alike: a channel has one writer.
TEST_F(PduChannels, APairPassesOnlyToTheSuccessorOfItsEndedDeclarer) {
    // An ended declarer is a probe process that has been waited for. An unrecorded one is the
    // same, with its pid wiped from the table afterwards.
    enum Declarer { kEnded, kThisProcess, kUnrecorded };
    struct Case {
        const char *name;
        Declarer declarer;
        // Tells whether the declarer's pid goes into the list the caller passes as ended
        // processes.
        bool named_as_predecessor;
        size_t size;
        bool after_a_run;
        bool taken;
    };
    const Case cases[] = {
        {"successor before any run", kEnded, true, 48, false, true},
        {"successor after a run", kEnded, true, 48, true, true},
        {"successor with another size", kEnded, true, 16, true, false},
        {"another asset", kEnded, false, 48, false, false},
        {"another asset after a run", kEnded, false, 48, true, false},
        {"declared twice", kThisProcess, true, 48, false, false},
        {"declared twice after a run", kThisProcess, true, 48, true, false},
        {"declarer not recorded", kUnrecorded, true, 48, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new record, so the pair gets real id 0 again. The data pointer
        // is fetched anew after init instead of being carried over from the destroyed master.
        md_->destroy();
        ASSERT_TRUE(md_->init("mmap"));
        pdu_ = md_->get_pdu_data();
        uint32_t declarer = 0;
        if (c.declarer == kThisProcess) {
            out_of([&] { ASSERT_TRUE(pdu_->create_lchannel("A", 1, 48)); });
            declarer = tavo_os_current_pid();
        } else {
            Process other(tavo::test::data_probe(), {"declare", "A", "1", "48"});
            declarer = other.pid();
            // The wait matters: the probe must have ended before its pid is named as that of an
            // ended process.
            ProcessResult r = other.wait(60000);
            ASSERT_TRUE(has_line(r.out, "RESULT 1")) << r.out;
        }
        ASSERT_EQ(0, pdu_->get_channel_id("A", 1));
        EXPECT_EQ(declarer, meta().channel[0].declarer_pid);
        // A program that knows only the table's fields leaves the pad as the
        // master's init made it.
        if (c.declarer == kUnrecorded) meta().channel[0].declarer_pid = 0;
        if (c.after_a_run) {
            ASSERT_EQ(0, md_->alloc_asset("one", 1, nullptr));
            out_of([&] {
                md_->create_pdu();
                md_->reset_pdu();
            });
        }
        std::vector<uint32_t> ended;
        // Being on the list is not enough. In the "declared twice" cases this running process
        // names its own pid and is still refused, and in the unrecorded case the list holds the
        // probe's pid while the table holds 0.
        if (c.named_as_predecessor) ended.push_back(declarer);
        bool taken = false;
        out_of([&] { taken = pdu_->create_lchannel("A", 1, c.size, ended); });
        EXPECT_EQ(c.taken, taken);
        // The message about the existing channel is expected in both outcomes; what tells them
        // apart is the return value and the recorded pid.
        EXPECT_TRUE(logged("INFO", "INFO: already exist channel: A 1\n"));
        // Taking over a pair changes the recorded pid and nothing else: no second entry, and the
        // size stays 48 even where 16 was asked for.
        EXPECT_EQ(1, meta().channel_num);
        EXPECT_EQ(48u, uint64_t(meta().channel[0].size));
        uint32_t now_declarer = c.declarer == kUnrecorded ? 0 : declarer;
        EXPECT_EQ(c.taken ? tavo_os_current_pid() : now_declarer, meta().channel[0].declarer_pid);
        // Once taken it is this process's: a second declaration is one too many.
        if (c.taken) {
            out_of([&] { EXPECT_FALSE(pdu_->create_lchannel("A", 1, 48, ended)); });
        }
        EXPECT_EQ(1, lock_counter());
    }
}

// The segment is laid out once; a channel declared afterwards would have no
// room in it.
TEST_F(PduChannels, DeclarationsAfterTheSegmentExistsAreRefused) {
    out_of([&] { pdu_->create_lchannel("A", 1, 48); });
    ASSERT_EQ(0, md_->alloc_asset("one", 1, nullptr));
    out_of([&] { md_->create_pdu(); });
    // Throws away what setup has logged, so the entries counted below come from the two refused
    // calls.
    new_log_lines();
    std::string out = out_of([&] {
        EXPECT_FALSE(pdu_->create_lchannel("Late", 1, 8));
        EXPECT_FALSE(pdu_->create_channel(9, 8));
    });
    EXPECT_EQ("", out);
    auto entries = new_log_lines();
    // Each refused call logs two entries, the error and then the usual line with ret = 0, which
    // makes four for the two calls.
    ASSERT_EQ(4u, entries.size());
    EXPECT_EQ(0u, entries[0].find("ERROR ["));
    EXPECT_NE(std::string::npos, message(entries[0]).find("already created"));
    EXPECT_EQ("tavo::data::TavoPduData::create_lchannel", function(entries[0]));
    EXPECT_EQ("robo_name = Late channel_id = 1 size = 8 ret = 0", message(entries[1]));
    EXPECT_EQ(0u, entries[2].find("ERROR ["));
    EXPECT_EQ("channel_id = 9 size = 8 ret = 0", message(entries[3]));
    EXPECT_EQ(1, meta().channel_num);
    EXPECT_EQ(0u, uint64_t(meta().channel[9].size));

    // An asset process that has not mapped the segment sees it from the
    // record.
    auto r = run_process(tavo::test::data_probe(), {"declare", "Other", "1", "8"}, 60000);
    EXPECT_TRUE(has_line(r.out, "RESULT 0")) << r.out;
    EXPECT_EQ(1, meta().channel_num);
    EXPECT_EQ(-1, pdu_->get_channel_id("Other", 1));
    EXPECT_EQ(1, lock_counter());
}

TEST_F(PduChannels, DeclarationsBeforeAnySegmentFromAnotherProcess) {
    // The table is shared, so a channel declared by the probe is visible here at once, with its id
    // and size, and stays declared after the probe has ended.
    auto r = run_process(tavo::test::data_probe(), {"declare", "Other", "3", "24"}, 60000);
    EXPECT_TRUE(has_line(r.out, "RESULT 1")) << r.out;
    EXPECT_EQ(0, pdu_->get_channel_id("Other", 3));
    EXPECT_EQ(24, pdu_->pdu_size(0));
}

// Offsets and the segment size are 32-bit: the sum of all sizes stays below
// 2^31 - 16, and a size that was negative before it became a size_t is
// refused, not taken as a huge one.
TEST_F(PduChannels, SizesThatDoNotFitAreRefused) {
    struct Case {
        size_t size;
        bool taken;
    };
    // The limit itself is refused and one byte less is taken: with the 16 bytes around the data
    // the file then stays below 2^31. The last case is 2^32 + 48, which would pass as a harmless
    // 48 if it were cut to 32 bits before the check. The cast of -48 gives a value close to 2^64.
    const Case cases[] = {
        {0, true},
        {1, true},
        {size_t(kLimit - 1), true},
        {size_t(kLimit), false},
        {size_t(INT32_MAX), false},
        {size_t(INT32_MAX) + 1, false},
        {size_t(-1), false},
        {size_t(int64_t(-48)), false},
        {size_t(UINT32_MAX) + 49, false},
    };
    for (bool by_name : {false, true}) {
        for (const Case &c : cases) {
            // The table is wiped by hand for each case, since a size accepted in the case before
            // would otherwise count towards the sum.
            std::memset(meta().channel, 0, sizeof(meta().channel));
            std::memset(meta().channel_map, 0, sizeof(meta().channel_map));
            meta().channel_num = 0;
            new_log_lines();
            bool ok;
            out_of([&] {
                ok = by_name ? pdu_->create_lchannel("R", 0, c.size)
                             : pdu_->create_channel(0, c.size);
            });
            SCOPED_TRACE(std::to_string(c.size) + (by_name ? " by name" : " by id"));
            EXPECT_EQ(c.taken, ok);
            // A refused size must leave the entry and the count as they were, not half filled in.
            EXPECT_EQ(c.taken ? uint64_t(c.size) : 0u, uint64_t(meta().channel[0].size));
            EXPECT_EQ(c.taken ? 1 : 0, meta().channel_num);
            auto entries = new_log_lines();
            ASSERT_FALSE(entries.empty());
            EXPECT_EQ(c.taken, entries[0].find("ERROR [") != 0);
            if (!c.taken) {
                EXPECT_NE(std::string::npos, message(entries[0]).find("pdu total size over max"));
            }
            EXPECT_EQ(1, lock_counter());
        }
    }
    // The sum counts, not the single size.
    std::memset(meta().channel, 0, sizeof(meta().channel));
    meta().channel_num = 0;
    bool results[5];
    out_of([&] {
        // With limit - 4 in the table, another 4 would reach the limit and is refused for both
        // kinds of declaration. The refusal leaves id 1 free, so 3 bytes fit there and bring the
        // sum to limit - 1; after that even 1 byte is too much.
        results[0] = pdu_->create_channel(0, size_t(kLimit - 4));
        results[1] = pdu_->create_channel(1, 4);
        results[2] = pdu_->create_lchannel("R", 0, 4);
        results[3] = pdu_->create_channel(1, 3);
        results[4] = pdu_->create_lchannel("R", 0, 1);
    });
    EXPECT_TRUE(results[0]);
    EXPECT_FALSE(results[1]);
    EXPECT_FALSE(results[2]);
    EXPECT_TRUE(results[3]);
    EXPECT_FALSE(results[4]);
    EXPECT_EQ(int64_t(kLimit - 1), pdu_->pdu_total_size());
}

TEST_F(PduChannels, WalksNeverLeaveTheTable) {
    // Declarations of size 0 count, up to the table's size and no further.
    out_of([&] {
        // A channel of size 0 still looks undeclared, so declaring id 5 again succeeds each time,
        // where a repeated id with a real size is refused. The count has to stop at 256 although
        // 300 calls succeed.
        for (int i = 0; i < 300; ++i) ASSERT_TRUE(pdu_->create_channel(5, 0));
    });
    EXPECT_EQ(256, meta().channel_num);
    std::string out = out_of([&] { EXPECT_FALSE(pdu_->create_lchannel("R", 0, 8)); });
    EXPECT_EQ("ERROR: pdu chanel is full\n", out);

    // A damaged count: the bytes right behind the table (the log's count and
    // first entries) read as a 257th entry would name robot "Z", logical id
    // 0.
    meta().channel_num = 100000;
    rec()->log_count = 1;
    std::strcpy(rec()->log_entries[0], "Z");
    std::memset(rec()->log_entries[1], 0, 8);
    EXPECT_EQ(-1, pdu_->get_channel_id("Z", 0));
    EXPECT_FALSE(pdu_->is_lchannel_exist("Z", 0));
    out = out_of([&] { md_->print_master_data(); });
    EXPECT_EQ(std::string::npos, out.find("channel[256]"));
    EXPECT_EQ(std::string::npos, out.find("channel_map[256]"));
    // The last real entry is still printed, so the damaged count is cut down to the table's size
    // rather than making the print skip the table.
    EXPECT_NE(std::string::npos, out.find("channel_map[255].logical_channel_id = 0\n"));
    // A negative count has to mean no entries. Taken as an unsigned number it would become a huge
    // one.
    meta().channel_num = -3;
    EXPECT_EQ(-1, pdu_->get_channel_id("", 0));
}

// A table changed behind the segment's back (a damaged record) must not
// lead any copy or reset outside the mapped data.
TEST_F(PduChannels, CopiesAndResetStayInsideTheMappedData) {
    out_of([&] {
        pdu_->create_lchannel("A", 1, 48);
        pdu_->create_lchannel("A", 2, 16);
    });
    ASSERT_EQ(0, md_->alloc_asset("one", 1, nullptr));
    out_of([&] { md_->create_pdu(); });
    // 2^26 bytes is far beyond the 64 data bytes of this segment. The buffer really has that size,
    // so the caller's side of each copy is valid.
    const size_t big = size_t(1) << 26;
    std::vector<uint8_t> buf(big, 0x44);
    // The table now agrees with the length passed in, so the check of length against channel size
    // lets it through, and just the check against the mapped data can refuse the copy.
    meta().channel[1].size = big;
    EXPECT_FALSE(pdu_->write_pdu(1, buf.data(), big));
    EXPECT_FALSE(pdu_->read_pdu(0, 1, buf.data(), big));
    EXPECT_FALSE(pdu_->write_pdu_nosync(1, buf.data(), big));
    EXPECT_FALSE(pdu_->read_pdu_nosync(1, buf.data(), big));
    EXPECT_TRUE(logged("ERROR", "channel outside pdu data channel_id = 1 len = 67108864"));
    // The refused write leaves neither a busy flag, which would block later readers, nor a new
    // version, which would announce data that was not written.
    EXPECT_FALSE(meta().pdu_write_busy[1]);
    EXPECT_EQ(0u, meta().pdu_write_version[1]);
    out_of([&] { md_->reset_pdu(); });  // total now far beyond the file
    EXPECT_EQ(1, lock_counter());
    meta().channel[1].size = 16;
    // With an offset of -8 the copy would start at position 4 of the file, inside the 12 bytes in
    // front of the data.
    meta().channel[0].offset = -8;
    EXPECT_FALSE(pdu_->write_pdu(0, buf.data(), 48));
    EXPECT_FALSE(pdu_->read_pdu_nosync(0, buf.data(), 48));
    meta().channel[0].offset = 0;
    EXPECT_TRUE(pdu_->write_pdu(1, buf.data(), 16));
    // Channel 1 covers data bytes 48 to 63, so this is the last byte of the segment's data: the
    // bounds must still let a copy reach it.
    EXPECT_EQ(0x44, read_bytes(pdu_file(), 12 + 63, 1)[0]);
}

}  // namespace

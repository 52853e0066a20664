// Synchronised and unsynchronised copies, versions and dirty flags, the
// synchronisation phase, flags left by dead processes, and readers in other
// processes racing one writer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "data_fixture.h"
#include "pdu_record.h"

using namespace tavo::testkit;

namespace {

// Exercises the copies in and out of the segment and the bookkeeping that goes with them. A
// synchronised write raises the channel's version, a synchronised read stores that version for the
// reading slot, and a slot counts as dirty while the two differ. The fixture builds a segment with
// three channels, and the tests compare the shared record and the file's bytes before and after
// each step. Probe processes stand in for partners that died in a copy, and for one writer and
// three readers running at the same time.
class PduTransfer : public tavo::test::MasterRecordTest {
protected:
    // The base class sets up md_ and pdu_, so it has to run first. The channels then lie at
    // offsets 0, 48 and 64 of the data, and the log is drained at the end so that tests can expect
    // it to be empty.
    void SetUp() override {
        MasterRecordTest::SetUp();
        quiet([&] {
            ASSERT_TRUE(pdu_->create_lchannel("R", 0, 48));  // real 0
            ASSERT_TRUE(pdu_->create_lchannel("R", 1, 16));  // real 1
            ASSERT_TRUE(pdu_->create_lchannel("R", 2, 48));  // real 2
            ASSERT_EQ(0, md_->alloc_asset("asset", 1, nullptr));
            md_->create_pdu();
        });
        new_log_lines();
    }
    void quiet(const std::function<void()> &f) { capture_stdout(f); }
    // Reads the channel's bytes from the file instead of through read_pdu, which would store a
    // version for the slot and so change what the tests look at.
    std::vector<uint8_t> data(int channel) {
        auto &ch = meta().channel[channel];
        return read_bytes(seg("mmap-0x100.bin"), 12 + ch.offset, size_t(ch.size));
    }
    // A byte copy of the whole table part of the record. Comparing two of them shows that a call
    // changed nothing at all, including fields a test does not name. Log entries lie outside it,
    // so a refused call may log and still compare equal.
    std::vector<uint8_t> meta_bytes() {
        auto *p = reinterpret_cast<const uint8_t *>(&meta());
        return std::vector<uint8_t>(p, p + sizeof(meta()));
    }
    bool any_flag_set() {
        for (int c = 0; c < 256; ++c) {
            if (meta().pdu_write_busy[c]) return true;
            for (int a = 0; a < 4; ++a) {
                if (meta().pdu_read_busy[a][c]) return true;
            }
        }
        return false;
    }
};

TEST_F(PduTransfer, LengthAndChannelChecks) {
    uint8_t buf[64] = {};
    EXPECT_TRUE(pdu_->write_pdu(0, buf, 48));
    EXPECT_TRUE(pdu_->read_pdu(0, 0, buf, 48));
    EXPECT_TRUE(new_log_lines().empty());

    struct Case {
        std::function<bool()> call;
        const char *function;
        const char *message;
    };
    // The exact lengths, 48 for channel 0, pass above; here one byte more is refused, not cut
    // down. A length of size_t(-1) appears in the message as -1. A negative channel id gets the
    // same text as one that is too large.
    const Case cases[] = {
        {[&] { return pdu_->write_pdu(0, buf, 49); }, "tavo::data::TavoPduData::write_pdu",
         "len > channel_size(48) channel_id = 0 len = 49"},
        {[&] { return pdu_->read_pdu(0, 0, buf, 49); }, "tavo::data::TavoPduData::read_pdu",
         "len > channel_size(48) channel_id = 0 len = 49"},
        {[&] { return pdu_->write_pdu(1, buf, size_t(-1)); }, "tavo::data::TavoPduData::write_pdu",
         "len > channel_size(16) channel_id = 1 len = -1"},
        {[&] { return pdu_->write_pdu(256, buf, 8); }, "tavo::data::TavoPduData::write_pdu",
         "channel_id >= MAX(256) channel_id = 256 len = 8"},
        {[&] { return pdu_->read_pdu(0, 256, buf, 8); }, "tavo::data::TavoPduData::read_pdu",
         "channel_id >= MAX(256) channel_id = 256 len = 8"},
        {[&] { return pdu_->write_pdu(-1, buf, 8); }, "tavo::data::TavoPduData::write_pdu",
         "channel_id >= MAX(256) channel_id = -1 len = 8"},
        {[&] { return pdu_->write_pdu(0, nullptr, 8); }, "tavo::data::TavoPduData::write_pdu",
         "data is null channel_id = 0 len = 8"},
        {[&] { return pdu_->read_pdu(0, 0, nullptr, 8); }, "tavo::data::TavoPduData::read_pdu",
         "buffer is null channel_id = 0 len = 8"},
    };
    auto before = meta_bytes();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_FALSE(c.call());
        // Fetching the new entries drains them, so each case must account for exactly one error of
        // its own.
        auto entries = new_log_lines();
        ASSERT_EQ(1u, entries.size());
        EXPECT_EQ(0u, entries[0].find("ERROR ["));
        EXPECT_EQ(c.function, function(entries[0]));
        EXPECT_EQ(c.message, message(entries[0]));
    }
    EXPECT_EQ(before, meta_bytes());
}

TEST_F(PduTransfer, ShortWritesKeepTheRestAndCountAsWrites) {
    uint8_t ones[48], twos[16];
    std::memset(ones, 0x11, sizeof(ones));
    std::memset(twos, 0x22, sizeof(twos));
    ASSERT_TRUE(pdu_->write_pdu(0, ones, 48));
    ASSERT_TRUE(pdu_->write_pdu(0, twos, 16));
    auto d = data(0);
    // The second write covers the first 16 bytes; the other 32 keep what the first write left.
    for (int i = 0; i < 48; ++i) ASSERT_EQ(i < 16 ? 0x22 : 0x11, d[i]) << i;
    EXPECT_EQ(2u, meta().pdu_write_version[0]);
    // A null pointer is accepted when the length is 0. The call copies nothing but still counts as
    // a write, so the version goes from 2 to 3 and readers see the channel as dirty.
    EXPECT_TRUE(pdu_->write_pdu(0, nullptr, 0));
    EXPECT_EQ(d, data(0));
    EXPECT_EQ(3u, meta().pdu_write_version[0]);
    EXPECT_TRUE(meta().pdu_written[0]);
    EXPECT_FALSE(meta().pdu_written[1]);
    EXPECT_EQ(std::vector<uint8_t>(48, 0), data(2));  // the neighbour is untouched
    EXPECT_FALSE(any_flag_set());
}

TEST_F(PduTransfer, DirtyUntilTheSlotReads) {
    // Before any write both versions are 0 for each slot, so nothing is dirty.
    for (int a = 0; a < 4; ++a) {
        for (int c = 0; c < 3; ++c) EXPECT_FALSE(pdu_->is_pdu_dirty(a, c));
    }
    uint8_t first[48], second[48], got[48];
    std::memset(first, 1, sizeof(first));
    std::memset(second, 2, sizeof(second));
    ASSERT_TRUE(pdu_->write_pdu(2, first, 48));
    // One write makes the channel dirty for all four slots, including those that hold no asset.
    for (int a = 0; a < 4; ++a) EXPECT_TRUE(pdu_->is_pdu_dirty(a, 2)) << a;
    EXPECT_FALSE(pdu_->is_pdu_dirty(0, 0));
    ASSERT_TRUE(pdu_->write_pdu(2, second, 48));
    ASSERT_TRUE(pdu_->read_pdu(1, 2, got, 48));
    EXPECT_EQ(0, std::memcmp(got, second, 48));
    // The read takes over the current version, 2, in one step. Two writes before a read do not
    // need two reads.
    EXPECT_EQ(2u, meta().pdu_read_version[1][2]);
    EXPECT_FALSE(pdu_->is_pdu_dirty(1, 2));
    EXPECT_TRUE(pdu_->is_pdu_dirty(0, 2));
    EXPECT_TRUE(pdu_->is_pdu_dirty(3, 2));

    quiet([&] { md_->reset_pdu(); });
    // The reset puts the write version back to 0 along with the read versions, so slots that had
    // not read the data stop being dirty too.
    for (int a = 0; a < 4; ++a) EXPECT_FALSE(pdu_->is_pdu_dirty(a, 2));
    EXPECT_FALSE(meta().pdu_written[2]);
    EXPECT_EQ(std::vector<uint8_t>(48, 0), data(2));
}

// Dirty means that the two versions differ, not that the write version is larger. After the wrap
// the writer is at 0 and slot 3 still at 0xffffffff, which a greater-than test would take as
// already read.
TEST_F(PduTransfer, VersionsWrap) {
    uint8_t buf[16] = {};
    meta().pdu_write_version[1] = 0xffffffffu;
    ASSERT_TRUE(pdu_->read_pdu(3, 1, buf, 16));
    EXPECT_EQ(0xffffffffu, meta().pdu_read_version[3][1]);
    EXPECT_FALSE(pdu_->is_pdu_dirty(3, 1));
    ASSERT_TRUE(pdu_->write_pdu(1, buf, 16));
    EXPECT_EQ(0u, meta().pdu_write_version[1]);
    EXPECT_TRUE(pdu_->is_pdu_dirty(3, 1));
    ASSERT_TRUE(pdu_->read_pdu(3, 1, buf, 16));
    EXPECT_EQ(0u, meta().pdu_read_version[3][1]);
    EXPECT_FALSE(pdu_->is_pdu_dirty(3, 1));
}

// Unlike the synchronised pair, which refuses a length over the channel's size, these copy as much
// as fits and return true: 100 bytes asked for, 48 copied.
TEST_F(PduTransfer, UnsynchronisedPairClampsToTheChannel) {
    uint8_t src[100], dst[100];
    // Values from 1 to 100, so a copied byte differs from the zeroes of the new segment.
    for (int i = 0; i < 100; ++i) src[i] = uint8_t(i + 1);
    auto before = meta_bytes();
    EXPECT_TRUE(pdu_->write_pdu_nosync(0, src, 100));
    auto d0 = data(0);
    EXPECT_EQ(std::vector<uint8_t>(src, src + 48), d0);
    EXPECT_EQ(std::vector<uint8_t>(16, 0), data(1));  // nothing spilt over
    std::memset(dst, 0xee, sizeof(dst));
    EXPECT_TRUE(pdu_->read_pdu_nosync(0, dst, 100));
    EXPECT_EQ(0, std::memcmp(dst, src, 48));
    // The caller's buffer keeps its filler from byte 48 on: the read stops at the channel's end
    // and does not pad the rest.
    for (int i = 48; i < 100; ++i) ASSERT_EQ(0xee, dst[i]) << i;

    uint8_t small[16];
    std::memset(small, 0x99, sizeof(small));
    EXPECT_TRUE(pdu_->write_pdu_nosync(0, small, 16));
    d0 = data(0);
    for (int i = 0; i < 48; ++i) ASSERT_EQ(i < 16 ? 0x99 : src[i], d0[i]) << i;

    EXPECT_FALSE(pdu_->write_pdu_nosync(0, nullptr, 8));
    EXPECT_FALSE(pdu_->read_pdu_nosync(0, nullptr, 8));
    EXPECT_FALSE(pdu_->write_pdu_nosync(256, src, 8));
    EXPECT_FALSE(pdu_->read_pdu_nosync(-1, dst, 8));
    EXPECT_EQ(before, meta_bytes());  // no flag, version or written mark
    EXPECT_TRUE(new_log_lines().empty());
}

TEST_F(PduTransfer, AssetIdsOutsideTheTable) {
    uint8_t buf[48] = {};
    auto before = meta_bytes();
    // A bad asset id makes read_pdu return false without a log entry, whereas a bad channel id is
    // logged as an error.
    EXPECT_FALSE(pdu_->read_pdu(-1, 0, buf, 48));
    EXPECT_FALSE(pdu_->read_pdu(4, 0, buf, 48));
    // Setters with an id outside the table do nothing; written through, they would land in a
    // neighbouring field, which the byte comparison below would show.
    pdu_->set_read_busy(4, 0, true);
    pdu_->set_read_busy(-1, 0, true);
    pdu_->set_read_busy(0, 256, true);
    pdu_->set_write_busy(256, true);
    EXPECT_FALSE(pdu_->is_pdu_dirty(4, 0));
    EXPECT_FALSE(pdu_->is_pdu_dirty(0, 256));
    EXPECT_FALSE(pdu_->is_pdu_sync_mode(4));
    EXPECT_FALSE(pdu_->is_read_busy(256));
    EXPECT_FALSE(pdu_->is_write_busy(-1));
    EXPECT_EQ(before, meta_bytes());
    EXPECT_TRUE(new_log_lines().empty());

    pdu_->set_read_busy(3, 7, true);
    EXPECT_TRUE(meta().pdu_read_busy[3][7]);
    // The question is asked per channel, over all slots: slot 3 alone makes channel 7 busy.
    EXPECT_TRUE(pdu_->is_read_busy(7));
    pdu_->set_read_busy(3, 7, false);
    EXPECT_FALSE(pdu_->is_read_busy(7));
    pdu_->set_write_busy(7, true);
    EXPECT_TRUE(pdu_->is_write_busy(7));
    pdu_->set_write_busy(7, false);
    EXPECT_FALSE(meta().pdu_write_busy[7]);
}

// Freeing the asset in slot 1 leaves two assets in slots 0 and 2. The phase has to look at the
// slots in use; checking the first asset_num slots, 0 and 1, would miss slot 2.
TEST_F(PduTransfer, SynchronisationPhaseWithSlotsZeroAndTwo) {
    ASSERT_EQ(1, md_->alloc_asset("b", 1, nullptr));
    ASSERT_EQ(2, md_->alloc_asset("c", 1, nullptr));
    ASSERT_TRUE(md_->free_asset("b"));
    // The fixture created the segment with one asset, so create_pdu runs again to count the assets
    // now present and reopen the phase.
    quiet([&] { md_->create_pdu(); });
    ASSERT_EQ(2, meta().asset_num);
    ASSERT_EQ(1, meta().mode);
    EXPECT_FALSE(pdu_->is_simulation_mode());
    EXPECT_TRUE(pdu_->is_pdu_sync_mode(0));
    EXPECT_TRUE(pdu_->is_pdu_sync_mode(2));

    pdu_->notify_write_pdu_done(0);
    // Slot 0 has reported but slot 2 has not, so the mode stays at 1. Slot 0 itself has left the
    // synchronisation phase.
    EXPECT_EQ(1, meta().mode);
    EXPECT_FALSE(pdu_->is_pdu_sync_mode(0));
    EXPECT_TRUE(pdu_->is_pdu_sync_mode(2));
    auto before = meta_bytes();
    // A repeated report, reports for slots outside the table and any read report must not move the
    // phase on.
    pdu_->notify_write_pdu_done(0);
    pdu_->notify_write_pdu_done(4);
    pdu_->notify_write_pdu_done(-1);
    for (int a = -1; a < 5; ++a) pdu_->notify_read_pdu_done(a);
    EXPECT_EQ(before, meta_bytes());

    pdu_->notify_write_pdu_done(2);
    // The last open report switches the mode to 0. Later reports, here from slots without an
    // asset, leave the record as it is.
    EXPECT_EQ(0, meta().mode);
    EXPECT_TRUE(pdu_->is_simulation_mode());
    EXPECT_FALSE(pdu_->is_pdu_sync_mode(2));
    before = meta_bytes();
    pdu_->notify_write_pdu_done(1);
    pdu_->notify_write_pdu_done(3);
    EXPECT_EQ(before, meta_bytes());
}

// Mode 0 is simulation mode, so a record of zero bytes is already in it and no slot is asked to
// report.
TEST_F(PduTransfer, ZeroedRecordIsInSimulationModeBeforeAnySegment) {
    std::memset(&meta(), 0, sizeof(meta()));
    EXPECT_TRUE(pdu_->is_simulation_mode());
    EXPECT_FALSE(pdu_->is_pdu_sync_mode(0));
}

// A process that died in its copy leaves its busy flag set: the other side
// gives up after its bound instead of waiting for ever.
TEST_F(PduTransfer, FlagOfADeadWriter) {
    auto r = run_process(tavo::test::data_probe(), {"set-write-busy", "0"}, 60000);
    ASSERT_EQ(0, r.exit_code) << r.out;
    ASSERT_TRUE(meta().pdu_write_busy[0]);
    uint8_t buf[48];
    EXPECT_FALSE(pdu_->read_pdu(1, 0, buf, 48));
    EXPECT_TRUE(logged("ERROR", "write busy timeout channel_id = 0 len = 48"));
    // The reader that gave up has withdrawn its own busy flag, or the next writer would wait for a
    // reader that is gone. Its version stays at 0, since it copied nothing.
    EXPECT_FALSE(meta().pdu_read_busy[1][0]);
    EXPECT_EQ(0u, meta().pdu_read_version[1][0]);
    // The next reset clears it.
    quiet([&] { md_->reset_pdu(); });
    EXPECT_TRUE(pdu_->read_pdu(1, 0, buf, 48));
}

TEST_F(PduTransfer, FlagOfADeadReader) {
    auto r = run_process(tavo::test::data_probe(), {"set-read-busy", "2", "0"}, 60000);
    ASSERT_EQ(0, r.exit_code) << r.out;
    ASSERT_TRUE(meta().pdu_read_busy[2][0]);
    uint8_t buf[48];
    std::memset(buf, 0x5c, sizeof(buf));
    // A busy flag of any slot holds up the writer. It gives up before copying, so the data, the
    // version and the written mark all stay as they were.
    EXPECT_FALSE(pdu_->write_pdu(0, buf, 48));
    EXPECT_TRUE(logged("ERROR", "read busy timeout channel_id = 0 len = 48"));
    EXPECT_FALSE(meta().pdu_write_busy[0]);  // the writer cleared its own flag
    EXPECT_EQ(0u, meta().pdu_write_version[0]);
    EXPECT_FALSE(meta().pdu_written[0]);
    EXPECT_EQ(std::vector<uint8_t>(48, 0), data(0));
    quiet([&] { md_->reset_pdu(); });
    EXPECT_TRUE(pdu_->write_pdu(0, buf, 48));
}

// Builds on the plain fixture, because the race lays out a segment of its own with one large
// channel.
class PduRace : public tavo::test::MasterRecordTest {};

// One writer and three readers, each in its own process, over a record that
// checks itself: no reader ever sees half of a write, and each read takes the
// version of the record it copied.
TEST_F(PduRace, NoTornReadAcrossProcesses) {
    // A large record makes each copy take longer, which gives the processes more chance to meet in
    // the middle of one.
    constexpr int kSize = 16384;
    capture_stdout([&] {
        // The small channel comes first, so the raced one is real id 1 and starts at offset 8
        // rather than at the start of the data.
        ASSERT_TRUE(pdu_->create_lchannel("Big", 0, 8));
        ASSERT_TRUE(pdu_->create_lchannel("Big", 1, kSize));
        ASSERT_EQ(0, md_->alloc_asset("asset", 1, nullptr));
        md_->create_pdu();
    });
    // The assertions above leave just the lambda when they fail, so the test has to stop here
    // itself before starting processes on an unfinished segment.
    ASSERT_FALSE(HasFailure());
    // The probes wait until this file exists, which lets the test start all of them together.
    std::string go = dir().path("go");
    std::string ms = "2000";
    Process writer(tavo::test::data_probe(), {"writer", go, "1", ms});
    std::vector<std::unique_ptr<Process>> readers;
    for (int a = 1; a <= 3; ++a) {
        // Each reader uses a slot of its own, 1 to 3, and so has its own busy flags and versions.
        // The vector type is spelled out because make_unique cannot deduce a braced list.
        readers.push_back(std::make_unique<Process>(
            tavo::test::data_probe(),
            std::vector<std::string>{"reader", go, std::to_string(a), "1", ms}));
    }
    // All four must be waiting before the file is written; otherwise the writer could use up its
    // time before a slow reader has started.
    ASSERT_TRUE(writer.wait_for_output("WAITING")) << writer.out_so_far();
    for (auto &r : readers) ASSERT_TRUE(r->wait_for_output("WAITING")) << r->out_so_far();
    write_file(go, "go");

    auto w = writer.wait(60000);
    ASSERT_EQ(0, w.exit_code) << w.out;
    long writes = -1, write_fails = -1;
    // Both numbers have to be parsed; the start values of -1 keep a missing one from passing as a
    // count.
    ASSERT_EQ(2, std::sscanf(w.out.substr(w.out.find("WRITES")).c_str(), "WRITES %ld FAILS %ld",
                             &writes, &write_fails))
        << w.out;
    EXPECT_GT(writes, 0);
    // Versions count the synchronised writes since the reset.
    EXPECT_EQ(uint32_t(writes), meta().pdu_write_version[1]);
    for (auto &r : readers) {
        auto res = r->wait(60000);
        ASSERT_EQ(0, res.exit_code) << res.out;
        long reads = -1, torn = -1, stale = -1, fails = -1;
        ASSERT_EQ(
            4, std::sscanf(res.out.substr(res.out.find("READS")).c_str(),
                           "READS %ld TORN %ld STALE %ld FAILS %ld", &reads, &torn, &stale, &fails))
            << res.out;
        // Without this a reader that copied nothing would pass, as it would report no torn and no
        // stale record either.
        EXPECT_GT(reads, 0) << res.out;
        EXPECT_EQ(0, torn) << res.out;
        EXPECT_EQ(0, stale) << res.out;
    }
    EXPECT_TRUE(meta().pdu_written[1]);
    // All processes have ended by now, so a flag still set would have been left behind by a
    // finished copy.
    EXPECT_FALSE(meta().pdu_write_busy[1]);
    for (int a = 0; a < 4; ++a) EXPECT_FALSE(meta().pdu_read_busy[a][1]);
}

}  // namespace

// The dump of the master record, line for line.
#include <gtest/gtest.h>

#include <cstring>

#include "data_fixture.h"

namespace {

// Pins the text that print_master_data writes to stdout, comparing whole dumps so that a missing,
// extra or reordered line fails. The record is filled partly through the real allocation calls and
// partly by storing straight into its fields, which allows values those calls would not give. The
// cases run from a fresh record, through one with a freed slot and values too wide for 32 bits, to
// a name without its end mark and an object with no record at all.
class MasterDump : public tavo::test::MasterRecordTest {
protected:
    std::string dump() {
        tavo::testkit::OutputCapture cap;
        md_->print_master_data();
        return cap.out();
    }
};

TEST_F(MasterDump, AfterInit) {
    std::string expected = "master_pid = " + std::to_string(md_->get_master_pid()) + "\n" +
                           "state = 0\n"
                           "time_usec = 0\n"
                           "asset_num = 0\n";
    // All four slots are listed even when free, but a free slot (type 0) shows only its id and
    // type. With no channels and no assets, the channel and check status lines are absent too.
    for (int i = 0; i < 4; ++i) {
        expected += "assets[" + std::to_string(i) + "].id = 0\n";
        expected += "assets[" + std::to_string(i) + "].type = 0\n";
    }
    expected +=
        "pdu_meta_data.mode = 0\n"
        "pdu_meta_data.asset_num = 0\n"
        "pdu_meta_data.pdu_sync_asset_id = 0\n"
        "pdu_meta_data.channel_num = 0\n";
    EXPECT_EQ(expected, dump());
}

TEST_F(MasterDump, TwoAssetsInSlotsZeroAndTwo) {
    capture_stdout([&] {
        ASSERT_EQ(0, md_->alloc_asset("plant", 1, nullptr));
        ASSERT_EQ(1, md_->alloc_asset("gone", 1, nullptr));
        ASSERT_EQ(2, md_->alloc_asset("controller", 1, nullptr));
        // Freeing the middle asset leaves a gap: asset_num drops to 2 while slot 2 is still in
        // use. A dump that stopped after asset_num slots would miss the controller. Slot 1 keeps
        // its id 1 and only its type goes back to 0.
        ASSERT_TRUE(md_->free_asset("gone"));
        ASSERT_TRUE(pdu_->create_lchannel("Robot", 1, 48));
        ASSERT_TRUE(pdu_->create_lchannel("Drone", 7, 16));
        md_->create_pdu();
    });
    // An ASSERT inside the lambda returns from the lambda alone, so the test has to stop here
    // itself before it relies on the slots and channels.
    ASSERT_FALSE(HasFailure());
    auto *r = rec();
    // Above 2147483647, so a signed 32-bit print would show -294967296 instead.
    r->master_pid = 4000000000u;  // unsigned fields print unsigned
    r->state = TavoSim_Running;
    // This time and the update_time below need more than 32 bits; a narrower print would cut them.
    r->timeset.current_usec = 123456789012LL;
    r->assets_ev[0].ctime = -5;
    r->assets_ev[0].update_time = 9876543210LL;
    r->assets_ev[0].event = TavoAssetEvent_Start;
    r->assets_ev[0].event_feedback = true;
    r->assets_ev[0].pid = 3000000000u;
    r->assets_ev[2].ctime = 40000;
    r->assets_ev[2].update_time = 11;
    r->assets_ev[2].pid = 77;
    r->pdu_meta_data.asset_pdu_check_status[2] = true;
    r->pdu_meta_data.asset_pdu_check_status[1] = true;  // a free slot: not printed
    r->pdu_meta_data.pdu_sync_asset_id = -2;
    // Stored after create_pdu has laid the channels out, so the offset of channel 1 stays 48, the
    // size of channel 0, while its size prints as a full 64-bit value.
    r->pdu_meta_data.channel[1].size = 5000000000ull;

    const char *expected =
        "master_pid = 4000000000\n"
        "state = 2\n"
        "time_usec = 123456789012\n"
        "asset_num = 2\n"
        "assets[0].id = 0\n"
        "assets[0].type = 1\n"
        "assets[0].name = plant\n"
        "assets_ev[0].pid = 3000000000\n"
        "assets_ev[0].ctime = -5\n"
        "assets_ev[0].update_time = 9876543210\n"
        "assets_ev[0].event = 1\n"
        "assets_ev[0].event_feedback = 1\n"
        "assets[1].id = 1\n"
        "assets[1].type = 0\n"
        "assets[2].id = 2\n"
        "assets[2].type = 1\n"
        "assets[2].name = controller\n"
        "assets_ev[2].pid = 77\n"
        "assets_ev[2].ctime = 40000\n"
        "assets_ev[2].update_time = 11\n"
        "assets_ev[2].event = 0\n"
        "assets_ev[2].event_feedback = 0\n"
        "assets[3].id = 0\n"
        "assets[3].type = 0\n"
        "pdu_meta_data.mode = 1\n"
        "pdu_meta_data.asset_num = 2\n"
        "pdu_meta_data.pdu_sync_asset_id = -2\n"
        "pdu_meta_data.channel_num = 2\n"
        "pdu_meta_data.asset_pdu_check_status[0] = 0\n"
        "pdu_meta_data.asset_pdu_check_status[2] = 1\n"
        "pdu_meta_data.channel[0].offset = 0\n"
        "pdu_meta_data.channel[0].size = 48\n"
        "pdu_meta_data.channel[1].offset = 48\n"
        "pdu_meta_data.channel[1].size = 5000000000\n"
        "pdu_meta_data.channel_map[0].robo_name = Robot\n"
        "pdu_meta_data.channel_map[0].logical_channel_id = 1\n"
        "pdu_meta_data.channel_map[1].robo_name = Drone\n"
        "pdu_meta_data.channel_map[1].logical_channel_id = 7\n";
    // The whole text is compared, so the lines for slot 1's name, events and check status must be
    // absent, not merely different.
    EXPECT_EQ(expected, dump());
}

TEST_F(MasterDump, NamesStopAtTheRecordsEnd) {
    ASSERT_EQ(0, md_->alloc_asset("n", 1, nullptr));
    // A damaged name without its NUL prints its 257 characters, no more.
    std::memset(rec()->assets[0].name.str, 'x', sizeof(rec()->assets[0].name.str));
    // The bytes after the name are filled with another letter, so reading past str would put a y
    // before the newline and the search below would fail.
    std::memset(rec()->assets[0].name.spare, 'y', sizeof(rec()->assets[0].name.spare));
    std::string out = dump();
    EXPECT_NE(std::string::npos, out.find("assets[0].name = " + std::string(257, 'x') + "\n"));
}

TEST_F(MasterDump, WithoutARecord) {
    tavo::data::TavoMasterData empty;
    tavo::testkit::OutputCapture cap;
    empty.print_master_data();
    std::string out = cap.out();
    // The message has to be the very first output: the check comes before any field is printed,
    // and the call then returns to the caller.
    EXPECT_EQ(0u, out.find("ASSERTION FAILED:"));
    EXPECT_NE(std::string::npos, out.find("this->master_datap_ != nullptr"));
}

}  // namespace

// How the asset controller finds the real channel of a robot name and
// logical id: the declared pair, or the logical id itself where that real id
// holds a channel made by real id (no robot name). An undeclared pair over
// another robot's channel, or over a free real id, reaches no channel.
#include <gtest/gtest.h>

#include <cstring>

#include "controllers_support.h"

using namespace tavo;
using namespace tavo::test;

namespace {

class ChannelResolution : public MasterProcess {
protected:
    void SetUp() override {
        MasterProcess::SetUp();
        ASSERT_TRUE(assets_->asset_register_polling("Reader"));
        tavo::testkit::OutputCapture quiet;
        ASSERT_TRUE(assets_->create_pdu_lchannel("Robot", 1, 8));  // real 0
        ASSERT_TRUE(assets_->create_pdu_channel(3, 8));            // real 3, no name
        ASSERT_TRUE(assets_->create_pdu_lchannel("Arm", 0, 8));    // real 2
        md_->create_pdu();
        pdu_ = md_->get_pdu_data();
        // Every channel holds its own real id in each byte.
        for (int real : {0, 2, 3}) {
            uint8_t bytes[8];
            std::memset(bytes, real, sizeof(bytes));
            ASSERT_TRUE(pdu_->write_pdu_nosync(real, bytes, sizeof(bytes)));
        }
    }
    void TearDown() override {
        pdu_.reset();
        MasterProcess::TearDown();
    }
    std::vector<uint8_t> segment() {
        return tavo::testkit::read_bytes(dir().seg_path("mmap-0x100.bin"), 12, 24);
    }

    std::shared_ptr<tavo::data::TavoPduData> pdu_;
};

struct Resolution {
    const char *what;
    const char *robot;
    int channel_id;
    int real;  // -1: no channel
};

TEST_F(ChannelResolution, DeclaredPairsAndChannelsMadeByRealIdOnly) {
    const Resolution cases[] = {
        {"declared by name", "Robot", 1, 0},
        {"declared by name, second robot", "Arm", 0, 2},
        {"made by real id, any robot name", "Nobody", 3, 3},
        {"made by real id, a declared robot's name", "Robot", 3, 3},
        {"misspelt robot over a named channel", "Robto", 1, -1},
        {"undeclared id of a declared robot over another's channel", "Robot", 2, -1},
        {"undeclared robot over a named channel", "Nobody", 0, -1},
        {"undeclared pair over a free real id", "Nobody", 1, -1},
    };
    for (const Resolution &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> before = segment();
        uint8_t buf[8] = {0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee};
        bool read = assets_->read_pdu("Reader", c.robot, c.channel_id, buf, sizeof(buf));
        EXPECT_EQ(c.real >= 0, read);
        EXPECT_EQ(c.real >= 0 ? c.real : 0xee, buf[0]);
        EXPECT_FALSE(assets_->is_pdu_dirty("Reader", c.robot, c.channel_id));

        uint8_t record[8] = {0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a};
        EXPECT_EQ(c.real >= 0, assets_->write_pdu("Reader", c.robot, c.channel_id, record, 8));
        std::vector<uint8_t> after = segment();
        if (c.real < 0) {
            EXPECT_EQ(before, after);
            EXPECT_FALSE(assets_->is_pdu_dirty("Reader", c.robot, c.channel_id));
            continue;
        }
        EXPECT_TRUE(assets_->is_pdu_dirty("Reader", c.robot, c.channel_id));
        // The write went to that real channel and to no other.
        int offset = int(rec().pdu_meta_data.channel[c.real].offset);
        for (size_t i = 0; i < after.size(); ++i) {
            bool inside = int(i) >= offset && int(i) < offset + 8;
            ASSERT_EQ(inside ? 0x5a : before[i], after[i]) << i;
        }
        uint8_t restore[8];
        std::memset(restore, c.real, sizeof(restore));
        ASSERT_TRUE(pdu_->write_pdu_nosync(c.real, restore, sizeof(restore)));
        ASSERT_TRUE(assets_->read_pdu("Reader", c.robot, c.channel_id, buf, sizeof(buf)));
    }
    // Ids outside the table are refused by the transfer itself, with its line.
    uint8_t buf[8];
    EXPECT_FALSE(assets_->read_pdu("Reader", "Nobody", 256, buf, sizeof(buf)));
    EXPECT_EQ(1, count_log(*md_, "channel_id >= MAX(256) channel_id = 256 len = 8"));
}

}  // namespace

// The robots configuration, file by file: what registration reads into the
// context, and the one "JSON parsing error: " line for a file it refuses.
// No master runs, so every file that parses ends at the search for the hub.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "asset_test_util.h"
#include "tavo_asset.h"
#include "tavo_asset_impl.h"
#include "tavo_testkit/testkit.h"

namespace {

using tavo::testkit::HubDirTest;
using tavo_test::capture;
using tavo_test::Captured;

// A callback that does nothing and reports 0. It fills the second slot of the table and the other
// three stay null, so the registrations below all run with this one callback set.
int step_cb(void *) { return 0; }
const tavo_asset_callbacks kStep = {nullptr, step_cb, nullptr, nullptr};

// "robot{w:ch/size,...}{r:ch/size,...}" per robot.
std::string summary(const std::vector<Robot> &robots) {
    // The text depends on the order of robots and entries, so comparing two summaries checks order
    // as well as content. No robots at all gives an empty string, which is what the table expects
    // for most refused files.
    std::ostringstream s;
    for (const Robot &r : robots) {
        s << r.name << "{w:";
        // The comma goes before each entry except the first, so an empty list leaves "{w:}" and
        // two entries give "{w:0/8,1/8}".
        for (size_t i = 0; i < r.pdu_writers.size(); ++i) {
            s << (i ? "," : "") << r.pdu_writers[i].channel_id << "/" << r.pdu_writers[i].pdu_size;
        }
        s << "}{r:";
        for (size_t i = 0; i < r.pdu_readers.size(); ++i) {
            s << (i ? "," : "") << r.pdu_readers[i].channel_id << "/" << r.pdu_readers[i].pdu_size;
        }
        s << "}";
    }
    return s.str();
}

// Builds the JSON text of one channel entry. Size and channel are pasted in as raw JSON, not as
// values, so a case can put true, null, 1.5 or a quoted string where a number belongs. An empty
// channel falls back to ch, which also names the entry: entry(2) is named "e2" and has channel_id
// 2.
std::string entry(int ch, const std::string &size = "8", bool method = true,
                  const std::string &channel = "") {
    std::string c = channel.empty() ? std::to_string(ch) : channel;
    std::string e = "{\"type\":\"t\",\"org_name\":\"o\",\"name\":\"e" + std::to_string(ch) +
                    "\",\"channel_id\":" + c + ",\"pdu_size\":" + size + ",\"write_cycle\":1";
    // The optional key comes last and brings its own comma, so the object stays valid JSON when it
    // is left out.
    if (method) e += ",\"method_type\":\"SHM\"";
    return e + "}";
}

// Writers 0 and 1 in the shm list, 5 in the rpc list; readers 2 (shm) and 3
// (rpc), all with a method type.
const std::string kLists = "{\"robots\":[{\"name\":\"R\",\"shm_pdu_writers\":[" + entry(0) + "," +
                           entry(1) + "],\"rpc_pdu_writers\":[" + entry(5) +
                           "],\"shm_pdu_readers\":[" + entry(2) + "],\"rpc_pdu_readers\":[" +
                           entry(3) + "]}]}";
// Readers without a method type.
const std::string kBareReaders = "{\"robots\":[{\"name\":\"R\",\"shm_pdu_writers\":[" + entry(0) +
                                 "],\"shm_pdu_readers\":[" + entry(2, "8", false) + "]}]}";

// A file with robot R and a single shm writer that has a method type, so only the given size or
// channel can make it fail. With "\"1\"" as channel the file reads "channel_id":"1", a string.
std::string one_writer(const std::string &size, const std::string &channel = "") {
    return "{\"robots\":[{\"name\":\"R\",\"shm_pdu_writers\":[" + entry(0, size, true, channel) +
           "]}]}";
}

// Swaps the value in the finished text. The searched text must match what entry writes, character
// for character: if it were not found, replace would throw std::out_of_range.
std::string with_write_cycle(const std::string &value) {
    std::string file = one_writer("8");
    std::string from = "\"write_cycle\":1";
    return file.replace(file.find(from), from.size(), "\"write_cycle\":" + value);
}

// One row of the table: the file's whole text, the model passed to registration, and the expected
// outcome. The robots text has the form summary produces and is checked for refused files too.
struct RobotsCase {
    const char *label;
    std::string file;
    int model;
    std::string robots;      // what the context holds afterwards
    const char *json_error;  // text after "JSON parsing error: ", or null
};

class RobotsFile : public HubDirTest, public ::testing::WithParamInterface<RobotsCase> {};

TEST_P(RobotsFile, Loads) {
    const RobotsCase &c = GetParam();
    std::string path = dir().path("robots.json");
    tavo::testkit::write_file(path, c.file);
    Captured r =
        capture([&] { return tavo_asset_register("A", path.c_str(), &kStep, 1000, c.model); });
    // A refused file and a missing master both give 5, so the code alone cannot tell them apart;
    // the error text below does.
    EXPECT_EQ(r.result, 5);
    if (c.json_error != nullptr) {
        size_t at = r.err.find("JSON parsing error: ");
        ASSERT_NE(at, std::string::npos) << r.err;
        // Cuts the message at its line end, so that later output cannot satisfy the check. Without
        // a line end the count becomes very large and substr stops at the end of the text.
        std::string line = r.err.substr(at, r.err.find('\n', at) - at);
        EXPECT_NE(line.find(c.json_error), std::string::npos) << line;
        // A refused file must end registration before the search for the hub.
        EXPECT_EQ(r.err.find("Not found tavo-master"), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.err.find("JSON parsing error"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("ERROR: Not found tavo-master on this PC"), std::string::npos)
            << r.err;
    }
    // Checked in both branches, because robots read before an error remain in the context while
    // the one with the faulty entry is left out.
    EXPECT_EQ(summary(tavo_asset_instance.robots), c.robots);
}

// Cases print as their labels, not as the bytes of the record.
void PrintTo(const RobotsCase &c, std::ostream *os) { *os << c.label; }
// Model 0 keeps the lists as written, and the nonzero models tried (1, 2, 7) swap writers and
// readers. That is why a reader without a method type passes under model 0 but fails under model
// 1, where it becomes a writer. Within a direction the shm entries come before the rpc ones: 0 and
// 1, then 5. The size 4294967304 is 2^32 + 8, so cutting it to 32 bits would give a plausible 8;
// the channel cases lie one step outside the signed 32-bit range. Labels become test names, so
// they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, RobotsFile,
    ::testing::Values(
        RobotsCase{"EmptyDocument", "{}", 0, "", nullptr},
        RobotsCase{"RobotWithoutLists", "{\"robots\":[{\"name\":\"R\"}]}", 0, "R{w:}{r:}", nullptr},
        RobotsCase{"ListsInOrderPlant", kLists, 0, "R{w:0/8,1/8,5/8}{r:2/8,3/8}", nullptr},
        RobotsCase{"ListsSwappedModel1", kLists, 1, "R{w:2/8,3/8}{r:0/8,1/8,5/8}", nullptr},
        RobotsCase{"ListsSwappedModel2", kLists, 2, "R{w:2/8,3/8}{r:0/8,1/8,5/8}", nullptr},
        RobotsCase{"ListsSwappedModel7", kLists, 7, "R{w:2/8,3/8}{r:0/8,1/8,5/8}", nullptr},
        RobotsCase{"ReaderWithoutMethodTypePlant", kBareReaders, 0, "R{w:0/8}{r:2/8}", nullptr},
        RobotsCase{"ReaderWithoutMethodTypeController", kBareReaders, 1, "", "method_type"},
        RobotsCase{"StringChannelId", one_writer("8", "\"1\""), 0, "", "type must be number"},
        // No other type stands for a whole number.
        RobotsCase{"BooleanChannelId", one_writer("8", "true"), 0, "",
                   "type must be number, but is boolean"},
        RobotsCase{"BooleanSize", one_writer("true"), 0, "", "type must be number, but is boolean"},
        RobotsCase{"BooleanWriteCycle", with_write_cycle("false"), 0, "",
                   "type must be number, but is boolean"},
        RobotsCase{"NullSize", one_writer("null"), 0, "", "type must be number, but is null"},
        RobotsCase{"ArrayChannelId", one_writer("8", "[1]"), 0, "",
                   "type must be number, but is array"},
        RobotsCase{"MissingPduSize",
                   "{\"robots\":[{\"name\":\"R\",\"shm_pdu_writers\":[{\"type\":\"t\","
                   "\"org_name\":\"o\",\"name\":\"e\",\"channel_id\":0,\"write_cycle\":1,"
                   "\"method_type\":\"SHM\"}]}]}",
                   0, "", "pdu_size"},
        RobotsCase{"RobotWithoutName", "{\"robots\":[{\"shm_pdu_writers\":[]}]}", 0, "", "name"},
        RobotsCase{"Comment", "// robots\n{}", 0, "", "parse_error"},
        RobotsCase{"NotJson", "{\"robots\":[", 0, "", "parse_error"},
        RobotsCase{"RobotsNotAList", "{\"robots\":{\"name\":\"R\"}}", 0, "", "type_error"},
        RobotsCase{"EntryNotAnObject", "{\"robots\":[{\"name\":\"R\",\"shm_pdu_writers\":[3]}]}", 0,
                   "", "type_error"},
        RobotsCase{"TopLevelNotAnObject", "[]", 0, "", "type_error"},
        // Held as read; a size below 1 is refused when the channel is made.
        RobotsCase{"NegativeSize", one_writer("-8"), 0, "R{w:0/-8}{r:}", nullptr},
        RobotsCase{"WholeFloatSize", one_writer("48.0"), 0, "R{w:0/48}{r:}", nullptr},
        RobotsCase{"FractionalSize", one_writer("1.5"), 0, "", "signed 32-bit"},
        RobotsCase{"SizeBeyond32Bits", one_writer("4294967304"), 0, "", "signed 32-bit"},
        RobotsCase{"ChannelBeyond32Bits", one_writer("8", "2147483648"), 0, "", "signed 32-bit"},
        RobotsCase{"ChannelBelow32Bits", one_writer("8", "-2147483649"), 0, "", "signed 32-bit"},
        // Robots finished before an error stay.
        RobotsCase{"ErrorInSecondRobot",
                   "{\"robots\":[{\"name\":\"R1\"},{\"name\":\"R2\",\"shm_pdu_writers\":[" +
                       entry(0, "\"big\"") + "]}]}",
                   0, "R1{w:}{r:}", "type must be number"}),
    [](const ::testing::TestParamInfo<RobotsCase> &i) { return std::string(i.param.label); });

// Nearly every field has a value of its own, so a mix-up between fields or between writer and
// reader shows. The keys "extra" and "ignored" must not stop the load, nor must the reader's
// absent method_type under model 0.
TEST_F(HubDirTest, EntryFieldsAreHeldAsWritten) {
    std::string path = dir().path("robots.json");
    tavo::testkit::write_file(
        path,
        "{\"robots\":[{\"name\":\"Drone\",\"rpc_pdu_writers\":[{\"type\":\"T1\",\"org_name\":"
        "\"O1\",\"name\":\"N1\",\"channel_id\":3,\"pdu_size\":48,\"write_cycle\":7,"
        "\"method_type\":\"M1\",\"extra\":true}],\"rpc_pdu_readers\":[{\"type\":\"T2\","
        "\"org_name\":\"O2\",\"name\":\"N2\",\"channel_id\":4,\"pdu_size\":16,"
        "\"write_cycle\":9}]}],\"ignored\":1}");
    // The result is not looked at: the robots stay in the context even though registration finds
    // no master.
    capture([&] { return tavo_asset_register("A", path.c_str(), &kStep, 1000, 0); });
    // Asserted, not merely expected, because indexing an empty vector below would be undefined
    // behaviour; the two later size checks do the same.
    ASSERT_EQ(tavo_asset_instance.robots.size(), 1u);
    const Robot &r = tavo_asset_instance.robots[0];
    EXPECT_EQ(r.name, "Drone");
    ASSERT_EQ(r.pdu_writers.size(), 1u);
    const PduWriter &w = r.pdu_writers[0];
    EXPECT_EQ(w.type, "T1");
    EXPECT_EQ(w.org_name, "O1");
    EXPECT_EQ(w.name, "N1");
    EXPECT_EQ(w.write_cycle, 7);
    EXPECT_EQ(w.channel_id, 3);
    EXPECT_EQ(w.pdu_size, 48);
    EXPECT_EQ(w.method_type, "M1");
    ASSERT_EQ(r.pdu_readers.size(), 1u);
    const PduReader &rd = r.pdu_readers[0];
    EXPECT_EQ(rd.type, "T2");
    EXPECT_EQ(rd.org_name, "O2");
    EXPECT_EQ(rd.name, "N2");
    EXPECT_EQ(rd.channel_id, 4);
    EXPECT_EQ(rd.pdu_size, 16);
    EXPECT_EQ(rd.write_cycle, 9);
}

// The two files name different robots, so appending instead of replacing would show as
// "R{w:0/8}{r:}Other{w:}{r:}".
TEST_F(HubDirTest, SecondRegistrationReplacesTheRobots) {
    std::string first = dir().path("first.json"), second = dir().path("second.json");
    tavo::testkit::write_file(first, one_writer("8"));
    tavo::testkit::write_file(second, "{\"robots\":[{\"name\":\"Other\"}]}");
    capture([&] { return tavo_asset_register("A", first.c_str(), &kStep, 1000, 0); });
    // Shows that the first file was really loaded; otherwise the second check would prove nothing
    // about replacement.
    EXPECT_EQ(summary(tavo_asset_instance.robots), "R{w:0/8}{r:}");
    capture([&] { return tavo_asset_register("A", second.c_str(), &kStep, 1000, 0); });
    EXPECT_EQ(summary(tavo_asset_instance.robots), "Other{w:}{r:}");
}

TEST_F(HubDirTest, RobotsAreNotHandedOutBeforeRegistration) {
    std::vector<Robot> out;
    // The bool is turned into 1 or 0 so that it can be compared as capture's result; 0 stands for
    // a refusal.
    Captured r = capture([&] { return tavo_asset_impl_get_robots(out) ? 1 : 0; });
    EXPECT_EQ(r.result, 0);
    // Compares the whole error text, so any additional output fails the test as well.
    EXPECT_EQ(r.err, "ERROR: tavo_asset_instance is not initialized.\n");
}

}  // namespace

// Argument and state checks of the asset interface, in a process without a
// master: each failure is one line on its stream and one result code.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "asset_test_util.h"
#include "tavo_asset.h"
#include "tavo_asset_impl.h"
#include "tavo_testkit/testkit.h"

namespace {

using tavo::testkit::HubDirTest;
using tavo_test::capture;
using tavo_test::Captured;
using tavo_test::has_line;

// Calls the asset interface inside the test process while no master runs, so a call either ends at
// an argument or state check or fails when it looks for the hub. The calls go through capture,
// which hands back the result code and the text of both streams for comparison with fixed lines
// and codes. Two tables drive the parameterised tests, one of registration arguments and one of
// hub configurations. The tests work on the process-wide tavo_asset_instance, and a failed
// registration leaves values in it, which some tests check on purpose.
int step_cb(void *) { return 0; }
int manual_cb(void *) { return 0; }

// The tables live at namespace scope because the context keeps the caller's pointer, even after a
// registration that failed. The second slot is the step callback and the third the manual timing
// callback, so kBoth is the combination that registration refuses.
const tavo_asset_callbacks kStep = {nullptr, step_cb, nullptr, nullptr};
const tavo_asset_callbacks kManual = {nullptr, nullptr, manual_cb, nullptr};
const tavo_asset_callbacks kBoth = {nullptr, step_cb, manual_cb, nullptr};
const tavo_asset_callbacks kNone = {nullptr, nullptr, nullptr, nullptr};

// How the path argument is made: a file holding an empty object, a name that is never created, a
// null pointer, or a directory created for the case.
enum class Path { Valid, Missing, Null, Directory };

// One registration call and its expected outcome. Rows with two bad arguments fix the order of the
// checks, since only the first failure may show.
struct RegisterCase {
    const char *label;
    const char *name;
    Path path;
    const tavo_asset_callbacks *callbacks;
    long long delta;
    int model;
    int code;
    const char *line;  // on standard error
    bool only_line;    // the line is all that standard error holds
};

// Joins the fixture whose dir() supplies the files with the table row as the parameter.
class RegisterArgs : public HubDirTest, public ::testing::WithParamInterface<RegisterCase> {};

TEST_P(RegisterArgs, LineAndCode) {
    const RegisterCase &c = GetParam();
    std::string cfg = dir().path("robots.json");
    tavo::testkit::write_file(cfg, "{}");
    std::string path = c.path == Path::Valid ? cfg : dir().path("absent.json");
    if (c.path == Path::Directory) {
        path = dir().path("robots.d");
        std::filesystem::create_directories(path);
    }
    // p points into the storage of path, so path must stay alive and unchanged until the call has
    // returned.
    const char *p = c.path == Path::Null ? nullptr : path.c_str();
    Captured r =
        capture([&] { return tavo_asset_register(c.name, p, c.callbacks, c.delta, c.model); });
    EXPECT_EQ(r.result, c.code);
    // A refused argument must print its one line and nothing else, so the whole stream is
    // compared. Rows that get as far as the hub lookup may print further lines, and there the
    // expected one only has to be present.
    if (c.only_line) {
        EXPECT_EQ(r.err, std::string(c.line) + "\n");
    } else {
        EXPECT_TRUE(has_line(r.err, c.line)) << r.err;
    }
    // No row can succeed without a master, so neither the success line nor the initialised flag
    // may appear, whichever check ended the call.
    EXPECT_EQ(r.out.find("is registered."), std::string::npos) << r.out;
    EXPECT_FALSE(tavo_asset_instance.is_initialized);
}

// Cases print as their labels, not as the bytes of the record.
void PrintTo(const RegisterCase &c, std::ostream *os) { *os << c.label; }
// Read together, the rows pin the order name, file, callback table, both timing callbacks, step
// size. A null name with a missing file gives 22 and not 2; a missing file with a null table gives
// 2; both callbacks with a delta of 999 report the callbacks. The labels become test names, so
// they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, RegisterArgs,
    ::testing::Values(RegisterCase{"EmptyName", "", Path::Valid, &kStep, 1000, 0, 22,
                                   "Error: Asset name is not set.", true},
                      RegisterCase{"NullNameAndMissingFile", nullptr, Path::Missing, &kStep, 1000,
                                   0, 22, "Error: Asset name is not set.", true},
                      RegisterCase{"MissingFileBeforeNullTable", "A", Path::Missing, nullptr, 1000,
                                   0, 2, "Error: Config file does not exist.", true},
                      RegisterCase{"NullPath", "A", Path::Null, &kStep, 1000, 0, 2,
                                   "Error: Config file does not exist.", true},
                      // Opens on some systems, but cannot be read on any.
                      RegisterCase{"DirectoryPath", "A", Path::Directory, &kStep, 1000, 0, 2,
                                   "Error: Config file does not exist.", true},
                      RegisterCase{"NullTable", "A", Path::Valid, nullptr, 1000, 0, 22,
                                   "Error: callbacks is not set.", true},
                      RegisterCase{
                          "BothTimingCallbacksBeforeDelta", "A", Path::Valid, &kBoth, 999, 0, 22,
                          "Error: on_simulation_step and on_manual_timing_control are set.", true},
                      RegisterCase{"Delta999", "A", Path::Valid, &kStep, 999, 0, 22,
                                   "Error: delta_usec(999) is small: MIN=1000", true},
                      RegisterCase{"NegativeDelta", "A", Path::Valid, &kStep, -1, 0, 22,
                                   "Error: delta_usec(-1) is small: MIN=1000", true},
                      // Past the checks: 1000 is accepted and the hub is looked for.
                      RegisterCase{"Delta1000NoMaster", "A", Path::Valid, &kStep, 1000, 0, 5,
                                   "ERROR: Not found tavo-master on this PC", false},
                      RegisterCase{"ManualNoTableStepModel7", "A", Path::Valid, &kManual, 1000, 7,
                                   5, "ERROR: Not found tavo-master on this PC", false},
                      RegisterCase{"EmptyTable", "A", Path::Valid, &kNone, 5000, 1, 5,
                                   "ERROR: Not found tavo-master on this PC", false}),
    [](const ::testing::TestParamInfo<RegisterCase> &i) { return std::string(i.param.label); });

TEST_F(HubDirTest, StartAndPduCallsBeforeRegistrationAreRefused) {
    // The row lambdas hold buf by reference and run in the loop below, so it has to stay in this
    // scope.
    char buf[8] = {0};
    struct Row {
        const char *label;
        std::function<long long()> call;
    } rows[] = {
        {"start", [] { return tavo_asset_start(); }},
        {"read", [&] { return tavo_asset_pdu_read("Robot", 1, buf, sizeof buf); }},
        {"write", [&] { return tavo_asset_pdu_write("Robot", 1, buf, sizeof buf); }},
        // The state is looked at before the arguments.
        {"read-len-0", [&] { return tavo_asset_pdu_read("Robot", 1, buf, 0); }},
        {"write-null-robot", [&] { return tavo_asset_pdu_write(nullptr, 1, buf, 8); }},
    };
    for (const Row &row : rows) {
        Captured r = capture(row.call);
        EXPECT_EQ(r.result, 22) << row.label;
        // Comparing the whole stream shows that a row with a second fault, such as length 0, does
        // not add a line for it.
        EXPECT_EQ(r.err, "Error: not initialized.\n") << row.label;
        EXPECT_EQ(r.out, "") << row.label;
    }
}

TEST_F(HubDirTest, WorldTimeAndSleepWithoutRegistrationDoNothing) {
    tavo::testkit::write_file(dir().path("robots.json"), "{}");
    // The second round repeats the checks after the failed registration at the end of the first
    // has set the step size to 1000. A sleep of 5000 would then be five steps, yet it must still
    // return 0 at once and leave the asset's time at 0.
    for (int round = 0; round < 2; ++round) {
        Captured t = capture([] { return (long long)tavo_asset_world_time(); });
        EXPECT_EQ(t.result, 0);
        for (long long v : {0LL, 1000LL, 5000LL, -5000LL}) {
            Captured s = capture([&] { return tavo_asset_sim_sleep(v); });
            EXPECT_EQ(s.result, 0) << v;
            EXPECT_EQ(s.out + s.err, "") << v;
        }
        EXPECT_EQ(tavo_asset_instance.asset_time_usec, 0);
        // A failed registration leaves a step size behind, but no hub to
        // step with.
        capture([&] {
            // The result is ignored here; only what the call leaves in the context matters.
            return tavo_asset_register("A", dir().path("robots.json").c_str(), &kStep, 1000, 0);
        });
        EXPECT_EQ(tavo_asset_instance.delta_usec, 1000);
    }
}

TEST_F(HubDirTest, ExternalInitWithoutMasterFailsAndKeepsNextRegistrationsTable) {
    Captured r = capture([] { return tavo_asset_init_external(); });
    EXPECT_EQ(r.result, 5);
    EXPECT_TRUE(has_line(r.err, "ERROR: Not found tavo-master on this PC")) << r.err;
    EXPECT_EQ(r.out.find("INFO: Success for external initialization."), std::string::npos);
    EXPECT_FALSE(tavo_asset_instance.is_initialized);
    EXPECT_FALSE(tavo_asset_instance.is_external);

    tavo::testkit::write_file(dir().path("robots.json"), "{}");
    // Static, because the context still holds this address after the test body has ended.
    static const tavo_asset_callbacks table = {nullptr, step_cb, nullptr, nullptr};
    capture([&] {
        return tavo_asset_register("A", dir().path("robots.json").c_str(), &table, 1000, 0);
    });
    // Addresses are compared, not contents: kStep holds the same values, so a pointer left by an
    // earlier registration would not pass for this one.
    EXPECT_EQ(tavo_asset_instance.callbacks, &table);
}

TEST_F(HubDirTest, ConfigFileExists) {
    // The content is no JSON on purpose: the check answers for the file being there, not for its
    // being a usable configuration.
    tavo::testkit::write_file(dir().path("here.json"), "x");
    EXPECT_TRUE(config_file_exists(dir().path("here.json").c_str()));
    EXPECT_FALSE(config_file_exists(dir().path("gone.json").c_str()));
    EXPECT_FALSE(config_file_exists(nullptr));
}

// The hub configuration as registration and external initialisation meet
// it. One that cannot be opened or read is no configuration: the asset
// finds no hub. One that reads but is broken raises out of the core's entry
// functions, and registration reports it. Either way one line each, the
// same on every system, and no run-time library message.
enum class HubConfig { Text, Missing, Directory, ReadFails };

// text is read only for HubConfig::Text, so the other kinds can leave it null.
struct HubConfigCase {
    const char *label;
    HubConfig kind;
    const char *text;  // for HubConfig::Text
};

// Adds to the directory fixture an unreadable file whose life must end before the fixture's own
// teardown.
class HubConfigFile : public HubDirTest, public ::testing::WithParamInterface<HubConfigCase> {
protected:
    // The order matters: left to the member's destructor, the file would be let go only after the
    // base teardown had run.
    void TearDown() override {
        held_.reset();
        HubDirTest::TearDown();
    }
    // A file that exists but that this process cannot read.
    void make_unreadable() {
        // The existing configuration goes first, so that the unreadable file takes its place under
        // the same path.
        dir().remove_config();
        held_ = std::make_unique<tavo::testkit::UnreadableFile>(dir().config_path());
        ASSERT_TRUE(held_->made());
    }
    // Stays null for the kinds that need no such file; reset() on it then does nothing.
    std::unique_ptr<tavo::testkit::UnreadableFile> held_;
};

TEST_P(HubConfigFile, SameLinesAndResult) {
    const HubConfigCase &c = GetParam();
    switch (c.kind) {
        case HubConfig::Text:
            dir().write_config(c.text);
            break;
        case HubConfig::Missing:
            dir().remove_config();
            break;
        case HubConfig::Directory:
            dir().remove_config();
            std::filesystem::create_directories(dir().config_path());
            break;
        case HubConfig::ReadFails:
            make_unreadable();
            break;
    }
    // An ASSERT inside make_unreadable only returns from that helper, so the test has to stop
    // itself here. Otherwise it would go on without the condition it is meant to test.
    if (HasFatalFailure()) return;
    tavo::testkit::write_file(dir().path("robots.json"), "{}");
    Captured r = capture([&] {
        return tavo_asset_register("A", dir().path("robots.json").c_str(), &kStep, 1000, 0);
    });
    Captured e = capture([] { return tavo_asset_init_external(); });
    EXPECT_FALSE(tavo_asset_instance.is_initialized);
    // Registration and external initialisation ran against the same configuration and must meet
    // the same expectations, so one loop checks both.
    for (const Captured *x : {&r, &e}) {
        EXPECT_EQ(x->result, 5);
        // The two outcomes exclude each other: a text that was read but is broken gives the
        // parsing line and no hub line, and the other kinds give the reverse.
        if (c.kind == HubConfig::Text) {
            EXPECT_NE(x->err.find("JSON parsing error: "), std::string::npos) << x->err;
            EXPECT_EQ(x->err.find("Not found tavo-master"), std::string::npos) << x->err;
        } else {
            EXPECT_TRUE(has_line(x->err, "ERROR: Not found tavo-master on this PC")) << x->err;
            EXPECT_TRUE(
                has_line(x->out, "tavo::create_partaker() can not find cpp_core_config.json"))
                << x->out;
            EXPECT_EQ(x->err.find("JSON parsing error"), std::string::npos) << x->err;
        }
        // The GNU C++ library names basic_filebuf in the exception it raises when a read fails,
        // for instance on a directory. That text differs between systems and must reach neither
        // stream.
        EXPECT_EQ(x->out.find("basic_filebuf"), std::string::npos) << x->out;
        EXPECT_EQ(x->err.find("basic_filebuf"), std::string::npos) << x->err;
    }
}

void PrintTo(const HubConfigCase &c, std::ostream *os) { *os << c.label; }
// The first three rows expect the missing hub, the others the parsing line. Several of those are
// valid JSON with a key missing or a value of the wrong type, such as a path of 5, so these faults
// must be reported in the same way as a syntax error.
INSTANTIATE_TEST_SUITE_P(
    Table, HubConfigFile,
    ::testing::Values(HubConfigCase{"Missing", HubConfig::Missing, nullptr},
                      HubConfigCase{"Directory", HubConfig::Directory, nullptr},
                      HubConfigCase{"Unreadable", HubConfig::ReadFails, nullptr},
                      HubConfigCase{"Empty", HubConfig::Text, ""},
                      HubConfigCase{"NotJson", HubConfig::Text, "{ not json"},
                      HubConfigCase{"NoPath", HubConfig::Text, "{\"shm_type\":\"mmap\"}"},
                      HubConfigCase{"NumberPath", HubConfig::Text,
                                    "{\"shm_type\":\"mmap\",\"core_mmap_path\":5}"},
                      HubConfigCase{"BooleanType", HubConfig::Text,
                                    "{\"shm_type\":true,\"core_mmap_path\":\".\"}"},
                      HubConfigCase{"BooleanPath", HubConfig::Text,
                                    "{\"shm_type\":\"mmap\",\"core_mmap_path\":false}"},
                      HubConfigCase{"NullType", HubConfig::Text,
                                    "{\"shm_type\":null,\"core_mmap_path\":\".\"}"}),
    [](const ::testing::TestParamInfo<HubConfigCase> &i) { return std::string(i.param.label); });

}  // namespace

// Segment files: names, header, sizes, and what happens with configuration
// files and segment files that are missing, broken or short.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tavo/utils/tavo_core_config.h"
#include "tavo/utils/tavo_shared_memory.h"
#include "test_support.h"

using namespace tavo::testkit;
using tavo::test::file_i32;
using tavo::utils::create_shared_memory;

namespace {

// Drives the mmap backend against a directory belonging to the test and compares both the file
// bytes and the printed messages with fixed expectations. A segment is a 12-byte header of three
// int32 values, -1, key and data size, followed by the data and, in a new file, 4 spare bytes.
// Creating writes the header and grows a file that is too short, while loading only accepts a file
// that is already long enough. Two tables run one test body over many cases, one for files found
// on disk and one for configuration texts. The configuration is consulted at each create or load,
// so a test can change it after making the object.
class SegmentFiles : public HubDirTest {};

TEST_F(SegmentFiles, CreateWritesHeaderAndZeroData) {
    auto shm = create_shared_memory("mmap");
    ASSERT_TRUE(shm);
    // The capture has to start before the create call, because the size message is printed during
    // that call.
    OutputCapture cap;
    ASSERT_EQ(0, shm->create_memory(0xff, 1129352));
    std::string out = cap.out();
    // The wanted size is the data plus 16 bytes: 1129352 + 16 = 1129368.
    EXPECT_NE(std::string::npos, out.find("INFO: win_create_rw() want size=1129368\n"));
    std::string f = dir().seg_path("mmap-0xff.bin");
    EXPECT_EQ(1129368, file_size(f));
    EXPECT_EQ(-1, file_i32(f, 0));
    EXPECT_EQ(255, file_i32(f, 4));
    EXPECT_EQ(1129352, file_i32(f, 8));
    // Reads from the first data byte to the end of the file, spare bytes included: 12 + 1129356 =
    // 1129368.
    auto data = read_bytes(f, 12, 1129356);
    for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(0, data[i]) << i;
    // The semaphore id reported for a held segment equals its key.
    EXPECT_EQ(255, shm->get_semid(0xff));
}

// The key appears in hexadecimal in the file name but as a plain int32 in the header, so 0x100
// reads back as 256. The length follows the same sum as for the master key: 112 + 16 = 128.
TEST_F(SegmentFiles, PduKeyName) {
    auto shm = create_shared_memory("mmap");
    ASSERT_EQ(0, shm->create_memory(0x100, 112));
    EXPECT_EQ(128, file_size(dir().seg_path("mmap-0x100.bin")));
    EXPECT_EQ(256, file_i32(dir().seg_path("mmap-0x100.bin"), 4));
}

// An existing file keeps its length and content when it holds the header and
// the data; a shorter one is grown with zero bytes to a new file's length.
struct ExistingFileCase {
    const char *label;
    int32_t key;
    int32_t size;
    int64_t before;  // length of the file found, filled with 'x'
    int64_t after;
};

class ExistingSegmentFile : public HubDirTest,
                            public ::testing::WithParamInterface<ExistingFileCase> {};

TEST_P(ExistingSegmentFile, HeaderRewrittenRestKept) {
    const ExistingFileCase &c = GetParam();
    // The table uses just these two keys; a row with a third key would prepare and check the wrong
    // file.
    std::string f = dir().seg_path(c.key == 0xff ? "mmap-0xff.bin" : "mmap-0x100.bin");
    write_file(f, std::string(size_t(c.before), 'x'));
    auto shm = create_shared_memory("mmap");
    ASSERT_EQ(0, shm->create_memory(c.key, c.size));
    EXPECT_EQ(c.after, file_size(f));
    EXPECT_EQ(-1, file_i32(f, 0));
    EXPECT_EQ(c.key, file_i32(f, 4));
    EXPECT_EQ(c.size, file_i32(f, 8));
    auto rest = read_bytes(f, 12, size_t(c.after - 12));
    for (size_t i = 0; i < rest.size(); ++i) {
        // Index i counts from the end of the header, so the file offset is 12 + i. In the Short
        // case offsets 12 to 19 keep their 'x' and offsets 20 to 115 must be zero.
        ASSERT_EQ(int64_t(12 + i) < c.before ? 'x' : 0, rest[i]) << i;
    }
    char *data = static_cast<char *>(shm->load_memory(c.key, c.size));
    ASSERT_NE(nullptr, data);
    // In the HeaderAndData case this store lands at offset 12 + 99 = 111, the final byte of a
    // 112-byte file, so the view must not depend on the spare bytes being there.
    data[c.size - 1] = 7;  // the last data byte lies inside the view
}

// Cases print as their labels, not as the bytes of the record.
void PrintTo(const ExistingFileCase &c, std::ostream *os) { *os << c.label; }
// A file counts as complete from size + 12 bytes on; below that it grows to size + 16. With size
// 100, a file of 111 bytes becomes 116, while 112 and 114 stay as they are. The labels double as
// test names, so they must be unique and hold only characters gtest accepts in a name.
INSTANTIATE_TEST_SUITE_P(
    Table, ExistingSegmentFile,
    ::testing::Values(ExistingFileCase{"Empty", 0xff, 64, 0, 80},
                      ExistingFileCase{"Short", 0x100, 100, 20, 116},
                      ExistingFileCase{"OneByteShortOfData", 0x100, 100, 111, 116},
                      // Header and data without the spare bytes: a complete file.
                      ExistingFileCase{"HeaderAndData", 0x100, 100, 112, 112},
                      ExistingFileCase{"PartOfSpare", 0x100, 100, 114, 114},
                      ExistingFileCase{"Longer", 0x100, 100, 200, 200}),
    [](const ::testing::TestParamInfo<ExistingFileCase> &i) { return std::string(i.param.label); });

// Loading neither creates nor repairs a file. Both failures return null, with different messages:
// one for a failed open, one for a file shorter than header and data.
TEST_F(SegmentFiles, LoadRefusesShortFileAndMissingFile) {
    auto shm = create_shared_memory("mmap");
    OutputCapture missing;
    EXPECT_EQ(nullptr, shm->load_memory(0xff, 1129352));
    std::string out = missing.out();
    EXPECT_NE(std::string::npos, out.find("ERROR: tavo_mmap_open() id=255 error="));

    write_file(dir().seg_path("mmap-0xff.bin"), std::string(1000, '\0'));
    OutputCapture short_file;
    EXPECT_EQ(nullptr, shm->load_memory(0xff, 1129352));
    out = short_file.out();
    EXPECT_NE(std::string::npos, out.find("too short"));
    // The length is unchanged after the refusal, unlike with create_memory(), which would have
    // grown the file.
    EXPECT_EQ(1000, file_size(dir().seg_path("mmap-0xff.bin")));
}

// Uses two objects on one segment, so that the second has to map the file itself instead of
// returning what the creator already holds.
TEST_F(SegmentFiles, LoadSizeZeroAndSecondLoad) {
    auto creator = create_shared_memory("mmap");
    ASSERT_EQ(0, creator->create_memory(0x100, 64));
    auto shm = create_shared_memory("mmap");
    OutputCapture cap;
    // Size 0 is turned down without a message, even though the segment exists.
    EXPECT_EQ(nullptr, shm->load_memory(0x100, 0));
    EXPECT_EQ("", cap.out());
    void *a = shm->load_memory(0x100, 64);
    ASSERT_NE(nullptr, a);
    // Held key: the same pointer, even after the file is gone.
    std::remove(dir().seg_path("mmap-0x100.bin").c_str());
    // With the file removed a fresh open would fail, so getting the same pointer back shows that
    // the held view is returned without going to the file system.
    EXPECT_EQ(a, shm->load_memory(0x100, 64));
    // Both views see each other's stores.
    static_cast<char *>(creator->load_memory(0x100, 64))[5] = 42;
    EXPECT_EQ(42, static_cast<char *>(a)[5]);
}

// Covers a destroy before the key is held and a second one after it was released. There is no
// value to compare; the test passes when neither call fails or crashes.
TEST_F(SegmentFiles, DestroyOfKeyNotHeldChangesNothing) {
    auto shm = create_shared_memory("mmap");
    shm->destroy_memory(0x100);
    ASSERT_EQ(0, shm->create_memory(0x100, 8));
    shm->destroy_memory(0x100);
    shm->destroy_memory(0x100);
}

// The type name is compared with case, so "MMAP" is refused like an unknown type. The factory
// reports on standard output and returns an empty pointer instead of throwing.
TEST(SharedMemoryFactory, OnlyMmap) {
    OutputCapture cap;
    EXPECT_FALSE(create_shared_memory("shm"));
    EXPECT_FALSE(create_shared_memory("MMAP"));
    EXPECT_EQ("Error: Invalid shared memory type: shm\nError: Invalid shared memory type: MMAP\n",
              cap.out());
}

struct NameCase {
    const char *label;
    const char *config;  // nullptr: no file; "%s" stands for the segment dir
    const char *expect;  // "%s" stands for the segment dir
};

void PrintTo(const NameCase &c, std::ostream *os) { *os << c.label; }

class SegmentFileNames : public HubDirTest, public testing::WithParamInterface<NameCase> {};

// Replaces the first "%s" only and returns a pattern without one unchanged, so a table row can
// hold at most one placeholder.
static std::string fill(const char *pattern, const std::string &dir) {
    std::string s = pattern;
    auto pos = s.find("%s");
    if (pos != std::string::npos) s.replace(pos, 2, dir);
    return s;
}

TEST_P(SegmentFileNames, Name) {
    const NameCase &c = GetParam();
    // A null config must be caught here, since fill() builds a std::string from the pattern and
    // that is undefined for a null pointer.
    if (c.config == nullptr) {
        dir().remove_config();
    } else {
        dir().write_config(fill(c.config, dir().seg_dir()));
    }
    EXPECT_EQ(fill(c.expect, dir().seg_dir()), tavo::utils::shm_file_path(0xff));
}

// The configured directory is joined with "/" as it stands, so a trailing slash gives a double
// one. A missing file and a JSON null both fall back to the current directory.
INSTANTIATE_TEST_SUITE_P(
    Configs, SegmentFileNames,
    testing::Values(NameCase{"configured", R"({"shm_type":"mmap","core_mmap_path":"%s"})",
                             "%s/mmap-0xff.bin"},
                    NameCase{"trailing_slash", R"({"shm_type":"mmap","core_mmap_path":"%s/"})",
                             "%s//mmap-0xff.bin"},
                    NameCase{"missing_file", nullptr, "./mmap-0xff.bin"},
                    NameCase{"json_null", "null", "./mmap-0xff.bin"}),
    [](const testing::TestParamInfo<NameCase> &i) { return std::string(i.param.label); });

// The object is made while the configuration is still good, yet the later calls throw, which shows
// that the file is read at each call. Text that is not JSON gives parse_error; valid JSON of the
// wrong shape, such as an absent or numeric path or an array at the top, gives type_error.
TEST_F(SegmentFiles, BrokenConfigurationRaisesAndTouchesNothing) {
    auto shm = create_shared_memory("mmap");
    dir().write_config("{ // comment\n \"shm_type\":\"mmap\" }");
    EXPECT_THROW(shm->create_memory(0xff, 64), nlohmann::json::parse_error);
    dir().write_config(R"({"shm_type":"mmap"})");
    EXPECT_THROW(shm->create_memory(0xff, 64), nlohmann::json::type_error);
    dir().write_config(R"({"shm_type":"mmap","core_mmap_path":5})");
    EXPECT_THROW(shm->load_memory(0xff, 64), nlohmann::json::type_error);
    dir().write_config(R"([1,2])");
    EXPECT_THROW(shm->create_memory(0xff, 64), nlohmann::json::type_error);
    // The path is resolved before anything is opened, so neither the segment nor the semaphore
    // file may exist after the failed calls.
    EXPECT_FALSE(file_exists(dir().seg_path("mmap-0xff.bin")));
    EXPECT_FALSE(file_exists(dir().seg_path("flock.bin")));
}

TEST_F(SegmentFiles, MissingDirectoryFails) {
    dir().write_config(R"({"shm_type":"mmap","core_mmap_path":")" + dir().root() +
                       R"(/no/such/dir"})");
    auto shm = create_shared_memory("mmap");
    OutputCapture cap;
    // A directory that does not exist is an ordinary failure: the result is -1 and no exception.
    // The three messages come from successive layers, and the last one names the id and the size
    // asked for.
    EXPECT_EQ(-1, shm->create_memory(0xff, 64));
    std::string out = cap.out();
    EXPECT_NE(std::string::npos, out.find("ERROR: win_create_rw(): CreateFileW() error\n"));
    EXPECT_NE(std::string::npos, out.find("ERROR: can not create mmap file:"));
    EXPECT_NE(std::string::npos, out.find("ERROR: tavo_mmap_create() id=255 size=64 error="));
}

}  // namespace

// Clock, sleep, fixed strings, process context and assertion lines.
#include <gtest/gtest.h>

#include <functional>

#include "tavo/core/context/tavo_context.h"
#include "tavo/data/tavo_master_data.h"
#include "tavo/utils/tavo_assert.h"
#include "tavo/utils/tavo_clock.h"
#include "tavo/utils/tavo_process.h"
#include "tavo/utils/tavo_share/impl/os_file_io.h"
#include "tavo/utils/tavo_shared_memory.h"
#include "tavo/utils/tavo_string.h"
#include "test_support.h"

using namespace tavo::testkit;

namespace {

TEST(Clock, MonotonicAndSharedAcrossProcesses) {
    int64_t before = get_clock_usec();
    auto r = run_process(tavo::test::probe(), {"clock"});
    int64_t after = get_clock_usec();
    ASSERT_EQ(0, r.exit_code);
    int64_t child = std::stoll(r.out);
    // The child's reading can lie between the two of this process only if both clocks count from
    // the same origin; one that started at zero in each process would fail here.
    EXPECT_LE(before, child);
    EXPECT_LE(child, after);
    int64_t prev = get_clock_usec();
    for (int i = 0; i < 10000; ++i) {
        int64_t now = get_clock_usec();
        // Equal neighbours are allowed, because two calls can fall within the same microsecond.
        ASSERT_GE(now, prev);
        prev = now;
    }
}

TEST(Clock, Timeout) {
    int64_t now = get_clock_usec();
    // An age equal to the limit already counts as a time-out. A contact time in the future, as in
    // the next line, gives a negative age and must not wrap into a huge one.
    EXPECT_TRUE(is_timeout(now - 30000000, 30000000));
    EXPECT_FALSE(is_timeout(now + 1000000, 30000000));
}

TEST(FixedString, Conversions) {
    TavoFixedString f;
    // The fill leaves no zero byte behind, so each terminator found below was written by the
    // conversion.
    std::memset(&f, 0x7f, sizeof(f));
    // 256 characters are the longest text that fits whole; the terminator then sits at index 256,
    // beyond the counted length.
    tavo::utils::tavo_string2fixed(std::string(256, 'n'), f);
    EXPECT_EQ(256u, f.len);
    EXPECT_EQ('\0', f.str[256]);
    tavo::utils::tavo_string2fixed("", f);
    EXPECT_EQ(0u, f.len);
    EXPECT_EQ('\0', f.str[0]);

    // No terminator follows the copied letters, so the result shows that len alone sets the end: 3
    // of "abcdef" gives "abc".
    std::memcpy(f.str, "abcdef", 6);
    f.len = 3;
    EXPECT_EQ("abc", *tavo::utils::tavo_fixed2string(f));
    // With len still 3, a zero byte inside the text is kept as a character and does not end it.
    std::memcpy(f.str, "a\0c", 3);
    EXPECT_EQ(std::string("a\0c", 3), *tavo::utils::tavo_fixed2string(f));
}

TEST(FixedString, DamagedLengthIsClamped) {
    TavoFixedString f;
    std::memset(&f, 'z', sizeof(f));
    // The buffer holds no zero byte either, so only the clamp to 256 can keep the read inside the
    // array.
    f.len = 0xffffffffu;
    EXPECT_EQ(256u, tavo::utils::tavo_fixed2string(f)->size());
}

TEST(FixedString, TooLongSourceIsCutAfterTheAssertion) {
    struct {
        TavoFixedString f;
        // Lies behind the fixed string to catch an overrun: an uncut copy of 300 characters would
        // run 44 past the 256 allowed and change these bytes.
        char guard[16];
    } s;
    std::memset(s.guard, 'g', sizeof(s.guard));
    OutputCapture cap;
    // The failed assertion prints its line and returns, so the conversion goes on and has to cut
    // the text itself.
    tavo::utils::tavo_string2fixed(std::string(300, 'x'), s.f);
    std::string out = cap.out();
    EXPECT_NE(std::string::npos, out.find("src.length() <= TAVO_FIXED_STRLEN_MAX"));
    EXPECT_NE(std::string::npos, out.find("tavo::utils::tavo_string2fixed"));
    EXPECT_EQ(256u, s.f.len);
    for (char c : s.guard) EXPECT_EQ('g', c);
}

TEST(Context, SameProcessSameId) {
    tavo::core::context::TavoContext a, b;
    EXPECT_EQ(a.get_pid(), b.get_pid());
    EXPECT_TRUE(a.is_same(b.get_pid()));
    EXPECT_FALSE(a.is_same(a.get_pid() ^ 0x80000000u));
}

// The identity a record keeps of its writer: alive while it runs, gone once
// it has ended (even before it is reaped), and not matched by a token of a
// later start of the same id. A token made for another id (left behind in a
// record by an earlier occupant) says nothing, and neither does an id of
// another pid namespace.
TEST(Context, ProcessAliveFollowsTheRecordedProcess) {
    uint32_t self = tavo_os_current_pid();
    uint32_t me = tavo::utils::current_process_token();
    EXPECT_NE(0u, me);
    EXPECT_EQ(me, tavo::utils::make_process_token(self, tavo_os_process_token(self)));
    EXPECT_TRUE(tavo::utils::process_alive(self, me));
    // A token of 0 carries no start to compare, so the id alone decides.
    EXPECT_TRUE(tavo::utils::process_alive(self, 0));
    // This flip alters the part that tells starts of one id apart, so the process counts as gone.
    // The flip of the lowest bit in the next line makes it a token of another id, which is
    // ignored, and the running id decides.
    EXPECT_FALSE(tavo::utils::process_alive(self, me ^ 0x40000000u));
    EXPECT_TRUE(tavo::utils::process_alive(self, me ^ 0x1u));
    EXPECT_FALSE(tavo::utils::process_alive(0, 0));
    uint32_t other_ns = tavo::utils::current_pid_namespace() + 1;
    // The same token that failed above passes here, because an id from a foreign namespace cannot
    // be checked and is taken as alive.
    EXPECT_TRUE(tavo::utils::process_alive(self, me ^ 0x40000000u, other_ns));

    Process child(tavo::test::probe(), {"token", "20000"});
    // Waiting for the line end ensures that both numbers are complete before they are parsed.
    ASSERT_TRUE(child.wait_for_output("\n", 10000));
    unsigned pid = 0, token = 0;
    ASSERT_EQ(2, std::sscanf(child.out_so_far().c_str(), "%u %u", &pid, &token));
    EXPECT_EQ(child.pid(), pid);
    EXPECT_TRUE(tavo::utils::process_alive(pid, token));
    child.kill();
    // The end of a killed process may take a moment to show, hence the polling. Once it does, the
    // two checks below need no further wait.
    EXPECT_TRUE(wait_until([&] { return !tavo::utils::process_alive(pid, token); }, 5000));
    EXPECT_FALSE(tavo::utils::process_alive(pid, 0));
    EXPECT_FALSE(tavo::utils::process_alive(pid, 0, tavo::utils::current_pid_namespace()));
}

TEST(Assertion, LineFormatWithoutLineEnd) {
    OutputCapture cap;
    tavo::utils::print_assertion("core/x.cpp", "bool tavo::data::A::f(int, std::string)", 12,
                                 "a != b");
    // Comparing the whole output also proves that no line end follows. The return type and the
    // parameter list of the signature are dropped.
    EXPECT_EQ("ASSERTION FAILED:core/x.cpp:tavo::data::A::f:12:a != b", cap.out());
    // The return type has spaces and scope marks of its own, so cutting at the first space would
    // leave a piece of it in the name.
    EXPECT_EQ("tavo::utils::tavo_fixed2string",
              tavo::utils::qualified_function_name(
                  "std::shared_ptr<std::__cxx11::basic_string<char> > "
                  "tavo::utils::tavo_fixed2string(const TavoFixedString&)"));
}

// Each failure line names the function that failed and carries the error
// number of the call that failed.
class FailureLines : public HubDirTest {};

TEST_F(FailureLines, NameTheirFunctionAndErrorNumber) {
    // ERROR_PATH_NOT_FOUND, ENOENT
    const std::string no_path = on_windows() ? "=3\n" : "=2\n";
    std::string missing_dir = dir().root() + "/no/such/dir";
    // Builds a row's action that creates the segment in a child process, so that the limit does
    // not bind the test itself. The probe takes the size before the kind, unlike this helper. In
    // the "fsize" row a file of 100000 bytes meets a limit of 4096.
    auto limited = [&](const char *kind, const char *size, const char *limit) {
        return [=] {
            auto r = run_process(tavo::test::probe(),
                                 {"create-limited", dir().path("seg.bin"), size, kind, limit});
            // The child's output is printed again here so that the capture around the action sees
            // it.
            std::printf("%s", r.out.c_str());
        };
    };
    struct Row {
        const char *label;
        std::function<void()> act;
        std::vector<std::string> wanted;  // each somewhere in standard output
        bool posix_only;
    } rows[] = {
        {"add_log without a segment",
         [] {
             tavo::data::TavoMasterData md;
             md.add_log("x");
         },
         {":tavo::data::TavoMasterData::add_log:", ":this->master_datap_ != nullptr"},
         false},
        {"create in a missing directory",
         [&] {
             // The configuration must be written before the shared memory object is created, since
             // it names the directory to use. Id 0xff appears as 255 in the expected line.
             dir().write_config(R"({"shm_type":"mmap","core_mmap_path":")" + missing_dir + R"("})");
             EXPECT_EQ(-1, tavo::utils::create_shared_memory("mmap")->create_memory(0xff, 64));
         },
         {"ERROR: tavo_mmap_create() id=255 size=64 error" + no_path},
         false},
        {"load from a missing directory",
         [&] {
             dir().write_config(R"({"shm_type":"mmap","core_mmap_path":")" + missing_dir + R"("})");
             EXPECT_EQ(nullptr, tavo::utils::create_shared_memory("mmap")->load_memory(0xff, 64));
         },
         {"ERROR: tavo_mmap_open() id=255 error" + no_path},
         false},
        // The zero fill of a new file cannot be allocated.
        {"zero fill not allocated",
         limited("memory", "1500000000", "1000000000"),
         {"ASSERTION FAILED:", ":win_create_rw:", ":bufp != NULL", "RESULT -1\n"},
         true},
        // The zero fill cannot be written: the file is not the one wanted.
        {"zero fill not written",
         limited("fsize", "100000", "4096"),
         {"win_pwrite error:", "RESULT -1\n"},
         true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        if (on_windows() && row.posix_only) continue;
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's allocator cannot live under an address-space limit.
        if (std::string(row.label) == "zero fill not allocated") continue;
#endif
        // A new capture for each row keeps one row's lines from satisfying the next. The wanted
        // texts may stand in any order, with other output between them.
        OutputCapture cap;
        row.act();
        std::string out = cap.out();
        for (const std::string &w : row.wanted) EXPECT_NE(std::string::npos, out.find(w)) << out;
    }
}

}  // namespace

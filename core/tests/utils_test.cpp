// Clock, sleep, fixed strings, process context and assertion lines.
#include <gtest/gtest.h>

#include "tavo/core/context/tavo_context.h"
#include "tavo/utils/tavo_assert.h"
#include "tavo/utils/tavo_clock.h"
#include "tavo/utils/tavo_process.h"
#include "tavo/utils/tavo_share/impl/os_file_io.h"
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
    EXPECT_LE(before, child);
    EXPECT_LE(child, after);
    int64_t prev = get_clock_usec();
    for (int i = 0; i < 10000; ++i) {
        int64_t now = get_clock_usec();
        ASSERT_GE(now, prev);
        prev = now;
    }
}

TEST(Clock, Timeout) {
    int64_t now = get_clock_usec();
    EXPECT_TRUE(is_timeout(now - 30000000, 30000000));
    EXPECT_FALSE(is_timeout(now + 1000000, 30000000));
}

TEST(FixedString, Conversions) {
    TavoFixedString f;
    std::memset(&f, 0x7f, sizeof(f));
    tavo::utils::tavo_string2fixed(std::string(256, 'n'), f);
    EXPECT_EQ(256u, f.len);
    EXPECT_EQ('\0', f.str[256]);
    tavo::utils::tavo_string2fixed("", f);
    EXPECT_EQ(0u, f.len);
    EXPECT_EQ('\0', f.str[0]);

    std::memcpy(f.str, "abcdef", 6);
    f.len = 3;
    EXPECT_EQ("abc", *tavo::utils::tavo_fixed2string(f));
    std::memcpy(f.str, "a\0c", 3);
    EXPECT_EQ(std::string("a\0c", 3), *tavo::utils::tavo_fixed2string(f));
}

TEST(FixedString, DamagedLengthIsClamped) {
    TavoFixedString f;
    std::memset(&f, 'z', sizeof(f));
    f.len = 0xffffffffu;
    EXPECT_EQ(256u, tavo::utils::tavo_fixed2string(f)->size());
}

TEST(FixedString, TooLongSourceIsCutAfterTheAssertion) {
    struct {
        TavoFixedString f;
        char guard[16];
    } s;
    std::memset(s.guard, 'g', sizeof(s.guard));
    testing::internal::CaptureStdout();
    tavo::utils::tavo_string2fixed(std::string(300, 'x'), s.f);
    std::string out = testing::internal::GetCapturedStdout();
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
// it has ended (even before it is reaped), and not matched by another token.
TEST(Context, ProcessAliveFollowsTheRecordedProcess) {
    uint32_t me = tavo::utils::current_process_token();
    EXPECT_NE(0u, me);
    EXPECT_EQ(me, tavo_os_process_token(tavo_os_current_pid()));
    EXPECT_TRUE(tavo::utils::process_alive(tavo_os_current_pid(), me));
    EXPECT_TRUE(tavo::utils::process_alive(tavo_os_current_pid(), 0));
    EXPECT_FALSE(tavo::utils::process_alive(tavo_os_current_pid(), me + 1));
    EXPECT_FALSE(tavo::utils::process_alive(0, 0));

    Process child(tavo::test::probe(), {"token", "20000"});
    ASSERT_TRUE(child.wait_for_output("\n", 10000));
    unsigned pid = 0, token = 0;
    ASSERT_EQ(2, std::sscanf(child.out_so_far().c_str(), "%u %u", &pid, &token));
    EXPECT_EQ(child.pid(), pid);
    EXPECT_TRUE(tavo::utils::process_alive(pid, token));
    child.kill();
    EXPECT_TRUE(wait_until([&] { return !tavo::utils::process_alive(pid, token); }, 5000));
    EXPECT_FALSE(tavo::utils::process_alive(pid, 0));
}

TEST(Assertion, LineFormatWithoutLineEnd) {
    testing::internal::CaptureStdout();
    tavo::utils::print_assertion("core/x.cpp", "bool tavo::data::A::f(int, std::string)", 12,
                                 "a != b");
    EXPECT_EQ("ASSERTION FAILED:core/x.cpp:tavo::data::A::f:12:a != b",
              testing::internal::GetCapturedStdout());
    EXPECT_EQ("tavo::utils::tavo_fixed2string",
              tavo::utils::qualified_function_name(
                  "std::shared_ptr<std::__cxx11::basic_string<char> > "
                  "tavo::utils::tavo_fixed2string(const TavoFixedString&)"));
}

}  // namespace

// The capture of a test's own output, as the suites rely on it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <thread>

#include "tavo_testkit/testkit.h"

using tavo::testkit::OutputCapture;

namespace {

TEST(OutputCapture, TakesStdioAndIostreamsFromEveryThreadWithLineEndsAsWritten) {
    OutputCapture cap(OutputCapture::kOutAndErr);
    std::printf("printf %d\n", 1);
    std::cout << "cout " << 2 << std::endl;
    std::thread([] {
        std::printf("thread printf\n");
        std::cout << "thread cout\n";
        std::fprintf(stderr, "thread stderr\n");
    }).join();
    std::fputs("fputs\n", stderr);
    std::cerr << "cerr\n";
    std::clog << "clog\n";
    EXPECT_EQ("printf 1\ncout 2\nthread printf\nthread cout\n", cap.out());
    EXPECT_EQ("thread stderr\nfputs\ncerr\nclog\n", cap.err());
}

// The inner constructor flushes stdio, which sends "before " to the outer file. The first
// inner.out() ends that capture, so "after " goes to the outer one and the second call returns the
// same stored text.
TEST(OutputCapture, OnlyWhatIsWrittenWhileItRuns) {
    OutputCapture outer;
    std::printf("before ");  // still in the stdio buffer when the inner capture starts
    std::string inner_text;
    {
        OutputCapture inner;
        std::printf("inside\n");
        inner_text = inner.out();
        std::printf("after ");
        EXPECT_EQ(inner_text, inner.out());
    }
    std::cout << "end\n";
    EXPECT_EQ("inside\n", inner_text);
    EXPECT_EQ("before after end\n", outer.out());
}

TEST(OutputCapture, KeepsALargeOutputWhole) {
    std::string line(99, 'x');
    OutputCapture cap;
    for (int i = 0; i < 2000; ++i) std::printf("%s\n", line.c_str());
    std::string out = cap.out();
    // 2000 lines of 99 characters plus a newline make 200000 bytes. The assertion is fatal because
    // substr below would throw on a text shorter than 100.
    ASSERT_EQ(200000u, out.size());
    EXPECT_EQ(line + "\n", out.substr(out.size() - 100));
}

// A failed ASSERT returns from this function, so only the destructor of cap can restore the
// stream.
void fails_inside_a_capture() {
    OutputCapture cap;
    std::printf("inside\n");
    ASSERT_TRUE(false) << "left early";
}

TEST(OutputCapture, PutsTheStreamBackWhenAnAssertionLeavesEarly) {
    OutputCapture outer;
    // The macro intercepts the failure, so HasFailure() stays false in the inner capture and
    // "inside" is not passed on to outer.
    EXPECT_FATAL_FAILURE(fails_inside_a_capture(), "left early");
    std::printf("after\n");
    EXPECT_EQ("after\n", outer.out());
}

}  // namespace

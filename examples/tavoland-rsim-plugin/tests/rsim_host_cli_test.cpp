// The stand-in host's command line runs a whole scripted session with
// lumbrel in a process of its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>

#include "tavo_testkit/testkit.h"

namespace {

using tavo::testkit::exe_path;
using tavo::testkit::lib_path;
using tavo::testkit::run_process;
using tavo::testkit::split_lines;

// The stand-in desktop serves the windows on Linux; on Windows the system's
// does, and under wine it has windows only with an X display.
bool system_has_windows() {
    const char *d = std::getenv("DISPLAY");
    return !tavo::testkit::on_windows() || (d && *d);
}

TEST(RsimHostCommandLine, SessionShowsTheDroneTurningAndTheCountChanging) {
    auto r = run_process(exe_path("tavo-rsim-host"), {lib_path("lumbrel")}, 120000);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::regex step(
        R"(^step (\d+) .* yaw ([0-9.]+) .*\| camera (mode 3 .*heading ([0-9.-]+)|[^|]*) \| near (\d+) \| data window (.*)$)");
    int steps = 0;
    double last_yaw = 0;
    std::set<std::string> shown;
    for (auto &line : split_lines(r.out)) {
        std::smatch m;
        if (!std::regex_match(line, m, step)) continue;
        ++steps;
        double yaw = std::stod(m[2]);
        EXPECT_NEAR(yaw - last_yaw, 0.01, 1e-9) << line;
        last_yaw = yaw;
        ASSERT_TRUE(m[4].matched) << "follow camera on: " << line;
        EXPECT_NEAR(std::stod(m[4]), yaw, 1e-4) << line;
        shown.insert(m[6]);
    }
    EXPECT_EQ(steps, 60);
    if (system_has_windows()) {
        // Both cars pass: the window counts up to two and back to none.
        EXPECT_TRUE(shown.count("\"0\"") && shown.count("\"1\"") && shown.count("\"2\"")) << r.out;
    } else {
        EXPECT_NE(r.out.find("message box [no caption]: Window was not created"), std::string::npos)
            << r.out;
    }
    EXPECT_NE(r.out.find("unloaded; 0 callbacks still registered"), std::string::npos) << r.out;
}

TEST(RsimHostCommandLine, BadArgumentsAndLibrariesAreRefused) {
    auto usage = run_process(exe_path("tavo-rsim-host"), {}, 60000);
    EXPECT_EQ(usage.exit_code, 2);
    EXPECT_NE(usage.err.find("Usage: tavo-rsim-host"), std::string::npos);

    auto missing = run_process(exe_path("tavo-rsim-host"), {lib_path("no_such_plugin")}, 60000);
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("cannot load"), std::string::npos) << missing.err;

    auto steps =
        run_process(exe_path("tavo-rsim-host"), {lib_path("lumbrel"), "--steps", "x"}, 60000);
    EXPECT_EQ(steps.exit_code, 2);
}

// A session that fails ends there, with exit code 1 and one line that names
// the script line and the reason; the commands after it do not run.
TEST(RsimHostCommandLine, AFailedSessionEndsAtOnceWithOneLineSayingWhy) {
    struct Case {
        const char *label;
        const char *script;
        const char *line;  // after "tavo-rsim-host: the session failed at script line "
    } cases[] = {
        {"a command that fails", "start\nrun exit 3\nstop\n",
         "2 (run exit 3): it ended with exit code 3"},
        {"no such button", "start\nclick Nowhere\nstop\n",
         "2 (click Nowhere): no enabled button \"Nowhere\""},
        {"a button not enabled", "start\nclick Activate\nclick Activate\nstop\n",
         "3 (click Activate): no enabled button \"Activate\""},
    };
    tavo::testkit::ScopedHubDir dir(false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        tavo::testkit::write_file(dir.path("s.txt"), c.script);
        auto r = run_process(exe_path("tavo-rsim-host"),
                             {lib_path("lumbrel"), "--script", dir.path("s.txt")}, 60000);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 1) << r.out;
        std::vector<std::string> failures;
        for (auto &l : split_lines(r.err))
            if (l.find("the session failed") != std::string::npos) failures.push_back(l);
        EXPECT_EQ(failures,
                  std::vector<std::string>{"tavo-rsim-host: the session failed at script line " +
                                           std::string(c.line)})
            << r.err;
        EXPECT_EQ(r.out.find("> stop"), std::string::npos) << r.out;
    }
    // A command that ends well goes on to the next line.
    tavo::testkit::write_file(dir.path("s.txt"), "start\nrun exit 0\nstop\n");
    auto ok = run_process(exe_path("tavo-rsim-host"),
                          {lib_path("lumbrel"), "--script", dir.path("s.txt")}, 60000);
    EXPECT_EQ(ok.exit_code, 0) << ok.out << ok.err;
    EXPECT_NE(ok.out.find("> stop"), std::string::npos) << ok.out;
}

TEST(RsimHostCommandLine, ScriptErrorsNameTheLine) {
    tavo::testkit::ScopedHubDir dir(false);
    tavo::testkit::write_file(dir.path("s.txt"), "start\nwobble 3\n");
    auto r = run_process(exe_path("tavo-rsim-host"),
                         {lib_path("lumbrel"), "--script", dir.path("s.txt")}, 60000);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("script line 2: unknown command"), std::string::npos) << r.err;
}

}  // namespace

// Test support for the sample programs and tools: the simulation driven
// through tavo-cmd from the test's working directory, the shipped sample
// configurations, and the lines a program printed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tavo_testkit/testkit.h"

namespace tavo::samples::testing {

using namespace tavo::testkit;

// tavo-cmd with one argument; its exit code (0 accepted).
inline int hub_cmd(const std::string &arg) {
    return run_process(exe_path("tavo-cmd"), {arg}, 30000).exit_code;
}

// The simulation state's name as tavo-cmd prints it, e.g. "TavoSim_Stopped".
inline std::string hub_state() {
    std::string out = run_process(exe_path("tavo-cmd"), {"state"}, 30000).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Stops the running simulation and, once every asset has answered, resets it.
inline void stop_and_reset() {
    EXPECT_EQ(hub_cmd("stop"), 0);
    EXPECT_TRUE(wait_until([] { return hub_state() == "TavoSim_Stopped"; }, 30000))
        << "state " << hub_state();
    EXPECT_EQ(hub_cmd("reset"), 0);
}

// A sample configuration as shipped, copied beside the programs by the build.
inline std::string sample_config(const std::string &name) {
    return read_file(bin_dir() + "/config/" + name);
}

// A line "<time>: <rest>": the time is whole microseconds ("1000000: ...")
// or, with seconds, seconds with six decimals ("0.003000: ..."). True with
// the time in microseconds and the rest of the line.
inline bool timed_line(const std::string &line, bool seconds, uint64_t &usec, std::string &rest) {
    size_t colon = line.find(": ");
    if (colon == std::string::npos || colon == 0) return false;
    std::string whole = line.substr(0, colon), frac;
    if (seconds) {
        size_t dot = whole.find('.');
        if (dot == std::string::npos) return false;
        frac = whole.substr(dot + 1);
        whole = whole.substr(0, dot);
        if (frac.size() != 6) return false;
    }
    if (whole.empty()) return false;
    for (char c : whole + frac)
        if (c < '0' || c > '9') return false;
    usec = std::stoull(whole) * (seconds ? 1000000 : 1) + (seconds ? std::stoull(frac) : 0);
    rest = line.substr(colon + 2);
    return true;
}

// "<pos>(...) <angul>(...)", the form in which the readers print a pose.
inline bool is_pose_text(const std::string &text, const std::string &pos = "pos",
                         const std::string &angul = "angul") {
    return text.compare(0, pos.size() + 1, pos + "(") == 0 &&
           text.find(") " + angul + "(") != std::string::npos && !text.empty() &&
           text.back() == ')';
}

// Text with Windows line ends as Unix ones (a Windows program's standard
// output is in text mode).
inline std::string lf(std::string s) {
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) r += s[i];
    return r;
}

// A registration failure's own line, a whole line of its own, so that what
// follows is never read as part of it.
inline ::testing::AssertionResult has_register_failure(const std::string &text, int code) {
    std::string line = "ERORR: tavo_asset_register() returns " + std::to_string(code) + ".";
    for (const auto &l : split_lines(text))
        if (l == line || l == line + "\r") return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no line \"" << line << "\"";
}

// The output of a program started by tavo-argc0 with no arguments at all:
// its usage line names the fallback name. On Linux the program sees no name
// (or an empty one); a Windows C library may put its own path in place of
// the missing name, and that is not a null string either.
inline ::testing::AssertionResult usage_with_fallback(const std::string &out,
                                                      const std::string &fallback,
                                                      const std::string &prefix = "") {
    std::string want = prefix + "Usage: " + fallback + " <config_path>\n";
    std::string got = lf(out);
    if (got == want) return ::testing::AssertionSuccess();
    if (tavo::testkit::on_windows()) {
        std::string head = prefix + "Usage: ", tail = " <config_path>\n";
        if (got.size() > head.size() + tail.size() && got.compare(0, head.size(), head) == 0 &&
            got.compare(got.size() - tail.size(), tail.size(), tail) == 0) {
            std::string name = got.substr(head.size(), got.size() - head.size() - tail.size());
            if (name.find(fallback) != std::string::npos &&
                name.find("(null)") == std::string::npos)
                return ::testing::AssertionSuccess();
        }
    }
    return ::testing::AssertionFailure() << "got \"" << got << "\", want \"" << want << "\"";
}

inline bool contains_line(const std::string &text, const std::string &line) {
    for (const auto &l : split_lines(text))
        if (l == line) return true;
    return false;
}

}  // namespace tavo::samples::testing

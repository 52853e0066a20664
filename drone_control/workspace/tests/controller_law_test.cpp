// The control laws through the stand-in loader, one fresh process per
// sequence, so that every sequence starts from the state at load.
//
// Each expected u is the law's value with every operation rounded to double
// in the law's order; the comment gives the exact value it rounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "law_values.h"
#include "tavo_testkit/testkit.h"

namespace tk = tavo::testkit;
using tavo::testing::exact;
using tavo::testing::same_bits;

namespace {

struct LawCase {
    const char *what;
    const char *module;
    std::vector<std::string> steps;  // measured values and "reset"
    std::vector<double> expected_u;  // one per measured value
};

const LawCase kCases[] = {
    // helmsa: e = 10 + v, integral += e * 0.003, d = (e - previous) / 0.003,
    // u = (0.5 e + 0.01 integral) + 0.05 d.
    {"zero error keeps the state zero",
     "helmsa",
     {"-10", "-10", "0"},
     {0.0, 0.0, 171.6669666666667}},  // then as the first run: 5150009/30000
    {"constant error",
     "helmsa",
     {"0", "0"},
     {171.6669666666667,     // 5 + 0.0003 + 166.666... = 171.6669666...
      5.0006000000000004}},  // 5 + 0.0006 + 0
    {"reset in the middle",
     "helmsa",
     {"0", "0", "reset", "0", "0"},
     {171.6669666666667, 5.0006000000000004, 171.6669666666667, 5.0006000000000004}},
    {"negative error",
     "helmsa",
     {"-14", "-12"},
     {-68.666786666666667,   // -2 - 0.00012 - 66.666... = -68.6667866...
      32.333153333333335}},  // -1 - 0.00018 + 33.333... = 32.3331533...
    {"error back to zero",
     "helmsa",
     {"0", "-10"},
     {171.6669666666667, -166.66636666666668}},  // 0 + 0.0003 - 166.666...
    {"mixed signs",
     "helmsa",
     {"2.5", "-1.25", "7"},
     {214.58370833333336,   // 6.25 + 0.000375 + 208.333... = 214.5837083...
      -58.124362500000004,  // 4.375 + 0.0006375 - 62.5 = -58.1243625
      146.0011475}},        // 8.5 + 0.0011475 + 137.5
    // helmsb: e = 10 + v, integral += e, u = (0.1 e + 0.01 integral) + 0.05 (e - previous).
    {"zero error keeps the state zero",
     "helmsb",
     {"-10", "-10", "0"},
     {0.0, 0.0, 1.6000000000000001}},
    {"constant error",
     "helmsb",
     {"0", "0"},
     {1.6000000000000001,  // 1 + 0.1 + 0.5
      1.2}},               // 1 + 0.2 + 0
    {"reset in the middle",
     "helmsb",
     {"0", "0", "reset", "0", "0"},
     {1.6000000000000001, 1.2, 1.6000000000000001, 1.2}},
    {"negative error",
     "helmsb",
     {"-14", "-12"},
     {-0.64000000000000001,  // -0.4 - 0.04 - 0.2
      -0.16}},               // -0.2 - 0.06 + 0.1
    {"error back to zero",
     "helmsb",
     {"2.5", "-10"},
     {2.0,     // 1.25 + 0.125 + 0.625
      -0.5}},  // 0 + 0.125 - 0.625
    {"rising error",
     "helmsb",
     {"1", "2", "3"},
     {1.7600000000000002,    // 1.1 + 0.11 + 0.55
      1.4800000000000002,    // 1.2 + 0.23 + 0.05
      1.7100000000000002}},  // 1.3 + 0.36 + 0.05
    {"large swing",
     "helmsb",
     {"-30", "5"},
     {-3.2000000000000002,   // -2 - 0.2 - 1
      3.2000000000000002}},  // 1.5 - 0.05 + 1.75
};

struct RunLine {
    double u = 0.0;
    std::string rest;  // outputs 1 to 3 as printed
};

// The loader's "v=... u=... out=a,b,c" lines, in order.
std::vector<RunLine> run_lines(const std::vector<std::string> &lines) {
    std::vector<RunLine> runs;
    for (const std::string &line : lines) {
        if (line.rfind("v=", 0) != 0) continue;
        const size_t u = line.find(" u="), out = line.find(" out=");
        if (u == std::string::npos || out == std::string::npos) continue;
        RunLine r;
        r.u = std::strtod(line.c_str() + u + 3, nullptr);
        r.rest = line.substr(out + 5);
        runs.push_back(r);
    }
    return runs;
}

int count(const std::vector<std::string> &lines, const std::string &line) {
    int n = 0;
    for (const auto &l : lines) n += l == line;
    return n;
}

TEST(ControllerLaw, SequencesThroughTheLoader) {
    for (const LawCase &c : kCases) {
        SCOPED_TRACE(std::string(c.module) + ": " + c.what);
        std::vector<std::string> args{tk::lib_path(c.module)};
        args.insert(args.end(), c.steps.begin(), c.steps.end());
        tk::ProcessResult r = tk::run_process(tk::exe_path("tavo-module-loader"), args);
        ASSERT_FALSE(r.timed_out);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::vector<std::string> lines = tk::split_lines(r.out);

        int resets = 0;
        for (const auto &s : c.steps) resets += s == "reset";
        EXPECT_EQ(count(lines, "reset: 0"), resets) << r.out;

        const std::vector<RunLine> runs = run_lines(lines);
        ASSERT_EQ(runs.size(), c.expected_u.size()) << r.out;
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_TRUE(same_bits(runs[i].u, c.expected_u[i]))
                << "run " << i << ": u = " << exact(runs[i].u) << ", expected "
                << exact(c.expected_u[i]);
            EXPECT_EQ(runs[i].rest, "0,0,0") << "run " << i;
        }
    }
}

TEST(ControllerLaw, LoaderPrintsHeaderAndInitResults) {
    for (const char *name : {"helmsa", "helmsb"}) {
        SCOPED_TRACE(name);
        tk::ProcessResult r =
            tk::run_process(tk::exe_path("tavo-module-loader"), {tk::lib_path(name), "0"});
        ASSERT_FALSE(r.timed_out);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::vector<std::string> lines = tk::split_lines(r.out);
        const std::vector<std::string> head{"magic: 0xfefe8528",
                                            "version: 0x00001010",
                                            "type: tavo_module_drone_controller",
                                            std::string("name: ") + name,
                                            "init: 0",
                                            "is_operating: 1"};
        ASSERT_GE(lines.size(), head.size() + 1) << r.out;
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);
        EXPECT_EQ(lines[head.size()].rfind("v=0 u=", 0), 0u) << lines[head.size()];
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace

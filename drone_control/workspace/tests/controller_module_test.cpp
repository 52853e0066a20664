// The real modules mapped into the test process: their records, their
// exports, what run reads and that each module keeps its own state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "law_values.h"
#include "module_library.h"
#include "tavo_testkit/testkit.h"

namespace tk = tavo::testkit;
using tavo::testing::exact;
using tavo::testing::LoadedModule;
using tavo::testing::same_bits;

namespace {

const char *const kModules[] = {"helmsa", "helmsb"};

drone_control_output run(const LoadedModule &m, double v) {
    drone_control_input input;
    std::memset(&input, 0, sizeof input);
    input.measured_value = v;
    return m.controller()->run(&input);
}

TEST(ControllerModule, HeaderBytesAndTexts) {
    for (const char *name : kModules) {
        SCOPED_TRACE(name);
        LoadedModule m(tk::lib_path(name));
        ASSERT_TRUE(m.ok()) << m.error();
        const uint8_t expected[8] = {0x28, 0x85, 0xFE, 0xFE, 0x10, 0x10, 0x00, 0x00};
        EXPECT_EQ(std::memcmp(m.header(), expected, sizeof expected), 0);
        ASSERT_NE(m.header()->get_type, nullptr);
        ASSERT_NE(m.header()->get_name, nullptr);
        EXPECT_STREQ(m.header()->get_type(), "tavo_module_drone_controller");
        EXPECT_STREQ(m.header()->get_name(), name);
        // The texts are the module's own, not rebuilt per call.
        EXPECT_EQ(m.header()->get_type(), m.header()->get_type());
        EXPECT_EQ(m.header()->get_name(), m.header()->get_name());
    }
}

TEST(ControllerModule, ExportsOnlyTheTwoDataRecords) {
    for (const char *name : kModules) {
        SCOPED_TRACE(name);
        std::string error;
        std::vector<tavo::testing::ExportedSymbol> exports =
            tavo::testing::read_exports(tk::lib_path(name), error);
        ASSERT_TRUE(error.empty()) << error;
        std::vector<std::string> names;
        for (const auto &e : exports) {
            // AddressSanitizer marks each exported global with an indicator
            // of its own; a build with it adds those beside the records.
            if (e.name.rfind("__odr_asan.", 0) == 0) continue;
            names.push_back(e.name);
            EXPECT_TRUE(e.data) << e.name << " is not a data record";
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names,
                  (std::vector<std::string>{"tavo_module_drone_controller", "tavo_module_header"}));
    }
}

TEST(ControllerModule, InitResetAndIsOperatingResults) {
    for (const char *name : kModules) {
        SCOPED_TRACE(name);
        LoadedModule m(tk::lib_path(name));
        ASSERT_TRUE(m.ok()) << m.error();
        const tavo_module_drone_controller_type *c = m.controller();
        int context = 0;
        for (void *ctx : {static_cast<void *>(nullptr), static_cast<void *>(&context)}) {
            EXPECT_EQ(c->init(ctx), 0);
            EXPECT_EQ(c->is_operating(ctx), 1);
            EXPECT_EQ(c->reset(ctx), 0);
            run(m, 3.0);
            EXPECT_EQ(c->is_operating(ctx), 1);
            EXPECT_EQ(c->init(ctx), 0);
            EXPECT_EQ(c->reset(ctx), 0);
        }
    }
}

// Everything of the input record but the measured value is the loader's:
// filling it with garbage must change neither u nor the other outputs.
TEST(ControllerModule, RunReadsOnlyTheMeasuredValue) {
    const double values[] = {0.0, -14.0, 2.5, -10.0, 7.0};
    for (const char *name : kModules) {
        SCOPED_TRACE(name);
        LoadedModule m(tk::lib_path(name));
        ASSERT_TRUE(m.ok()) << m.error();
        std::vector<drone_control_output> clean, dirty;
        m.controller()->reset(nullptr);
        for (double v : values) clean.push_back(run(m, v));
        m.controller()->reset(nullptr);
        for (double v : values) {
            drone_control_input input;
            std::memset(&input, 0xA5, sizeof input);
            input.measured_value = v;
            dirty.push_back(m.controller()->run(&input));
        }
        for (size_t i = 0; i < clean.size(); ++i) {
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(same_bits(clean[i].value[k], dirty[i].value[k]))
                    << "run " << i << " output " << k << ": " << exact(clean[i].value[k]) << " vs "
                    << exact(dirty[i].value[k]);
            for (int k = 1; k < 4; ++k)
                EXPECT_TRUE(same_bits(clean[i].value[k], 0.0))
                    << "output " << k << " = " << exact(clean[i].value[k]);
        }
    }
}

// Each module's state is its own: runs and resets of one leave the other's
// law where it was.
TEST(ControllerModule, TwoModulesInOneProcessKeepSeparateStates) {
    LoadedModule a(tk::lib_path("helmsa"));
    LoadedModule b(tk::lib_path("helmsb"));
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_NE(a.header(), b.header());
    a.controller()->reset(nullptr);
    b.controller()->reset(nullptr);

    struct Call {
        const LoadedModule *module;
        bool reset;
        double expected_u;
    };
    const Call calls[] = {
        {&a, false, 171.6669666666667},   // e 10: 5 + 0.0003 + 166.666...
        {&b, false, 1.6000000000000001},  // 1 + 0.1 + 0.5
        {&a, false, 5.0006000000000004},  // integral 0.06, d 0
        {&b, true, 0.0},
        {&b, false, 1.6000000000000001},  // b starts over, a does not
        {&a, false, 5.0008999999999997},  // integral 0.09
        {&b, false, 1.2},
        {&a, true, 0.0},
        {&b, false, 1.3},  // integral 30: 1 + 0.3 + 0
        {&a, false, 171.6669666666667},
    };
    int i = 0;
    for (const Call &c : calls) {
        SCOPED_TRACE("call " + std::to_string(i++));
        if (c.reset) {
            EXPECT_EQ(c.module->controller()->reset(nullptr), 0);
            continue;
        }
        const double u = run(*c.module, 0.0).value[0];
        EXPECT_TRUE(same_bits(u, c.expected_u)) << exact(u) << " expected " << exact(c.expected_u);
    }
}

}  // namespace

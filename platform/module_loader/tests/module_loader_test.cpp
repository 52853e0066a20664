// The loader refuses a module that is not one, before calling any of its
// controller functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavo_testkit/testkit.h"

namespace tk = tavo::testkit;

namespace {

struct Refusal {
    const char *case_name;
    std::string module;   // path of the module to open
    const char *message;  // expected in the error line
};

std::string not_a_library(const tk::ScopedHubDir &dir) {
    std::string path = dir.path("garbage.module");
    tk::write_file(path, "this is not a shared library\n");
    return path;
}

TEST(ModuleLoader, RefusesWhatIsNotADroneControllerModule) {
    tk::ScopedHubDir dir(false);
    const Refusal cases[] = {
        {"missing file", dir.path("no-such-module"), "error: cannot open module"},
        {"not a library", not_a_library(dir), "error: cannot open module"},
        {"wrong magic", tk::lib_path("tavo_fake_module_badmagic"),
         "has magic 0x12345678, expected 0xfefe8528"},
        {"wrong version", tk::lib_path("tavo_fake_module_badversion"),
         "has version 0x00001011, expected 0x00001010"},
        {"no controller", tk::lib_path("tavo_fake_module_nocontroller"),
         "has no export tavo_module_drone_controller"},
        {"other type", tk::lib_path("tavo_fake_module_wrongtype"),
         "module type tavo_module_other is not tavo_module_drone_controller"},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.case_name);
        tk::ProcessResult r = tk::run_process(tk::exe_path("tavo-module-loader"), {c.module, "0"});
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("init:"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("u="), std::string::npos) << r.out;
    }
}

TEST(ModuleLoader, RefusesABadStepBeforeOpeningTheModule) {
    for (const char *arg : {"ten", "1.5x", "", "1e999"}) {
        SCOPED_TRACE(arg);
        tk::ProcessResult r =
            tk::run_process(tk::exe_path("tavo-module-loader"),
                            {tk::lib_path("tavo_fake_module_badmagic"), "1", arg});
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(std::string("not a measured value or reset: \"") + arg + "\""),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(ModuleLoader, WithoutArgumentsPrintsUsage) {
    struct Launch {
        const char *case_name;
        std::string exe;
        std::vector<std::string> args;
        const char *usage;
    } launches[] = {
        {"no arguments", tk::exe_path("tavo-module-loader"), {}, "Usage: "},
        // Not even a program name: the usage line names the loader itself.
        {"argc 0",
         tk::exe_path("tavo-argc0"),
         {tk::exe_path("tavo-module-loader")},
         "Usage: tavo-module-loader <module path>"},
    };
    for (const Launch &l : launches) {
        SCOPED_TRACE(l.case_name);
        tk::ProcessResult r = tk::run_process(l.exe, l.args);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find(l.usage), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("(null)"), std::string::npos) << r.err;
    }
}

}  // namespace

// The loader refuses a module that is not one, before calling any of its
// controller functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavo_testkit/testkit.h"

namespace tk = tavo::testkit;

namespace {

// One module the loader must turn down, with a part of the error line that tells this refusal from
// the others.
struct Refusal {
    const char *case_name;
    std::string module;   // path of the module to open
    const char *message;  // expected in the error line
};

// The file exists and can be read, so the refusal comes from mapping it and not from a missing
// path. It lives in dir, which must outlast its use.
std::string not_a_library(const tk::ScopedHubDir &dir) {
    std::string path = dir.path("garbage.module");
    tk::write_file(path, "this is not a shared library\n");
    return path;
}

TEST(ModuleLoader, RefusesWhatIsNotADroneControllerModule) {
    tk::ScopedHubDir dir(false);
    // The cases follow the order of the loader's checks. Each of the fake modules differs from a
    // good one in a single point, so it passes the checks before its own and stops at the one
    // named in its message.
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
        // The step "0" is valid, so the exit code 1 can only come from the module. A usage error
        // would give 2.
        tk::ProcessResult r = tk::run_process(tk::exe_path("tavo-module-loader"), {c.module, "0"});
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The loader prints "init:" with the result of init and "u=" with each run, so their
        // absence shows that the refusal came before the controller was used. The header lines may
        // already be there: the wrong type is found after magic, version and type are printed.
        EXPECT_EQ(r.out.find("init:"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("u="), std::string::npos) << r.out;
    }
}

// The module has a wrong magic on purpose. If it were opened first, the error would speak of the
// magic and not of the step. The valid "1" in front shows that a good step does not start the run
// before the later ones are parsed.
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

// The name in the usage line: the program's own, or without one a fallback
// name (a Windows C library may put the program's path there instead).
TEST(ModuleLoader, WithoutArgumentsPrintsUsage) {
    const std::string loader = tk::exe_path("tavo-module-loader");
    // The second launch goes through a helper that is handed the loader's path, to reach the
    // loader's fallback for a missing program name.
    struct Launch {
        const char *case_name;
        std::string exe;
        std::vector<std::string> args;
    } launches[] = {
        {"no arguments", loader, {}},
        {"argc 0", tk::exe_path("tavo-argc0"), {loader}},
    };
    for (const Launch &l : launches) {
        SCOPED_TRACE(l.case_name);
        tk::ProcessResult r = tk::run_process(l.exe, l.args);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 2);
        const std::string head = "Usage: ", tail = " <module path>";
        size_t end = r.err.find(tail);
        // These two must stop the test, since the substr below needs both marks. For "Usage:
        // tavo-module-loader <module path>" the head is 7 long and the tail is found at 25, which
        // leaves the 18 characters of the name.
        ASSERT_EQ(r.err.compare(0, head.size(), head), 0) << r.err;
        ASSERT_NE(end, std::string::npos) << r.err;
        std::string name = r.err.substr(head.size(), end - head.size());
        // A search, not a comparison, because the name may come with a directory or an extension.
        EXPECT_NE(name.find("tavo-module-loader"), std::string::npos) << r.err;
        // Only the argc 0 launch has one argument; there the name must be the bare fallback.
        if (!tk::on_windows() && l.args.size() == 1) {
            EXPECT_EQ(name, "tavo-module-loader");
        }
    }
}

}  // namespace

// quilletrun's loading: the reader library beside the loader, never one
// found through the working directory or the library search path, and one
// line on standard error with exit code 1 for each way loading can fail.
#include <filesystem>

#include "sample_testing.h"
#include "tavo_os/os.h"

using namespace tavo::samples::testing;
namespace fs = std::filesystem;

namespace {

const std::string kLibFile = tavo::os::library_file_name("quillet");
const std::string kExeFile = tavo::os::executable_file_name("quilletrun");
const char *const kSearchVar = tavo::testkit::library_search_variable();

class QuilletrunLoaderTest : public HubDirTest {
protected:
    // A copy of the loader alone in a directory, with the given fake library
    // ("" for none) beside it.
    std::string lone_loader(const std::string &fake) {
        fs::create_directories(dir().path("app"));
        std::string exe = dir().path("app/") + kExeFile;
        fs::copy_file(exe_path("quilletrun"), exe, fs::copy_options::overwrite_existing);
        if (!fake.empty())
            fs::copy_file(bin_dir() + "/quillet_fakes/" + fake + "/" + kLibFile,
                          dir().path("app/") + kLibFile, fs::copy_options::overwrite_existing);
        return exe;
    }

    // A stranger's quillet in the working directory and on the search path.
    Process::Options with_planted_library() {
        fs::create_directories(dir().path("planted"));
        std::string planted = bin_dir() + "/quillet_fakes/planted/" + kLibFile;
        fs::copy_file(planted, dir().path(kLibFile), fs::copy_options::overwrite_existing);
        fs::copy_file(planted, dir().path("planted/") + kLibFile,
                      fs::copy_options::overwrite_existing);
        Process::Options opt;
        opt.cwd = dir().root();
        const char *cur = std::getenv(kSearchVar);
        opt.env[kSearchVar] =
            dir().path("planted") +
            (cur ? std::string(1, tavo::testkit::path_list_separator()) + cur : "");
        return opt;
    }
};

TEST_F(QuilletrunLoaderTest, WithoutArgumentsRunsTheReaderIntoItsUsageLine) {
    ProcessResult r = run_process(exe_path("quilletrun"), {}, 30000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(lf(r.out),
              "main\nINFO: run enter\nUsage: " + exe_path("quilletrun") + " <config_path>\n");
    EXPECT_EQ(lf(r.err), "");

    r = run_process(exe_path("quilletrun"), {"a.json", "b.json"}, 30000);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(lf(r.out),
              "main\nINFO: run enter\nUsage: " + exe_path("quilletrun") + " <config_path>\n");

    // Without even a program name, the reader's usage line has a fallback.
    r = run_process(exe_path("tavo-argc0"), {exe_path("quilletrun")}, 30000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(usage_with_fallback(r.out, "quilletrun", "main\nINFO: run enter\n"));
}

TEST_F(QuilletrunLoaderTest, LoadsOnlyTheLibraryBesideItself) {
    // The real loader and library, started from a directory that holds a
    // stranger's quillet, with that one first on the search path as well.
    ProcessResult r = run_process(exe_path("quilletrun"), {}, with_planted_library(), 30000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find("PLANTED"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("INFO: run enter"), std::string::npos) << r.out;
}

TEST_F(QuilletrunLoaderTest, EachLoadFailureIsOneErrorLineAndExitOne) {
    struct Case {
        const char *fake;   // library beside the loader, "" for none
        const char *names;  // what the line names
    };
    const Case cases[] = {
        {"", "cannot load the library"},
        {"noexport", "no export create_copterscope"},
        {"nullobject", "create_copterscope returned a null object"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fake);
        std::string exe = lone_loader(c.fake);
        // A stranger's quillet waits in the working directory and on the
        // search path; it must not stand in for the missing one.
        ProcessResult r = run_process(exe, {"custom.json"}, with_planted_library(), 30000);
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        std::vector<std::string> err = split_lines(r.err);
        ASSERT_EQ(err.size(), 1u) << r.err;
        EXPECT_NE(err[0].find(c.names), std::string::npos) << err[0];
        EXPECT_EQ(r.out.find("PLANTED"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("INFO: run enter"), std::string::npos) << r.out;
        fs::remove(dir().path("app/") + kLibFile);
    }
}

}  // namespace

// --help (and -h) of every program and script: the usage and what it does on
// standard output, exit code 0, and nothing else: no file made, no segment
// file among them, nothing built, no package asked for.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tavo_testkit/testkit.h"

namespace {

using namespace tavo::testkit;
namespace fs = std::filesystem;

// Every file and directory below root, as paths relative to it.
std::set<std::string> tree(const std::string &root) {
    std::set<std::string> entries;
    for (const auto &e : fs::recursive_directory_iterator(root))
        entries.insert(fs::relative(e.path(), root).generic_string());
    return entries;
}

// What a help text must be: a first line "Usage: ..." that names the
// program, and at least one line more that says what it does.
::testing::AssertionResult is_help(const ProcessResult &r, const std::string &name) {
    if (r.timed_out) return ::testing::AssertionFailure() << "still running, killed";
    if (r.exit_code != 0) return ::testing::AssertionFailure() << "exit code " << r.exit_code;
    std::vector<std::string> lines = split_lines(r.out);
    if (lines.size() < 2) return ::testing::AssertionFailure() << "no help: \"" << r.out << "\"";
    const std::string &usage = lines[0];
    if ((usage.rfind("Usage: ", 0) != 0 && usage.rfind("usage: ", 0) != 0) ||
        usage.find(name) == std::string::npos)
        return ::testing::AssertionFailure() << "first line \"" << usage << "\"";
    if (!r.err.empty()) return ::testing::AssertionFailure() << "standard error: " << r.err;
    return ::testing::AssertionSuccess();
}

std::vector<std::string> built_programs() {
    std::vector<std::string> names;
    std::istringstream list(TAVO_PROGRAMS);
    for (std::string name; std::getline(list, name, ',');) names.push_back(name);
    return names;
}

TEST(Help, EveryProgramAnswersWithItsUsageAndDoesNothingElse) {
    const std::vector<std::string> programs = built_programs();
    ASSERT_FALSE(programs.empty());
    for (const std::string &program : programs) {
        for (const char *flag : {"--help", "-h"}) {
            SCOPED_TRACE(program + " " + flag);
            // A fresh simulation directory, as the program would take part in.
            ScopedHubDir dir;
            const std::set<std::string> before = tree(dir.root());
            ProcessResult r = run_process(exe_path(program), {flag}, 30000);
            EXPECT_TRUE(is_help(r, program)) << r.out;
            EXPECT_EQ(tree(dir.root()), before);
            EXPECT_TRUE(fs::is_empty(dir.seg_dir()));
        }
    }
}

// The scripts run from a copy of the scripts folder, as from a checkout that
// has never been built, with apt-get, dpkg-query and sudo first on PATH as
// stand-ins that record each call and report nothing installed.
class ScriptHelp : public ::testing::Test {
protected:
    void SetUp() override {
        if (on_windows()) GTEST_SKIP() << "the scripts are for a POSIX shell";
        root_ = std::make_unique<ScopedHubDir>(false);
        fs::copy(TAVO_SOURCE_DIR "/scripts", root_->path("scripts"), fs::copy_options::recursive);
        fs::create_directories(root_->path("stubs"));
        for (const char *tool : {"apt-get", "dpkg-query", "sudo"}) {
            std::string stub = root_->path(std::string("stubs/") + tool);
            write_file(stub, std::string("#!/bin/sh\necho \"") + tool + " $*\" >> " + Record() +
                                 "\nexit 1\n");
            fs::permissions(stub, fs::perms::owner_all, fs::perm_options::add);
        }
    }
    std::string Record() const { return root_->path("package-tool-calls.txt"); }
    ProcessResult Run(const std::vector<std::string> &command) const {
        Process::Options options;
        options.replace_env = true;
        options.env = {{"PATH", root_->path("stubs") + ":/usr/local/bin:/usr/bin:/bin"},
                       {"HOME", root_->root()}};
        std::vector<std::string> args(command.begin() + 1, command.end());
        return run_process(command[0], args, options, 60000);
    }
    std::unique_ptr<ScopedHubDir> root_;
};

TEST_F(ScriptHelp, EveryScriptAnswersWithItsUsageAndInstallsAndBuildsNothing) {
    const std::set<std::string> before = tree(root_->root());
    for (const char *script :
         {"test.sh", "bench.sh", "demo.sh", "check-format.sh", "install-deps.sh"}) {
        for (const char *flag : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(script) + " " + flag);
            ProcessResult r = Run({root_->path(std::string("scripts/") + script), flag});
            EXPECT_TRUE(is_help(r, std::string("scripts/") + script)) << r.out << r.err;
            EXPECT_EQ(tree(root_->root()), before);
            EXPECT_FALSE(file_exists(Record())) << read_file(Record());
        }
    }
}

// tools.sh is sourced by the others; run by itself it says what it holds.
TEST_F(ScriptHelp, TheSharedPartSaysWhatItIs) {
    const std::set<std::string> before = tree(root_->root());
    ProcessResult r = Run({"/bin/bash", root_->path("scripts/tools.sh"), "--help"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Sourced by"), std::string::npos) << r.out;
    EXPECT_EQ(tree(root_->root()), before);
}

}  // namespace

// The plug-in README's session by hand, as a person follows it: its shell
// block runs as it stands from a repository root (here a fresh directory of
// links to the sources and the build), and its list of script commands is
// the one that tavo-rsim-host --help prints.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tavo_testkit/testkit.h"

namespace {

using namespace tavo::testkit;
namespace fs = std::filesystem;

// The README as the build copied it beside the programs.
std::string readme() { return read_file(bin_dir() + "/penvarra_config/README.md"); }

// The lines of the first block fenced as "```kind", without the fences.
std::string fenced_block(const std::string &text, const std::string &kind) {
    std::string block;
    bool inside = false;
    for (const std::string &line : split_lines(text)) {
        if (!inside) {
            inside = line == "```" + kind;
        } else if (line == "```") {
            return block;
        } else {
            block += line + "\n";
        }
    }
    return std::string();
}

TEST(PenvarraReadme, TheSessionBlockRunsAsItStands) {
    if (on_windows()) GTEST_SKIP() << "the block is for a POSIX shell";
    ScopedHubDir root(false);
    fs::create_directories(root.path("build"));
    fs::create_directory_symlink(fs::path(bin_dir()).parent_path(), root.path("build/linux"));
    fs::create_directory_symlink(TAVO_SOURCE_DIR "/examples", root.path("examples"));
    const std::string block = fenced_block(readme(), "sh");
    ASSERT_NE(block.find("tavo-rsim-host"), std::string::npos) << block;

    ProcessResult r = run_process("/bin/sh", {"-e", "-c", block}, 150000);
    ASSERT_FALSE(r.timed_out) << r.out;
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("the session failed"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("INFO: tavo_asset_start() returns 4"), std::string::npos) << r.out;
    EXPECT_EQ(split_lines(r.out).back().rfind("unloaded; 0 callbacks still registered", 0), 0u)
        << r.out;

    // The model leaves the place the script gave it for the flight's poses.
    std::regex step(R"(^step \d+ t=\S+ \| drone at \(([-0-9.]+), ([-0-9.]+), ([-0-9.]+)\) .*)");
    int steps = 0, moved = 0;
    for (const std::string &line : split_lines(r.out)) {
        std::smatch m;
        if (!std::regex_match(line, m, step)) continue;
        ++steps;
        moved += m[1] != "10.000" || m[2] != "1.000" || m[3] != "-5.000";
    }
    EXPECT_EQ(steps, 40) << r.out;
    EXPECT_GE(moved, 30) << r.out;
}

TEST(PenvarraReadme, ListsTheScriptCommandsThatHelpPrints) {
    ProcessResult help = run_process(exe_path("tavo-rsim-host"), {"--help"});
    ASSERT_EQ(help.exit_code, 0) << help.err;
    std::string from_help;
    bool listing = false;
    for (const std::string &line : split_lines(help.out)) {
        listing = listing || line.rfind("Script commands", 0) == 0;
        if (listing) from_help += line + "\n";
    }
    ASSERT_FALSE(from_help.empty()) << help.out;
    EXPECT_EQ(fenced_block(readme(), "text"), from_help);
}

}  // namespace

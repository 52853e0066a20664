// The README's "Driving a simulation by hand" block, run as a newcomer would
// paste it: from the root of a clean copy of the tree, with the programs a
// build put in build/linux/bin.
#include <filesystem>

#include "sample_testing.h"

using namespace tavo::samples::testing;

namespace {

namespace fs = std::filesystem;

// The indented lines under a heading of README.md, up to the next text line.
std::string block_under(const std::string &readme, const std::string &heading) {
    size_t at = readme.find("\n## " + heading + "\n");
    if (at == std::string::npos) return "";
    std::string block;
    bool started = false;
    for (const std::string &line : split_lines(readme.substr(at + heading.size() + 5))) {
        bool code = line.compare(0, 4, "    ") == 0;
        if (code) {
            block += line.substr(4) + "\n";
            started = true;
        } else if (started && !line.empty()) {
            break;
        } else if (started) {
            block += "\n";
        }
    }
    return block;
}

class ReadmeBlock : public HubDirTest {};

TEST_F(ReadmeBlock, DrivingASimulationByHandWorksAsPasted) {
    if (on_windows()) GTEST_SKIP() << "the block is for a POSIX shell";
    std::string readme = read_file(std::string(TAVO_SOURCE_DIR) + "/README.md");
    std::string block = block_under(readme, "Driving a simulation by hand");
    ASSERT_FALSE(block.empty()) << "no block under the heading";

    // A clean copy: what the block names of the tree, and the build's programs.
    fs::path root = fs::path(dir().path("clone"));
    fs::create_directories(root / "examples/pdu_communication/config");
    fs::copy_file(fs::path(TAVO_SOURCE_DIR) / "examples/pdu_communication/config/custom.json",
                  root / "examples/pdu_communication/config/custom.json");
    fs::create_directories(root / "build/linux");
    fs::create_directory_symlink(fs::path(bin_dir()), root / "build/linux/bin");

    Process::Options opt;
    opt.cwd = root.string();
    ProcessResult r = run_process("/bin/bash", {"-e", "-c", block}, opt, 120000);
    EXPECT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    for (const char *line :
         {"tavo-cmd: start accepted", "tavo-cmd: stop accepted", "tavo-cmd: reset accepted",
          "torvik exited with 0", "partaker exited with 0"}) {
        EXPECT_TRUE(contains_line(r.out, line)) << line << "\n" << r.out << r.err;
    }
    EXPECT_NE(std::string::npos, r.out.find("motor data(")) << r.out;
}

}  // namespace

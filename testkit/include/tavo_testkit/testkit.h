// Test support: a temporary working directory laid out as a simulation
// directory, child processes whose output is captured in files, and the
// capture of this process's own output.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavo::testkit {

// Directory of the running executable; every program, library and helper of
// the build lands there.
std::string bin_dir();
// bin_dir()/name, with ".exe" on Windows.
std::string exe_path(const std::string &name);
// bin_dir()/<prefix>name<suffix> of a shared library ("libx.so" or "x.dll").
std::string lib_path(const std::string &name);

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &text);
bool file_exists(const std::string &path);
int64_t file_size(const std::string &path);
std::vector<uint8_t> read_bytes(const std::string &path, int64_t offset, size_t count);
void write_bytes(const std::string &path, int64_t offset, const void *data, size_t count);
std::vector<std::string> split_lines(const std::string &text);

// Polls cond every few milliseconds until it holds or timeout_ms passes.
bool wait_until(const std::function<bool()> &cond, int timeout_ms);

// A fresh directory that the test process works in: it holds
// tavoland_bin/config_api/cpp_core_config.json naming seg/ as the segment
// directory. The previous working directory is restored and the tree removed
// on destruction.
class ScopedHubDir {
public:
    explicit ScopedHubDir(bool with_config = true);
    ~ScopedHubDir();
    ScopedHubDir(const ScopedHubDir &) = delete;
    ScopedHubDir &operator=(const ScopedHubDir &) = delete;

    const std::string &root() const { return root_; }
    const std::string &seg_dir() const { return seg_; }
    std::string path(const std::string &rel) const { return root_ + "/" + rel; }
    std::string seg_path(const std::string &file) const { return seg_ + "/" + file; }
    std::string config_path() const;
    // Replaces the hub configuration with the given text (any text at all).
    void write_config(const std::string &text) const;
    void remove_config() const;
    // The standard configuration: {"shm_type":"mmap","core_mmap_path":seg}.
    std::string default_config() const;

private:
    std::string root_, seg_, prev_cwd_;
};

// gtest fixture owning a ScopedHubDir.
class HubDirTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = std::make_unique<ScopedHubDir>(); }
    void TearDown() override { dir_.reset(); }
    ScopedHubDir &dir() { return *dir_; }
    std::unique_ptr<ScopedHubDir> dir_;
};

// What this process writes to its standard output and/or error while the
// capture runs: from any thread, through C stdio, iostreams or the
// descriptors themselves.
// The descriptors point at a temporary file until the first out(), err() or
// end(), or the destruction, which also puts them back when an assertion
// left the test early. A failure reported while the capture runs would print
// into it, so then the captured text is passed on to the real stream.
class OutputCapture {
public:
    enum Streams { kOut = 1, kErr = 2, kOutAndErr = 3 };
    explicit OutputCapture(Streams streams = kOut);
    ~OutputCapture();
    OutputCapture(const OutputCapture &) = delete;
    OutputCapture &operator=(const OutputCapture &) = delete;

    // End the capture (on the first call) and give what the stream received.
    std::string out();
    std::string err();
    void end();

private:
    struct Stream;
    std::unique_ptr<Stream> out_, err_;
    bool failed_before_ = false;
    bool ended_ = false;
};

struct ProcessResult {
    int exit_code = -1;
    bool timed_out = false;
    std::string out;
    std::string err;
};

// A child process started from an executable path with arguments, in a
// working directory, with its standard output and error in files.
class Process {
public:
    struct Options {
        std::string cwd;                         // empty: the test's cwd
        std::map<std::string, std::string> env;  // added to the inherited environment
        bool replace_env = false;                // use only env
    };
    Process(const std::string &exe, const std::vector<std::string> &args);
    Process(const std::string &exe, const std::vector<std::string> &args, const Options &opt);
    ~Process();  // kills a child still running
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    bool started() const;
    bool running();
    // Waits for the exit; on time-out the child is killed and timed_out set.
    ProcessResult wait(int timeout_ms = 30000);
    void kill();
    std::string out_so_far() const;
    std::string err_so_far() const;
    // Waits until standard output contains text.
    bool wait_for_output(const std::string &text, int timeout_ms = 20000) const;
    uint32_t pid() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string out_path_, err_path_;
};

// Whether a process of that id exists and has not ended (a process that has
// ended but not been waited for counts as ended).
bool process_running(uint32_t pid);

// Runs to completion (killed after timeout_ms).
ProcessResult run_process(const std::string &exe, const std::vector<std::string> &args,
                          int timeout_ms = 30000);
ProcessResult run_process(const std::string &exe, const std::vector<std::string> &args,
                          const Process::Options &opt, int timeout_ms = 30000);

// What differs between the systems the suites run on, for the cases that
// hold on one of them only (testkit/src/posix and testkit/src/win).
bool on_windows();
// Sets a variable of this process's environment.
void set_env(const std::string &name, const std::string &value);
// The variable that lists the directories searched for shared libraries,
// and the separator of its list.
const char *library_search_variable();
char path_list_separator();
// CPU time this process, or the process pid, has used so far, in
// milliseconds; negative when the system does not say.
double process_cpu_ms();
double process_cpu_ms(uint32_t pid);
// Descriptors (handles on Windows) this process holds open now; -1 when the
// system does not say.
int open_descriptor_count();

// Signals, for tests of how a program takes them. False where the system has
// none (the test then has nothing to check).
// TerminalStop is the terminal's Ctrl-Z (SIGTSTP), which a program may
// catch; Pause cannot be caught.
enum class Signal { Pause, Resume, Terminate, Kill, TerminalStop };
bool has_signals();
bool send_signal(uint32_t pid, Signal signal);
// Delivers to this process what the terminal's Ctrl-C delivers: SIGINT on
// POSIX, the console's Ctrl-C event on Windows (in a console of the
// process's own, so that no other process receives it). False when it could
// not be sent.
bool interrupt_self();
// Whether the process is stopped (by a pause or a terminal stop); false
// where the system cannot tell.
bool process_stopped(uint32_t pid);
// The exit code that a process ended by the signal reports.
int exit_code_of(Signal signal);

// Caps this process's file size (RLIMIT_FSIZE, with an oversized write
// failing instead of ending the process) or address space; false where the
// system has no such limits or refuses.
bool has_resource_limits();
bool limit_this_process(bool file_size, uint64_t bytes);

// A file that exists but that this process cannot read while the holder
// lives: on Windows held open without sharing, elsewhere a link to a file
// whose first read fails.
class UnreadableFile {
public:
    explicit UnreadableFile(const std::string &path);
    ~UnreadableFile();
    UnreadableFile(const UnreadableFile &) = delete;
    UnreadableFile &operator=(const UnreadableFile &) = delete;
    bool made() const { return made_; }

private:
    void *held_ = nullptr;
    bool made_ = false;
};

}  // namespace tavo::testkit

/*
 * Supplies the file, path, polling and directory helpers that tests build on, mostly over
 * std::filesystem and the platform library. A ScopedHubDir makes a uniquely named tree, moves the
 * process into it and writes the configuration through write_file; its destructor undoes this in
 * reverse. The working directory belongs to the whole process, so such objects must nest and not
 * overlap between threads.
 */
#include "tavo_testkit/testkit.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "tavo_os/os.h"

namespace fs = std::filesystem;

namespace tavo::testkit {

std::string bin_dir() {
    std::string dir = os::executable_dir();
    // Forward slashes throughout let callers append "/" and a name on either system.
    for (auto &c : dir)
        if (c == '\\') c = '/';
    return dir.empty() ? std::string(".") : dir;
}

std::string exe_path(const std::string &name) {
    return bin_dir() + "/" + os::executable_file_name(name);
}

std::string lib_path(const std::string &name) {
    return bin_dir() + "/" + os::library_file_name(name);
}

std::string read_file(const std::string &path) { return os::read_file(path); }

void write_file(const std::string &path, const std::string &text) {
    // Creates missing parents; write_config relies on this, because a fresh tree has only seg/.
    fs::create_directories(fs::path(path).parent_path());
    os::write_file(path, text);
}

bool file_exists(const std::string &path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

int64_t file_size(const std::string &path) {
    std::error_code ec;
    auto s = fs::file_size(path, ec);
    return ec ? -1 : int64_t(s);
}

// Returns fewer bytes than asked for at the end of the file: offset 8 and count 4 on a 10-byte
// file give 2. A file that cannot be opened gives an empty vector.
std::vector<uint8_t> read_bytes(const std::string &path, int64_t offset, size_t count) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> v(count);
    in.seekg(offset);
    in.read(reinterpret_cast<char *>(v.data()), std::streamsize(count));
    v.resize(size_t(in.gcount()));
    return v;
}

void write_bytes(const std::string &path, int64_t offset, const void *data, size_t count) {
    // Opening for both in and out keeps the existing content, where out alone would truncate it;
    // it also means the file must already exist.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(offset);
    f.write(static_cast<const char *>(data), std::streamsize(count));
}

// Drops the '\r' of a "\r\n" pair and keeps empty lines: "a\r\n\nb" gives "a", "" and "b". A final
// newline adds no empty entry.
std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            if (!cur.empty() && cur.back() == '\r') cur.pop_back();
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

// The condition is tested before the clock, so it runs at least once even with a time-out of 0,
// and once more after the last sleep.
bool wait_until(const std::function<bool()> &cond, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        if (cond()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

static std::string unique_dir_name() {
    static std::atomic<int> seq{0};
    std::random_device rd;
    unsigned pid = unsigned(os::current_process_id());
    std::ostringstream ss;
    // The random part matters when a process id is reused: create_directories accepts an existing
    // directory, so a leftover tree would otherwise be taken over.
    ss << "tavo-test-" << pid << "-" << seq++ << "-" << std::hex << rd();
    return ss.str();
}

static std::string generic(const fs::path &p) { return p.generic_string(); }

ScopedHubDir::ScopedHubDir(bool with_config) {
    fs::path base = fs::temp_directory_path();
    fs::path r = base / unique_dir_name();
    fs::create_directories(r / "seg");
    root_ = generic(r);
    seg_ = root_ + "/seg";
    // Must be read before the switch below, or the destructor would return to the directory it is
    // about to remove.
    prev_cwd_ = generic(fs::current_path());
    fs::current_path(r);
    if (with_config) write_config(default_config());
}

ScopedHubDir::~ScopedHubDir() {
    std::error_code ec;
    // Leaves the tree first, because Windows refuses to remove a directory that is in use as the
    // working directory.
    fs::current_path(prev_cwd_, ec);
    // Segment files may still be mapped by a lingering child for a moment.
    // On Windows a file this process still maps cannot be removed until the
    // process ends; such a directory is left in the temporary directory.
    for (int i = 0; i < 3; ++i) {
        fs::remove_all(root_, ec);
        if (!ec) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string ScopedHubDir::config_path() const {
    return root_ + "/tavoland_bin/config_api/cpp_core_config.json";
}

void ScopedHubDir::write_config(const std::string &text) const { write_file(config_path(), text); }

void ScopedHubDir::remove_config() const {
    std::error_code ec;
    fs::remove(config_path(), ec);
}

std::string ScopedHubDir::default_config() const {
    // seg_ goes into the JSON unescaped; its generic form has no Windows backslashes that would
    // need escaping.
    return "{\n  \"shm_type\": \"mmap\",\n  \"core_mmap_path\": \"" + seg_ + "\"\n}\n";
}

ProcessResult run_process(const std::string &exe, const std::vector<std::string> &args,
                          int timeout_ms) {
    return run_process(exe, args, Process::Options{}, timeout_ms);
}

ProcessResult run_process(const std::string &exe, const std::vector<std::string> &args,
                          const Process::Options &opt, int timeout_ms) {
    // The result holds copies of the output, so it outlives p, whose destructor deletes the files.
    Process p(exe, args, opt);
    return p.wait(timeout_ms);
}

}  // namespace tavo::testkit

/*
 * Gathers what a scenario run needs around its measurement: a private directory, helper processes
 * started in it, file access and statistics. A ScenarioDir has to be made before its Helpers,
 * which take their working directory and output paths from it. File and JSON reads report failure
 * through empty or null results, which callers have to test.
 */
#include "bench_util.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tavo/utils/tavo_share/impl/os_file_io.h"

namespace fs = std::filesystem;

namespace tavo::bench {

Summary summarize(std::vector<double> v) {
    Summary s;
    s.count = v.size();
    // An empty sample returns early with count 0; front() and the median's index below need at
    // least one value.
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    auto rank = [&](double p) {
        // Nearest rank, counted from 1: 150 values give ceil(148.5) = 149, index 148. With 5
        // values p99 is simply the largest.
        size_t k = size_t(std::ceil(p * double(v.size())));
        return v[std::min(v.size() - 1, k == 0 ? 0 : k - 1)];
    };
    s.min = v.front();
    s.max = v.back();
    // An even count averages the two middle values, so the median need not be one of the samples.
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    s.p99 = rank(0.99);
    double sum = 0;
    for (double x : v) sum += x;
    s.mean = sum / double(v.size());
    return s;
}

nlohmann::json to_json(const Summary &s) {
    return {{"count", s.count}, {"min", s.min}, {"median", s.median},
            {"p99", s.p99},     {"max", s.max}, {"mean", s.mean}};
}

ScenarioDir::ScenarioDir(const std::string &tag, bool keep) : keep_(keep) {
    static std::atomic<int> seq{0};
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = fs::current_path();
    std::ostringstream name;
    // The process id keeps concurrent benchmarks apart, and the counter keeps scenarios within one
    // process apart.
    name << "tavo-bench-" << tavo_os_current_pid() << "-" << seq++ << "-" << tag;
    fs::path root = base / name.str();
    // Process ids are reused, so a kept directory of the same name may exist; old files must not
    // mix with this run's.
    fs::remove_all(root, ec);
    fs::create_directories(root / "tavoland_bin" / "config_api", ec);
    fs::create_directories(root / "seg", ec);
    path_ = root.generic_string();
    // Points the core at this scenario's own "seg" directory, so its mapped files stay apart from
    // those of other runs.
    nlohmann::json cfg = {{"shm_type", "mmap"}, {"core_mmap_path", path_ + "/seg"}};
    ok_ = !ec && write_text(path_ + "/tavoland_bin/config_api/cpp_core_config.json", cfg.dump());
}

ScenarioDir::~ScenarioDir() {
    if (keep_ || path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// A helper runs in its scenario directory with its output in files there,
// and dies with the benchmark: hub helpers spin, and one left behind by a
// killed benchmark would keep a core busy for good.
static tavo::os::ChildOptions helper_options(const ScenarioDir &dir, const std::string &out_path,
                                             const std::string &err_path, int cpu) {
    tavo::os::ChildOptions opt;
    opt.cwd = dir.path();
    opt.out_path = out_path;
    opt.err_path = err_path;
    opt.cpu = cpu;
    opt.end_with_parent = true;
    return opt;
}

// Members are initialised in the order of their declaration, so both paths must be declared before
// child_, whose options read them.
Helper::Helper(const ScenarioDir &dir, const std::string &name, const std::string &exe,
               const std::vector<std::string> &args, int cpu)
    : name_(name),
      out_path_(dir.file(name + ".out")),
      err_path_(dir.file(name + ".err")),
      child_(exe, args, helper_options(dir, out_path_, err_path_, cpu)) {}

std::string Helper::out() const { return read_text(out_path_); }
std::string Helper::err() const { return read_text(err_path_); }

static std::string last_lines(const std::string &text, size_t n) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::string r;
    // With 30 lines and n = 20 this starts at index 10; with fewer than n it starts at 0.
    for (size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i)
        r += "    | " + lines[i] + "\n";
    return r;
}

// Reads the output files anew on each call, so it can also report on a helper that is still
// running.
std::string Helper::describe(size_t max_lines) {
    std::ostringstream s;
    s << "  " << name_ << ": ";
    if (!started())
        s << "did not start";
    else if (finished())
        s << "exit " << exit_code();
    else
        s << "still running";
    s << "\n" << last_lines(out(), max_lines) << last_lines(err(), max_lines);
    return s.str();
}

std::string read_text(const std::string &path) { return tavo::os::read_file(path); }

bool write_text(const std::string &path, const std::string &text) {
    return tavo::os::write_file(path, text);
}

nlohmann::json read_json(const std::string &path) {
    std::string text = read_text(path);
    if (text.empty()) return nullptr;
    // The false turns off exceptions, so a half-written or broken file comes back as null, like an
    // empty one.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    return j.is_discarded() ? nlohmann::json(nullptr) : j;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string sibling_exe(const std::string &base) {
    std::string dir = tavo::os::executable_dir();
    // Without a known directory the path becomes relative to the current one.
    return (dir.empty() ? "." : dir) + "/" + tavo::os::executable_file_name(base);
}

bool file_exists(const std::string &path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace tavo::bench

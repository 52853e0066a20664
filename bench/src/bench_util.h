// Orchestrator helpers: summary statistics, scenario directories laid out as
// simulation directories, and helper processes started in them.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tavo_os/os.h"
#include "tavo_os/process.h"

namespace tavo::bench {

struct Summary {
    size_t count = 0;
    double min = 0, median = 0, p99 = 0, max = 0, mean = 0;
};
// Nearest-rank percentiles of the values (sorted copy).
Summary summarize(std::vector<double> values);
nlohmann::json to_json(const Summary &s);

// A fresh directory for one scenario: tavoland_bin/config_api/
// cpp_core_config.json naming its seg/ directory as the segment directory.
// Removed on destruction unless kept.
class ScenarioDir {
public:
    ScenarioDir(const std::string &tag, bool keep);
    ~ScenarioDir();
    ScenarioDir(const ScenarioDir &) = delete;
    ScenarioDir &operator=(const ScenarioDir &) = delete;
    bool ok() const { return ok_; }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // Keep the directory after all (a scenario that failed).
    void keep() { keep_ = true; }

private:
    std::string path_;
    bool keep_ = false;
    bool ok_ = false;
};

// One helper process of a scenario, its output in <dir>/<name>.out/.err.
class Helper {
public:
    Helper(const ScenarioDir &dir, const std::string &name, const std::string &exe,
           const std::vector<std::string> &args, int cpu = -1);
    bool started() const { return child_.started(); }
    bool finished() { return child_.finished(); }
    bool wait(int timeout_ms) { return child_.wait(timeout_ms); }
    void kill() { child_.kill(); }
    int exit_code() const { return child_.exit_code(); }
    const std::string &name() const { return name_; }
    std::string out() const;
    std::string err() const;
    // "<name>: exit n" and the last lines of its output, for failure reports.
    std::string describe(size_t max_lines = 8);

private:
    std::string name_, out_path_, err_path_;
    tavo::os::Child child_;
};

std::string read_text(const std::string &path);
bool write_text(const std::string &path, const std::string &text);
// Reads a JSON file that a helper wrote; null when missing or malformed.
nlohmann::json read_json(const std::string &path);
// Polls cond every millisecond until it holds or timeout_ms passes.
template <typename F>
bool wait_for(F cond, int timeout_ms);
void sleep_ms(int ms);

// Path of a program of the build, beside the running one.
std::string sibling_exe(const std::string &base);
bool file_exists(const std::string &path);

template <typename F>
bool wait_for(F cond, int timeout_ms) {
    for (int waited = 0;; ++waited) {
        if (cond()) return true;
        if (waited >= timeout_ms) return false;
        sleep_ms(1);
    }
}

}  // namespace tavo::bench

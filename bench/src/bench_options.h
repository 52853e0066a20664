// The benchmark's settings and the small command-line reader that the
// orchestrator and its helper roles share.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavo::bench {

struct Options {
    bool smoke = false;
    bool keep = false;  // keep scenario directories
    // Bind the spinning helpers to fixed processors: the first of a pair (the
    // master, handoff side 0) to cpu 0, the others to 1, 2, ... Placement
    // then stays the same from run to run, which makes two runs (before and
    // after a change) comparable; unbound, the scheduler's placement is part
    // of the figures.
    bool pin = false;
    int cpu(int slot) const { return pin ? slot : -1; }
    int runs = 5;                // repetitions of each multi-process scenario
    int64_t steps = 50000;       // measured world steps of a lock-step run
    int64_t warmup = 500;        // world steps before the measured ones
    int64_t handoffs = 400000;   // per process pair // per repetition of the cache-line handoff
    int64_t ofd_pairs = 200000;  // lock + unlock pairs per repetition
    int64_t lock_pairs = 20000;  // uncontended master lock + unlock pairs
    int64_t contended_ms = 1000;
    int timeout_s = 120;  // per scenario run
    // A run whose handoffs before and after differ by more than this share
    // of the smaller one is measured again.
    double tolerance = 0.25;
    std::vector<int> items = {3, 5, 1, 2, 4, 6};
    // Item 6: what the asset computes in each step (ms), and how long each
    // run's measured window lasts.
    std::vector<int> compute_ms = {1, 3, 10};
    int64_t compute_window_ms = 3000;
    std::string json_path = "bench-results.json";
    std::string compare_path;  // earlier results to set beside these

    bool wants(int item) const;
};

// "--key value" pairs and "--flag" switches of a command line.
class Args {
public:
    Args(int argc, char **argv, int first);
    bool has(const std::string &key) const { return values_.count(key) != 0; }
    std::string str(const std::string &key, const std::string &def = "") const;
    int64_t num(const std::string &key, int64_t def) const;
    const std::vector<std::string> &unknown() const { return unknown_; }

private:
    std::map<std::string, std::string> values_;
    std::vector<std::string> unknown_;
};

}  // namespace tavo::bench

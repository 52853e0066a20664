#include "bench_bracket.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bench_util.h"

namespace tavo::bench {

namespace {

constexpr int kMaxRetakes = 4;
constexpr int kWindows = 3;

// Per pair the median of a few windows, so that one slow window (a
// preemption) does not decide the reference; of the pairs the slowest.
bool quick_handoff(const Options &opt, int from, const std::vector<int> &to, double &ns,
                   std::string &error) {
    ns = 0;
    for (int cpu : to) {
        std::vector<double> per;
        error = measure_handoff(opt, from, cpu, opt.smoke ? 2000 : 20000, kWindows, per);
        if (!error.empty() || per.empty()) return false;
        ns = std::max(ns, summarize(per).median);
    }
    return ns > 0;
}

}  // namespace

nlohmann::json bracketed(const Options &opt, int from, const std::vector<int> &to,
                         const std::function<nlohmann::json()> &measure) {
    std::string error;
    double before = 0, after = 0;
    if (!quick_handoff(opt, from, to, before, error))
        return {{"error", "handoff before the run: " + error}};
    // A smoke run only shows that everything runs: it takes nothing again.
    const int max_retakes = opt.smoke ? 0 : kMaxRetakes;
    for (int retakes = 0;; ++retakes) {
        nlohmann::json r = measure();
        if (r.contains("error")) return r;
        if (!quick_handoff(opt, from, to, after, error))
            return {{"error", "handoff after the run: " + error}};
        const bool steady = std::fabs(after - before) <= opt.tolerance * std::min(before, after);
        if (steady || retakes == max_retakes) {
            r["handoff_before_ns"] = before;
            r["handoff_after_ns"] = after;
            r["handoff_ns"] = (before + after) / 2;
            r["retakes"] = retakes;
            if (!steady) r["unsteady"] = true;
            return r;
        }
        std::fprintf(stderr, "    handoff %.1f ns before, %.1f ns after: measured again\n", before,
                     after);
        // The state the machine is in now is the reference of the next try.
        before = after;
    }
}

nlohmann::json spread_of(const std::vector<nlohmann::json> &runs, const char *key) {
    std::vector<double> v;
    for (const auto &r : runs)
        if (r.contains(key)) v.push_back(r[key].get<double>());
    return to_json(summarize(v));
}

}  // namespace tavo::bench

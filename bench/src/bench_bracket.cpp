#include "bench_bracket.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bench_util.h"

namespace tavo::bench {

namespace {

constexpr int kMaxRetakes = 4;
constexpr int kWindows = 3;

// The median of a few windows: one slow window (a preemption) does not
// decide the reference.
bool quick_handoff(const Options &opt, int cpu_a, int cpu_b, double &ns, std::string &error) {
    std::vector<double> per;
    error = measure_handoff(opt, cpu_a, cpu_b, opt.smoke ? 2000 : 20000, kWindows, per);
    if (!error.empty() || per.empty()) return false;
    ns = summarize(per).median;
    return ns > 0;
}

}  // namespace

nlohmann::json bracketed(const Options &opt, int cpu_a, int cpu_b,
                         const std::function<nlohmann::json()> &measure) {
    std::string error;
    double before = 0, after = 0;
    if (!quick_handoff(opt, cpu_a, cpu_b, before, error))
        return {{"error", "handoff before the run: " + error}};
    for (int retakes = 0;; ++retakes) {
        nlohmann::json r = measure();
        if (r.contains("error")) return r;
        if (!quick_handoff(opt, cpu_a, cpu_b, after, error))
            return {{"error", "handoff after the run: " + error}};
        const bool steady = std::fabs(after - before) <= opt.tolerance * std::min(before, after);
        if (steady || retakes == kMaxRetakes) {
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

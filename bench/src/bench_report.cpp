/*
 * Turns benchmark results held as JSON into fixed-width text, either one table for a single run or
 * a before/after comparison. Both entry points look up optional parts with find, which yields null
 * for an absent part, so a partial document still prints the rows it has. Small formatters turn
 * numbers into cells; times are brought to nanoseconds before fmt_ns picks a unit. The table is
 * collected in a Table and rendered at the end, while the comparison first gathers pointers into
 * the two documents and then prints them line by line. Nothing here changes the documents.
 */
#include "bench_report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
#include <vector>

namespace tavo::bench {

namespace {

using json = nlohmann::json;

std::string fmt_ns(double ns) {
    char b[64];
    if (ns < 1000)
        std::snprintf(b, sizeof b, "%.1f ns", ns);
    else if (ns < 1e6)
        std::snprintf(b, sizeof b, "%.2f us", ns / 1e3);
    else if (ns < 1e9)
        std::snprintf(b, sizeof b, "%.2f ms", ns / 1e6);
    else
        std::snprintf(b, sizeof b, "%.2f s", ns / 1e9);
    return b;
}

// Larger values get fewer decimals: 12.5 prints with three, 250 with one and 100000 with none,
// each followed by the unit.
std::string fmt_num(double v, const char *unit) {
    char b[64];
    if (v >= 1e5)
        std::snprintf(b, sizeof b, "%.0f %s", v, unit);
    else if (v >= 100)
        std::snprintf(b, sizeof b, "%.1f %s", v, unit);
    else
        std::snprintf(b, sizeof b, "%.3f %s", v, unit);
    return b;
}

// Follows the keys down from j and stops with null at the first level that is no object or lacks
// the key. The result points into j, so it is usable only while that document lives unchanged. A
// key that is present with a JSON null value still gives a non-null pointer.
const json *find(const json &j, std::initializer_list<const char *> path) {
    const json *p = &j;
    for (const char *k : path) {
        if (!p->is_object() || !p->contains(k)) return nullptr;
        p = &(*p)[k];
    }
    return p;
}

// 0 stands for "no handoff measured"; ratio_of in format_table turns it into an empty cell instead
// of dividing by it.
double handoff_ns(const json &r) {
    const json *h = find(r, {"machine_limit", "handoff", "ns_per_handoff", "median"});
    return h ? h->get<double>() : 0.0;
}

// Collects rows as six ready-made strings and lays them out only in str(), so rows appear in the
// order they were added.
class Table {
public:
    void row(const std::string &item, const std::string &figure, const std::string &median,
             const std::string &spread = "", const std::string &ratio = "",
             const std::string &retaken = "") {
        rows_.push_back({item, figure, median, spread, ratio, retaken});
    }
    // The text sits in the median column and may run past its 12 characters, because the printf
    // widths are minimums; the empty cells after it keep the row at six.
    void note(const std::string &item, const std::string &figure, const std::string &text) {
        rows_.push_back({item, figure, text, "", "", ""});
    }
    std::string str() const {
        std::ostringstream s;
        char b[512];
        // The column widths here and in the row format below must stay equal, or the headings
        // drift from their figures. The five padded columns and their gaps take 138 characters,
        // and the rule of 148 leaves ten for the last one.
        std::snprintf(b, sizeof b, "%-3s %-50s %-12s %-38s %-30s %s\n", "#", "figure", "median",
                      "spread / tail", "x handoff", "retaken");
        s << b << std::string(148, '-') << "\n";
        for (const auto &r : rows_) {
            std::snprintf(b, sizeof b, "%-3s %-50s %-12s %-38s %-30s %s\n", r[0].c_str(),
                          r[1].c_str(), r[2].c_str(), r[3].c_str(), r[4].c_str(), r[5].c_str());
            s << b;
        }
        return s.str();
    }

private:
    std::vector<std::array<std::string, 6>> rows_;
};

// scale converts the stored unit to nanoseconds: for microsecond figures callers pass 1000, so a
// min of 2.5 and a max of 4 give "2.50 us .. 4.00 us".
std::string range_ns(const json &s, double scale = 1.0) {
    return fmt_ns(s["min"].get<double>() * scale) + " .. " + fmt_ns(s["max"].get<double>() * scale);
}

std::string ratio_str(double r) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", r);
    return b;
}

std::string mega_per_s(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f M/s", v / 1e6);
    return b;
}

// "median [min .. max]" of per-run ratios.
std::string spread_ratio(const json &s, int decimals = 1) {
    char b[96];
    // Each ".*" takes its precision from the argument before the value, so decimals has to be
    // repeated for all three numbers. Median 2.04, min 1.52 and max 2.31 with one decimal give
    // "2.0 [1.5 .. 2.3]".
    std::snprintf(b, sizeof b, "%.*f [%.*f .. %.*f]", decimals, s["median"].get<double>(), decimals,
                  s["min"].get<double>(), decimals, s["max"].get<double>());
    return b;
}

// The ratio of a world step to what the asset computes in it.
std::string compute_ratio(const json &s) { return spread_ratio(s, 4) + " x C"; }

std::string compute_label(const json &s) {
    char b[96];
    // %g drops needless zeros: 1000 us reads "1 ms" and 500 us reads "0.5 ms".
    std::snprintf(b, sizeof b, "lock-step with an asset computing %g ms per step",
                  s["compute_us"].get<double>() / 1000.0);
    return b;
}

// How many runs were measured again because the machine changed state
// during them, and how many stayed unsteady after the last try.
std::string retaken_str(const json &s) {
    // Without a retake count the cell stays empty, which is distinct from "0", measured and never
    // retaken.
    if (!s.contains("retakes")) return "";
    std::string text = std::to_string(s["retakes"].get<int64_t>());
    // The parts add up to a text such as "2 (5 runs), 1 unsteady": two retakes over five runs, one
    // of which did not settle.
    if (s.contains("runs") && s["runs"].is_array())
        text += " (" + std::to_string(s["runs"].size()) + " runs)";
    if (s.contains("unsteady_runs") && s["unsteady_runs"].get<int64_t>() > 0)
        text += ", " + std::to_string(s["unsteady_runs"].get<int64_t>()) + " unsteady";
    // For a figure that is no list of runs the mere presence of this key marks it; its value is
    // not looked at.
    if (s.contains("unsteady")) text += ", unsteady";
    return text;
}

// Only the first line of the error is shown, so that a message of several lines cannot break the
// table. Without a newline find gives npos and substr keeps the whole text. j must hold "error" as
// a string.
void error_row(Table &t, const std::string &item, const std::string &figure, const json &j) {
    std::string e = j["error"].get<std::string>();
    t.note(item, figure, "FAILED: " + e.substr(0, e.find('\n')));
}

}  // namespace

// Adds the rows in the order 3, 5, 1, 6, 2, 4: the machine's limits come first, since the hub
// figures are read against them. A failed measurement becomes an error row and the others still
// follow.
std::string format_table(const json &r) {
    Table t;
    // Items 3 and 5 measured without a bracket of their own (an older
    // results file) fall back to the handoff of item 3.
    const double h_all = handoff_ns(r);
    // Prefers the handoff measured around this very figure, so that the ratio compares two times
    // taken under the same machine state.
    auto ref = [&](const json &j) {
        return j.contains("handoff_ns") ? j["handoff_ns"].get<double>() : h_all;
    };
    auto ratio_of = [](double ns, double h) { return h > 0 ? ratio_str(ns / h) : std::string(); };

    if (const json *m = find(r, {"machine_limit"})) {
        // Once "machine_limit" exists, "handoff" and "file_lock" must exist too: operator[] on a
        // const json does not add an absent key, and looking one up that way is undefined.
        // Optional parts are therefore tested with contains first.
        const json &ho = (*m)["handoff"];
        if (ho.contains("error"))
            error_row(t, "3", "cache-line handoff between two processes", ho);
        else
            t.row("3", "cache-line handoff between two processes",
                  fmt_ns(ho["ns_per_handoff"]["median"].get<double>()),
                  range_ns(ho["ns_per_handoff"]), "1.0");
        // This part is optional; when it holds neither an error nor "ns", no row is added for it.
        if (m->contains("handoff_two_lines")) {
            const json &sp = (*m)["handoff_two_lines"];
            const std::string label = "  the same through two lines, one per side";
            if (sp.contains("error"))
                error_row(t, "3", label, sp);
            else if (sp.contains("ns"))
                t.row("3", label, fmt_ns(sp["ns"]["median"].get<double>()), range_ns(sp["ns"]),
                      spread_ratio(sp["ratio_to_handoff"]), retaken_str(sp));
        }
        const json &fl = (*m)["file_lock"];
        if (fl.contains("error"))
            error_row(t, "3", "OFD file lock + unlock, one process", fl);
        else
            t.row("3",
                  "file lock + unlock, one process (" +
                      std::string(fl["primitive"].get<std::string>().find("fcntl") == 0
                                      ? "F_OFD_SETLKW"
                                      : "LockFileEx") +
                      ")",
                  fmt_ns(fl["ns_per_lock_unlock"]["median"].get<double>()),
                  range_ns(fl["ns_per_lock_unlock"]),
                  ratio_of(fl["ns_per_lock_unlock"]["median"].get<double>(), ref(fl)),
                  retaken_str(fl));
    }

    if (const json *ml = find(r, {"master_lock"})) {
        if (ml->contains("error")) {
            error_row(t, "5", "master lock", *ml);
        } else {
            // Both latency rows of the lock divide by this one reference, which keeps the
            // uncontended and contended ratios comparable with each other.
            const double h = ref(*ml);
            const json &u = (*ml)["uncontended_ns_per_pair"];
            t.row("5", "master lock take + release, uncontended", fmt_ns(u["median"].get<double>()),
                  range_ns(u), ratio_of(u["median"].get<double>(), h), retaken_str(*ml));
            // Waiting for another process shows in the tail, so this row gives p99 and max where
            // the uncontended one gives min .. max.
            const json &c = (*ml)["contended_take_ns"];
            t.row(
                "5", "master lock take, 2nd process taking it in a loop",
                fmt_ns(c["median"].get<double>()),
                "p99 " + fmt_ns(c["p99"].get<double>()) + ", max " + fmt_ns(c["max"].get<double>()),
                ratio_of(c["median"].get<double>(), h));
            // The count of slow takes goes in the spread column of the rate row, since a few takes
            // that slept can pull the rate down while the median hardly moves.
            char b[160];
            std::snprintf(b, sizeof b, "%zu of %zu takes slept >= 10 ms",
                          (*ml)["contended_takes_that_slept"].get<size_t>(),
                          (*ml)["contended_pairs"].get<size_t>());
            t.row("5", "  pairs/s, both processes together",
                  fmt_num((*ml)["pairs_per_sec_both"].get<double>(), "/s"), b);
        }
    }

    // "skipped" wins over "error", and either one replaces the rows of items 1, 6, 2 and 4 with a
    // single line.
    const json *hub = find(r, {"hub"});
    if (hub && hub->contains("skipped")) {
        t.note("1", "lock-step, exchange, handshakes",
               "skipped: " + (*hub)["skipped"].get<std::string>());
    } else if (hub && hub->contains("error")) {
        error_row(t, "1", "lock-step rate", *hub);
    } else if (hub) {
        // Adds the two rows that the lock-step and exchange series have in common. The per-step
        // time is stored in microseconds and the single-step times in nanoseconds, so only the
        // former is scaled by 1000.
        auto series_rows = [&](const char *item, const std::string &label, const json &s) {
            const json &us = s["us_per_step"];
            t.row(item, label, fmt_ns(us["median"].get<double>() * 1000.0),
                  mega_per_s(s["steps_per_sec"]["median"].get<double>()) + "; " +
                      range_ns(us, 1000.0),
                  spread_ratio(s["ratio_to_handoff"]), retaken_str(s));
            // p50 and p99 are medians over the runs of each run's own percentile, but max is the
            // largest single step of all runs; taking its median would hide the worst one.
            t.row(item, "  single step p50 / p99 / max",
                  fmt_ns(s["step_ns_p50"]["median"].get<double>()),
                  "p99 " + fmt_ns(s["step_ns_p99"]["median"].get<double>()) + ", max " +
                      fmt_ns(s["step_ns_max"]["max"].get<double>()),
                  ratio_str(s["step_p50_ratio"]["median"].get<double>()) + " / " +
                      ratio_str(s["step_p99_ratio"]["median"].get<double>()));
        };
        if (const json *ls = find(*hub, {"lockstep"})) {
            for (const auto &s : *ls) {
                // The label is built before the check below, so a failed series can still be told
                // apart by its number of assets.
                int n = s["assets"].get<int>();
                std::string label = "lock-step, " + std::to_string(n) + " asset" +
                                    (n == 1 ? "" : "s") + ", per world step";
                if (!s.contains("steps_per_sec")) {
                    error_row(t, "1", label, s);
                    continue;
                }
                series_rows("1", label, s);
            }
        }
        if (const json *cs = find(*hub, {"compute"})) {
            for (const auto &s : *cs) {
                const std::string label = compute_label(s);
                // The ratio key marks a completed measurement. An entry without it must carry
                // "error", which error_row reads without a test.
                if (!s.contains("ratio_to_compute")) {
                    error_row(t, "6", label, s);
                    continue;
                }
                t.row("6", label, fmt_ns(s["us_per_step"]["median"].get<double>() * 1000.0),
                      range_ns(s["us_per_step"], 1000.0), compute_ratio(s["ratio_to_compute"]),
                      retaken_str(s));
            }
        }
        // The exchange is one object, not a list like the two groups above, so it is tested once
        // and not looped over.
        if (const json *x = find(*hub, {"exchange"})) {
            if (!x->contains("exchanges_per_sec")) {
                error_row(t, "2", "record exchange", *x);
            } else {
                series_rows("2", "record exchange, plant + controller, 48 B each way", *x);
                const json &lm = (*x)["latency_us_median"];
                const json &lp = (*x)["latency_us_p99"];
                // The latencies are in microseconds and scaled like the step times. The ratio
                // column shows one number for p50 but the whole spread for p99, the figure that
                // the comparison also reports.
                t.row("2", "  write -> other side's read, p50 / p99 / max",
                      fmt_ns(lm["median"].get<double>() * 1000.0),
                      "p99 " + fmt_ns(lp["median"].get<double>() * 1000.0) + ", max " +
                          fmt_ns((*x)["latency_us_max"]["max"].get<double>() * 1000.0),
                      ratio_str((*x)["latency_median_ratio"]["median"].get<double>()) + " / " +
                          spread_ratio((*x)["latency_p99_ratio"]));
            }
        }
        // Walks the lock-step series a second time with the phase as the outer loop, so the rows
        // for different numbers of assets stand together under each phase.
        if (const json *ls = find(*hub, {"lockstep"})) {
            // key names the time until the effect was seen and call the time the request itself
            // took to return; they are printed side by side in one row.
            struct Phase {
                const char *key, *call, *label;
            };
            const Phase phases[] = {
                {"start_to_first_step_all_us", "start_call_us",
                 "start -> first step of every asset"},
                {"stop_to_stopped_us", "stop_call_us", "stop -> TavoSim_Stopped"},
                {"reset_to_stopped_us", "reset_call_us", "reset -> TavoSim_Stopped"},
            };
            for (const Phase &p : phases) {
                for (const auto &s : *ls) {
                    // A series that lacks this phase is passed over without a row. When the phase
                    // is there, its call time must be there as well, since it is read below
                    // without a check.
                    if (!s.contains(p.key)) continue;
                    int n = s["assets"].get<int>();
                    const json &v = s[p.key];
                    t.row("4",
                          std::string(p.label) + ", " + std::to_string(n) + " asset" +
                              (n == 1 ? "" : "s"),
                          fmt_ns(v["median"].get<double>() * 1000.0),
                          range_ns(v, 1000.0) + "; call " +
                              fmt_ns(s[p.call]["median"].get<double>() * 1000.0));
                }
            }
        }
    }

    // The environment line is put in front of the finished table and is left out when the document
    // does not describe the machine.
    std::ostringstream s;
    if (const json *env = find(r, {"environment"})) {
        s << "tavo hub benchmark: " << (*env)["os"].get<std::string>() << ", "
          << (*env)["logical_cpus"].get<int>() << " logical cpus, "
          << (*env)["mode"].get<std::string>() << " mode, " << (*env)["runs"].get<int>()
          << " runs per figure, " << (*env)["steps"].get<int64_t>()
          << " measured world steps after " << (*env)["warmup"].get<int64_t>()
          << " (step 1000 us, max delay 1000 us)\n";
    }
    s << t.str();
    s << "x handoff: each run's time per world step (or per operation) divided by the mean of two\n"
         "handoffs measured just before and just after it on the same cores (of several pairs, "
         "the\n"
         "slowest master-asset pair); median [min .. max] over runs. retaken: runs measured again "
         "because those two handoffs differed by more\n"
         "than the tolerance. Single steps: every 64th step of asset 0, timed alone.\n"
         "Two lines, one per side: the lock-step's pattern (the master stores the world time, "
         "each\n"
         "asset its own, on lines of their own); a world step costs at least twice that figure.\n"
         "x C (item 6): the world step over what the one asset computes in each step, tight\n"
         "lock-step; 1.0 would be a hand-over that costs nothing.\n";
    return s.str();
}

namespace {

// A per-run ratio spread, or the single ratio of a results file that had
// no bracketed runs.
std::string ratio_cell(const json *v, int decimals) {
    // A dash marks a side that has no such figure, while ratio_median gives 0 for it; the change
    // column therefore stays empty.
    if (v == nullptr) return "-";
    if (v->is_number()) {
        char b[32];
        std::snprintf(b, sizeof b, "%.*f", decimals, v->get<double>());
        return b;
    }
    return spread_ratio(*v, decimals);
}

double ratio_median(const json *v) {
    if (v == nullptr) return 0;
    return v->is_number() ? v->get<double>() : (*v)["median"].get<double>();
}

// The series of hub/<group> whose `key` is `value`.
const json *series_where(const json &r, const char *group, const char *key, int64_t value) {
    // Returns the first match and passes over entries without the key. The pointer leads into r,
    // like those from find.
    const json *list = find(r, {"hub", group});
    if (list == nullptr || !list->is_array()) return nullptr;
    for (const auto &s : *list)
        if (s.contains(key) && s[key].get<int64_t>() == value) return &s;
    return nullptr;
}

const json *series(const json &r, int assets) {
    return series_where(r, "lockstep", "assets", assets);
}

const json *compute_series(const json &r, int64_t compute_us) {
    return series_where(r, "compute", "compute_us", compute_us);
}

}  // namespace

// Builds a list of labelled pointer pairs, then prints each pair with its change in percent. The
// pointers lead into before and after, which must stay unmodified until the text is complete.
std::string format_comparison(const json &before, const json &after) {
    struct Line {
        std::string label;
        const json *before, *after;
    };
    // Accepts a null series, so the lookups below can be nested without a check at each step.
    auto pick = [](const json *s, const char *key) {
        return s != nullptr && s->contains(key) ? &(*s)[key] : nullptr;
    };
    std::vector<Line> lines;
    // The computing asset's rows are ratios to C, not to the handoff.
    std::vector<int64_t> computes;
    // Takes the compute times of both documents without repeats, those of after first: 1000 and
    // 3000 there and 3000 and 10000 in before give 1000, 3000, 10000. A time measured on one side
    // only still gets its line.
    for (const json *r : {&after, &before}) {
        const json *cs = find(*r, {"hub", "compute"});
        if (cs == nullptr || !cs->is_array()) continue;
        for (const auto &s : *cs) {
            if (!s.contains("compute_us")) continue;
            int64_t c = s["compute_us"].get<int64_t>();
            if (std::find(computes.begin(), computes.end(), c) == computes.end())
                computes.push_back(c);
        }
    }
    // These asset counts are fixed; a series with another count does not reach the comparison.
    // Counts that neither document has are dropped when printing.
    for (int n : {1, 2, 4}) {
        std::string label = "lock-step, " + std::to_string(n) + " asset" + (n == 1 ? "" : "s");
        lines.push_back({label, pick(series(before, n), "ratio_to_handoff"),
                         pick(series(after, n), "ratio_to_handoff")});
        lines.push_back({"  single step p99", pick(series(before, n), "step_p99_ratio"),
                         pick(series(after, n), "step_p99_ratio")});
    }
    const json *xb = find(before, {"hub", "exchange"});
    const json *xa = find(after, {"hub", "exchange"});
    lines.push_back(
        {"record exchange", pick(xb, "ratio_to_handoff"), pick(xa, "ratio_to_handoff")});
    lines.push_back({"  single step p99", pick(xb, "step_p99_ratio"), pick(xa, "step_p99_ratio")});
    lines.push_back(
        {"  write -> read p99", pick(xb, "latency_p99_ratio"), pick(xa, "latency_p99_ratio")});
    // Lines from this index on are ratios to C. The loop above adds six lines and the exchange
    // three, so the index is 9; handoff ratios added later have to go in before this point to keep
    // their single decimal.
    const size_t first_compute = lines.size();
    for (int64_t c : computes) {
        char label[64];
        std::snprintf(label, sizeof label, "computing %g ms, x C", double(c) / 1000.0);
        lines.push_back({label, pick(compute_series(before, c), "ratio_to_compute"),
                         pick(compute_series(after, c), "ratio_to_compute")});
    }

    std::ostringstream s;
    char b[256];
    std::snprintf(b, sizeof b, "%-30s %-32s %-32s %s\n", "x handoff", "before", "after", "change");
    s << b << std::string(104, '-') << "\n";
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line &l = lines[i];
        // A line that one side lacks is kept, with a dash for that side.
        if (l.before == nullptr && l.after == nullptr) continue;
        // A step over C changes by fractions of a percent.
        const int decimals = i >= first_compute ? 4 : 1;
        std::string change;
        double mb = ratio_median(l.before), ma = ratio_median(l.after);
        // Both medians must be above zero, which excludes absent figures and a division by zero.
        // From 8.0 to 6.0 gives "-25%"; for a compute line, 1.0200 to 1.0100 gives "-0.98%".
        if (mb > 0 && ma > 0) {
            std::snprintf(b, sizeof b, "%+.*f%%", decimals >= 4 ? 2 : 0, (ma / mb - 1.0) * 100.0);
            // Copied out of b at once, because the next snprintf writes the whole line into the
            // same buffer.
            change = b;
        }
        // The strings that ratio_cell returns live until the end of this statement, so their
        // c_str() pointers hold for the call.
        std::snprintf(b, sizeof b, "%-30s %-32s %-32s %s\n", l.label.c_str(),
                      ratio_cell(l.before, decimals).c_str(), ratio_cell(l.after, decimals).c_str(),
                      change.c_str());
        s << b;
    }
    return s.str();
}

}  // namespace tavo::bench

#include "bench_report.h"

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

const json *find(const json &j, std::initializer_list<const char *> path) {
    const json *p = &j;
    for (const char *k : path) {
        if (!p->is_object() || !p->contains(k)) return nullptr;
        p = &(*p)[k];
    }
    return p;
}

double handoff_ns(const json &r) {
    const json *h = find(r, {"machine_limit", "handoff", "ns_per_handoff", "median"});
    return h ? h->get<double>() : 0.0;
}

class Table {
public:
    void row(const std::string &item, const std::string &figure, const std::string &median,
             const std::string &spread = "", const std::string &ratio = "") {
        rows_.push_back({item, figure, median, spread, ratio});
    }
    void note(const std::string &item, const std::string &figure, const std::string &text) {
        rows_.push_back({item, figure, text, "", ""});
    }
    std::string str() const {
        std::ostringstream s;
        char b[512];
        std::snprintf(b, sizeof b, "%-3s %-50s %-12s %-42s %s\n", "#", "figure", "median",
                      "spread / tail", "x handoff");
        s << b << std::string(118, '-') << "\n";
        for (const auto &r : rows_) {
            std::snprintf(b, sizeof b, "%-3s %-50s %-12s %-42s %s\n", r[0].c_str(), r[1].c_str(),
                          r[2].c_str(), r[3].c_str(), r[4].c_str());
            s << b;
        }
        return s.str();
    }

private:
    std::vector<std::array<std::string, 5>> rows_;
};

std::string range_ns(const json &s, double scale = 1.0) {
    return fmt_ns(s["min"].get<double>() * scale) + " .. " + fmt_ns(s["max"].get<double>() * scale);
}

std::string ratio_str(double r) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", r);
    return b;
}

void error_row(Table &t, const std::string &item, const std::string &figure, const json &j) {
    std::string e = j["error"].get<std::string>();
    t.note(item, figure, "FAILED: " + e.substr(0, e.find('\n')));
}

}  // namespace

void add_ratios(json &r) {
    double h = handoff_ns(r);
    if (h <= 0) return;
    auto add = [&](json &series, const char *us_key) {
        if (!series.contains(us_key)) return;
        series["ratio_to_handoff"] = series[us_key]["median"].get<double>() * 1000.0 / h;
    };
    if (json *hub = r.contains("hub") ? &r["hub"] : nullptr) {
        if (hub->contains("lockstep"))
            for (auto &s : (*hub)["lockstep"]) add(s, "us_per_step");
        if (hub->contains("exchange")) {
            json &x = (*hub)["exchange"];
            add(x, "us_per_step");
            if (x.contains("latency_us_median"))
                x["latency_median_ratio_to_handoff"] =
                    x["latency_us_median"]["median"].get<double>() * 1000.0 / h;
        }
    }
}

std::string format_table(const json &r) {
    Table t;
    const double h = handoff_ns(r);

    if (const json *m = find(r, {"machine_limit"})) {
        const json &ho = (*m)["handoff"];
        if (ho.contains("error"))
            error_row(t, "3", "cache-line handoff between two processes", ho);
        else
            t.row("3", "cache-line handoff between two processes",
                  fmt_ns(ho["ns_per_handoff"]["median"].get<double>()),
                  range_ns(ho["ns_per_handoff"]), "1.0");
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
                  h > 0 ? ratio_str(fl["ns_per_lock_unlock"]["median"].get<double>() / h) : "");
    }

    if (const json *ml = find(r, {"master_lock"})) {
        if (ml->contains("error")) {
            error_row(t, "5", "master lock", *ml);
        } else {
            const json &u = (*ml)["uncontended_ns_per_pair"];
            t.row("5", "master lock take + release, uncontended", fmt_ns(u["median"].get<double>()),
                  range_ns(u), h > 0 ? ratio_str(u["median"].get<double>() / h) : "");
            const json &c = (*ml)["contended_take_ns"];
            t.row(
                "5", "master lock take, 2nd process taking it in a loop",
                fmt_ns(c["median"].get<double>()),
                "p99 " + fmt_ns(c["p99"].get<double>()) + ", max " + fmt_ns(c["max"].get<double>()),
                h > 0 ? ratio_str(c["median"].get<double>() / h) : "");
            char b[160];
            std::snprintf(b, sizeof b, "%zu of %zu takes slept >= 10 ms",
                          (*ml)["contended_takes_that_slept"].get<size_t>(),
                          (*ml)["contended_pairs"].get<size_t>());
            t.row("5", "  pairs/s, both processes together",
                  fmt_num((*ml)["pairs_per_sec_both"].get<double>(), "/s"), b);
        }
    }

    const json *hub = find(r, {"hub"});
    if (hub && hub->contains("skipped")) {
        t.note("1", "lock-step, exchange, handshakes",
               "skipped: " + (*hub)["skipped"].get<std::string>());
    } else if (hub && hub->contains("error")) {
        error_row(t, "1", "lock-step rate", *hub);
    } else if (hub) {
        if (const json *ls = find(*hub, {"lockstep"})) {
            for (const auto &s : *ls) {
                int n = s["assets"].get<int>();
                std::string label = "lock-step, " + std::to_string(n) + " asset" +
                                    (n == 1 ? "" : "s") + " (world steps/s; us/step)";
                if (!s.contains("steps_per_sec")) {
                    error_row(t, "1", label, s);
                    continue;
                }
                const json &sp = s["steps_per_sec"];
                const json &us = s["us_per_step"];
                char b[96];
                std::snprintf(b, sizeof b, "%.2f us/step (%.0f .. %.0f /s)",
                              us["median"].get<double>(), sp["min"].get<double>(),
                              sp["max"].get<double>());
                t.row("1", label, fmt_num(sp["median"].get<double>(), "/s"), b,
                      s.contains("ratio_to_handoff")
                          ? ratio_str(s["ratio_to_handoff"].get<double>())
                          : "");
            }
        }
        if (const json *x = find(*hub, {"exchange"})) {
            if (!x->contains("exchanges_per_sec")) {
                error_row(t, "2", "record exchange", *x);
            } else {
                const json &e = (*x)["exchanges_per_sec"];
                const json &us = (*x)["us_per_step"];
                char b[96];
                std::snprintf(b, sizeof b, "%.2f us/step (%.0f .. %.0f /s)",
                              us["median"].get<double>(), e["min"].get<double>(),
                              e["max"].get<double>());
                t.row("2", "record exchange, plant + controller, 48 B each way",
                      fmt_num(e["median"].get<double>(), "/s"), b,
                      x->contains("ratio_to_handoff")
                          ? ratio_str((*x)["ratio_to_handoff"].get<double>())
                          : "");
                const json &lm = (*x)["latency_us_median"];
                const json &lp = (*x)["latency_us_p99"];
                t.row("2", "  write -> other side's read of that version",
                      fmt_ns(lm["median"].get<double>() * 1000.0),
                      "p99 " + fmt_ns(lp["median"].get<double>() * 1000.0),
                      x->contains("latency_median_ratio_to_handoff")
                          ? ratio_str((*x)["latency_median_ratio_to_handoff"].get<double>())
                          : "");
            }
        }
        if (const json *ls = find(*hub, {"lockstep"})) {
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
    s << "x handoff: time per world step (or per operation) divided by the median handoff time "
         "of item 3 in this run.\n";
    return s.str();
}

}  // namespace tavo::bench

// Items 1, 2, 4 and 6, as the orchestrator runs them. Every run gets a fresh
// scenario directory and fresh processes: a master (the conductor, no asset
// of its own), the asset processes, and a driver that holds the simulation
// event controller and issues start, stop and reset, as an outside command
// would. The helpers take their own time stamps into the mailbox; the
// orchestrator only sequences them and reads the stamps afterwards.
//
//   master ready -> assets registered and waiting ("WAIT START") -> driver go
//   -> start -> first step of every asset -> `warmup` steps -> `steps` steps
//   -> stop -> stopped -> reset -> stopped -> assets return -> master quits
#include <algorithm>
#include <cstdio>

#include "bench_bracket.h"
#include "bench_items.h"
#include "bench_shared.h"
#include "bench_util.h"

namespace tavo::bench {

namespace {

struct Scenario {
    std::string kind;  // "lockstep", "compute" or "exchange"
    int assets;
    int64_t steps, warmup;
    int64_t compute_us = 0;  // asset 0 busy this long in each step
};

double ns_to_us(int64_t ns) { return double(ns) / 1000.0; }

// One run; fills `run` with its figures or "error".
nlohmann::json run_once(const Options &opt, const Scenario &scn, int index) {
    ScenarioDir dir(scn.kind + std::to_string(scn.assets) +
                        (scn.compute_us > 0 ? "-" + std::to_string(scn.compute_us) + "us" : "") +
                        "-" + std::to_string(index),
                    opt.keep);
    MailboxFile mf;
    Mailbox *box = dir.ok() ? mf.create(dir.path()) : nullptr;
    if (!box) return {{"error", "cannot lay out the directory"}};
    const std::string exe = sibling_exe("tavo_bench_hub");
    const int limit = opt.timeout_s * 1000;
    std::vector<std::unique_ptr<Helper>> helpers;
    auto fail = [&](const std::string &what) {
        dir.keep();
        std::string text = what + " (directory " + dir.path() + ")\n";
        for (auto &h : helpers) text += h->describe();
        return nlohmann::json{{"error", text}};
    };

    auto &master = *helpers.emplace_back(std::make_unique<Helper>(
        dir, "master", exe,
        std::vector<std::string>{"--role", "master", "--delta", "1000", "--max-delay", "1000"},
        opt.cpu(0)));
    if (!wait_for([&] { return tavo::shared::load(&box->master_ready) != 0 || master.finished(); },
                  limit) ||
        tavo::shared::load(&box->master_ready) != 1)
        return fail("the master did not come up");

    std::vector<Helper *> assets;
    for (int i = 0; i < scn.assets; ++i) {
        std::vector<std::string> a = {"--role",   scn.kind == "exchange" ? "exchange" : "asset",
                                      "--index",  std::to_string(i),
                                      "--warmup", std::to_string(scn.warmup),
                                      "--steps",  std::to_string(scn.steps)};
        if (i == 0 && scn.compute_us > 0) {
            a.push_back("--compute-us");
            a.push_back(std::to_string(scn.compute_us));
        }
        if (scn.kind == "exchange") {
            a.push_back("--side");
            a.push_back(i == 0 ? "plant" : "controller");
        }
        assets.push_back(helpers
                             .emplace_back(std::make_unique<Helper>(
                                 dir, "asset-" + std::to_string(i), exe, a, opt.cpu(1 + i)))
                             .get());
    }
    // The start request is refused to an asset that has not yet entered its
    // wait for the start event, and "WAIT START" is printed as it enters.
    for (Helper *h : assets) {
        if (!wait_for(
                [&] { return h->out().find("WAIT START") != std::string::npos || h->finished(); },
                limit) ||
            h->finished())
            return fail(h->name() + " did not reach WAIT START");
    }
    const int64_t target = scn.warmup + scn.steps;
    auto &driver = *helpers.emplace_back(std::make_unique<Helper>(
        dir, "driver", exe,
        std::vector<std::string>{"--role", "driver", "--assets", std::to_string(scn.assets),
                                 "--target", std::to_string(target), "--timeout-ms",
                                 std::to_string(limit)}));
    if (!wait_for([&] { return tavo::shared::load(&box->driver.ready) != 0 || driver.finished(); },
                  limit) ||
        tavo::shared::load(&box->driver.ready) != 1)
        return fail("the driver found no master");
    tavo::shared::store_sc(&box->driver.go, 1);

    if (!driver.wait(limit + 10000) || driver.exit_code() != 0)
        return fail("the driver did not complete (error " +
                    std::to_string(tavo::shared::load(&box->driver.error)) + ")");
    for (Helper *h : assets)
        if (!h->wait(10000) || h->exit_code() != 0) return fail(h->name() + " did not end cleanly");
    tavo::shared::store_sc(&box->master_quit, 1);
    if (!master.wait(10000)) return fail("the master did not quit");

    // The measured window: from the moment the last asset finished step
    // `warmup` to the moment the last one finished step `warmup + steps`;
    // in lock-step every world step in between needed every asset.
    const DriverBlock &d = box->driver;
    int64_t begin = 0, end = 0, first_step = 0, first_step_min = INT64_MAX, reset_seen = 0,
            initialized = 0;
    for (int i = 0; i < scn.assets; ++i) {
        const AssetSlot &s = box->assets[i];
        begin = std::max(begin, tavo::shared::load(&s.mark_begin_ns));
        end = std::max(end, tavo::shared::load(&s.mark_end_ns));
        first_step = std::max(first_step, tavo::shared::load(&s.first_step_ns));
        first_step_min = std::min(first_step_min, tavo::shared::load(&s.first_step_ns));
        initialized = std::max(initialized, tavo::shared::load(&s.init_ns));
        reset_seen = std::max(reset_seen, tavo::shared::load(&s.reset_ns));
        if (tavo::shared::load(&s.start_result) - 1 != 4)
            return fail("asset " + std::to_string(i) + " tavo_asset_start gave " +
                        std::to_string(tavo::shared::load(&s.start_result) - 1));
    }
    if (begin <= 0 || end <= begin) return fail("the step marks are missing");
    const int64_t start_call = tavo::shared::load(&d.start_call_ns);
    const int64_t stop_call = tavo::shared::load(&d.stop_call_ns);
    const int64_t reset_call = tavo::shared::load(&d.reset_call_ns);
    double window_s = double(end - begin) / 1e9;
    nlohmann::json run = {
        {"steps", scn.steps},
        {"window_s", window_s},
        {"steps_per_sec", double(scn.steps) / window_s},
        {"us_per_step", ns_to_us(end - begin) / double(scn.steps)},
        {"start_to_all_initialized_us", ns_to_us(initialized - start_call)},
        {"start_to_first_step_first_asset_us", ns_to_us(first_step_min - start_call)},
        {"start_to_first_step_all_us", ns_to_us(first_step - start_call)},
        {"stop_to_stopped_us", ns_to_us(tavo::shared::load(&d.stopped_ns) - stop_call)},
        {"reset_to_all_on_reset_us", ns_to_us(reset_seen - reset_call)},
        {"reset_to_stopped_us", ns_to_us(tavo::shared::load(&d.reset_done_ns) - reset_call)},
        // How long the request itself took to return: it takes the master
        // lock, which the master's loop keeps busy.
        {"start_call_us", ns_to_us(tavo::shared::load(&d.start_return_ns) - start_call)},
        {"stop_call_us", ns_to_us(tavo::shared::load(&d.stop_return_ns) - stop_call)},
        {"reset_call_us", ns_to_us(tavo::shared::load(&d.reset_return_ns) - reset_call)},
    };
    nlohmann::json samples = read_json(dir.file("steps-0.json"));
    if (!samples.is_object()) return fail("no steps-0.json");
    const Summary step = summarize(samples["step_ns"].get<std::vector<double>>());
    run["step_ns_p50"] = step.median;
    run["step_ns_p99"] = step.p99;
    run["step_ns_max"] = step.max;
    run["step_samples"] = step.count;
    if (scn.kind == "exchange") {
        std::vector<double> lat;
        int64_t fresh = 0, errors = 0, exchange_steps = 0;
        for (const char *side : {"plant", "controller"}) {
            nlohmann::json r = read_json(dir.file(std::string("exchange-") + side + ".json"));
            if (!r.is_object()) return fail(std::string("no exchange-") + side + ".json");
            auto l = r["latency_ns"].get<std::vector<double>>();
            lat.insert(lat.end(), l.begin(), l.end());
            fresh += r["fresh_reads"].get<int64_t>();
            errors += r["transfer_errors"].get<int64_t>();
            exchange_steps += r["window_steps"].get<int64_t>();
        }
        Summary s = summarize(lat);
        run["latency_us_median"] = s.median / 1000.0;
        run["latency_us_p99"] = s.p99 / 1000.0;
        run["latency_us_max"] = s.max / 1000.0;
        run["latency_samples"] = s.count;
        // One exchange: each side wrote its record and read the other's.
        run["exchanges_per_sec"] = double(scn.steps) / window_s;
        run["fresh_read_share"] = exchange_steps ? double(fresh) / double(exchange_steps) : 0.0;
        run["transfer_errors"] = errors;
    }
    return run;
}

// The figures of one run in units of the handoff measured around it.
void add_run_ratios(nlohmann::json &run) {
    const double h = run["handoff_ns"].get<double>();
    run["ratio_to_handoff"] = run["us_per_step"].get<double>() * 1000.0 / h;
    run["step_p50_ratio"] = run["step_ns_p50"].get<double>() / h;
    run["step_p99_ratio"] = run["step_ns_p99"].get<double>() / h;
    if (run.contains("latency_us_p99")) {
        run["latency_median_ratio"] = run["latency_us_median"].get<double>() * 1000.0 / h;
        run["latency_p99_ratio"] = run["latency_us_p99"].get<double>() * 1000.0 / h;
    }
}

nlohmann::json run_series(const Options &opt, const Scenario &scn) {
    std::vector<nlohmann::json> runs;
    nlohmann::json errors = nlohmann::json::array();
    int64_t retakes = 0, unsteady = 0;
    for (int i = 0; i < opt.runs; ++i) {
        std::fprintf(stderr, "  %s with %d asset%s: run %d/%d\n", scn.kind.c_str(), scn.assets,
                     scn.assets == 1 ? "" : "s", i + 1, opt.runs);
        nlohmann::json r;
        if (scn.compute_us > 0) {
            // The asset's own work sets the pace: the step is measured
            // against it, and the handoff is too small a part to bracket.
            r = run_once(opt, scn, i);
        } else {
            // A world step needs a handoff from every asset to the master and
            // one back: the reference is the slowest master-asset pair.
            std::vector<int> asset_cpus;
            for (int a = 0; a < scn.assets; ++a) asset_cpus.push_back(opt.cpu(1 + a));
            r = bracketed(opt, opt.cpu(0), asset_cpus, [&] { return run_once(opt, scn, i); });
        }
        if (r.contains("error")) {
            std::fprintf(stderr, "%s\n", r["error"].get<std::string>().c_str());
            errors.push_back(r["error"]);
            break;  // the next run would most likely fail the same way
        }
        if (scn.compute_us > 0) {
            r["compute_us"] = scn.compute_us;
            r["ratio_to_compute"] = r["us_per_step"].get<double>() / double(scn.compute_us);
        } else {
            retakes += r["retakes"].get<int64_t>();
            if (r.contains("unsteady")) ++unsteady;
            add_run_ratios(r);
        }
        runs.push_back(r);
    }
    nlohmann::json out = {
        {"assets", scn.assets}, {"runs", runs}, {"retakes", retakes}, {"unsteady_runs", unsteady}};
    if (scn.compute_us > 0) out["compute_us"] = scn.compute_us;
    if (!errors.empty()) out["error"] = errors[0];
    if (runs.empty()) return out;
    for (const char *key : {"steps_per_sec",
                            "us_per_step",
                            "start_to_all_initialized_us",
                            "start_to_first_step_first_asset_us",
                            "start_to_first_step_all_us",
                            "stop_to_stopped_us",
                            "reset_to_all_on_reset_us",
                            "reset_to_stopped_us",
                            "start_call_us",
                            "stop_call_us",
                            "reset_call_us",
                            "exchanges_per_sec",
                            "latency_us_median",
                            "latency_us_p99",
                            "latency_us_max",
                            "fresh_read_share",
                            "handoff_ns",
                            "ratio_to_handoff",
                            "step_ns_p50",
                            "step_ns_p99",
                            "step_ns_max",
                            "step_p50_ratio",
                            "step_p99_ratio",
                            "latency_median_ratio",
                            "latency_p99_ratio",
                            "ratio_to_compute"})
        if (runs[0].contains(key)) out[key] = spread_of(runs, key);
    return out;
}

}  // namespace

nlohmann::json run_hub_scenarios(const Options &opt) {
    if (!file_exists(sibling_exe("tavo_bench_hub")))
        return {{"skipped",
                 "tavo_bench_hub is not built (this build has no asset runtime or "
                 "no conductor)"}};
    nlohmann::json out;
    if (opt.wants(1) || opt.wants(4)) {
        nlohmann::json series = nlohmann::json::array();
        for (int n : {1, 2, 4})
            series.push_back(run_series(opt, {"lockstep", n, opt.steps, opt.warmup}));
        out["lockstep"] = series;
    }
    if (opt.wants(2)) out["exchange"] = run_series(opt, {"exchange", 2, opt.steps, opt.warmup});
    if (opt.wants(6)) {
        // As many steps as fill the window, and never so few that the
        // start of the run weighs in.
        nlohmann::json series = nlohmann::json::array();
        for (int ms : opt.compute_ms) {
            const int64_t steps = std::max<int64_t>(opt.smoke ? 5 : 50, opt.compute_window_ms / ms);
            series.push_back(
                run_series(opt, {"compute", 1, steps, opt.smoke ? 2 : 20, int64_t(ms) * 1000}));
        }
        out["compute"] = series;
    }
    return out;
}

}  // namespace tavo::bench

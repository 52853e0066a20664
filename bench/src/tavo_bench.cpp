// tavo_bench: how fast the hub lets assets advance in lock-step and exchange
// records, side by side with the machine's own limit, measured in one run.
//
//   tavo_bench [--smoke] [--json PATH] [--runs N] [--steps N] [--warmup N]
//              [--items 3,5,1,2,4,6] [--keep] [--pin] [--timeout-s S]
//              [--tolerance F] [--compare EARLIER.json] [--compute-ms 1,3,10]
//
// It prints one table and writes the same figures as JSON (default
// bench-results.json in the working directory). Every scenario runs real
// processes in a fresh temporary simulation directory. Nothing here judges a
// time: the exit code says only whether every scenario ran to its end.
//
// The same program serves as some of its own helpers (--role NAME); the
// roles that need the asset runtime and the conductor live in tavo_bench_hub.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "bench_bracket.h"
#include "bench_items.h"
#include "bench_report.h"
#include "bench_util.h"

using namespace tavo::bench;

namespace {

void usage(std::FILE *to) {
    std::fprintf(to,
                 "usage: tavo_bench [--smoke] [--json PATH] [--runs N] [--steps N] [--warmup N]\n"
                 "                  [--items LIST] [--keep] [--pin] [--timeout-s S]\n"
                 "                  [--tolerance F] [--compare EARLIER.json] [--compute-ms LIST]\n"
                 "  --smoke      tiny counts, a few seconds; checks that everything runs\n"
                 "  --json PATH  where the figures go (default bench-results.json)\n"
                 "  --items LIST comma-separated items to run, of 1,2,3,4,5,6 (default all)\n"
                 "  --keep       keep the scenario directories\n"
                 "  --pin        bind the spinning helpers to cpus 0, 1, 2, ... (same placement\n"
                 "               in every run, for before/after comparisons)\n"
                 "  --tolerance F  measure a run again when the handoffs before and after it\n"
                 "               differ by more than this share (default 0.25)\n"
                 "  --compare PATH  also set the step ratios of an earlier results file beside\n"
                 "               these\n"
                 "  --compute-ms LIST  item 6: what the asset computes per step, in ms (default\n"
                 "               1,3,10)\n");
}

// A comma-separated list of whole numbers from lo to hi.
bool parse_list(const std::string &text, int lo, int hi, std::vector<int> &out) {
    out.clear();
    std::stringstream s(text);
    for (std::string part; std::getline(s, part, ',');) {
        char *end = nullptr;
        long v = std::strtol(part.c_str(), &end, 10);
        if (part.empty() || *end != 0 || v < lo || v > hi) return false;
        out.push_back(int(v));
    }
    return !out.empty();
}

int run_role(const std::string &role, const Args &args) {
    if (role == "handoff") return role_handoff(args);
    if (role == "lock-master") return role_lock_master(args);
    if (role == "lock-peer") return role_lock_peer(args);
    std::fprintf(stderr, "tavo_bench: unknown role %s\n", role.c_str());
    return 2;
}

bool has_error(const nlohmann::json &j) {
    if (j.is_object()) {
        if (j.contains("error")) return true;
        for (const auto &kv : j.items())
            if (has_error(kv.value())) return true;
    } else if (j.is_array()) {
        for (const auto &v : j)
            if (has_error(v)) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    Args args(argc, argv, 1);
    if (args.has("role")) return run_role(args.str("role"), args);
    const auto &unknown = args.unknown();
    if (args.has("help") || std::find(unknown.begin(), unknown.end(), "-h") != unknown.end()) {
        usage(stdout);
        return 0;
    }
    if (!unknown.empty()) {
        usage(stderr);
        return 2;
    }

    Options opt;
    if (args.has("smoke")) {
        opt.smoke = true;
        opt.runs = 1;
        opt.steps = 200;
        opt.warmup = 20;
        opt.handoffs = 20000;
        opt.ofd_pairs = 2000;
        opt.lock_pairs = 500;
        opt.contended_ms = 100;
        opt.compute_window_ms = 20;
        opt.timeout_s = 30;
    }
    opt.runs = int(args.num("runs", opt.runs));
    opt.steps = args.num("steps", opt.steps);
    opt.warmup = args.num("warmup", opt.warmup);
    opt.timeout_s = int(args.num("timeout-s", opt.timeout_s));
    opt.keep = args.has("keep");
    opt.pin = args.has("pin");
    opt.json_path = args.str("json", opt.json_path);
    opt.compare_path = args.str("compare");
    if (args.has("tolerance")) opt.tolerance = std::atof(args.str("tolerance").c_str());
    if (args.has("items") && !parse_list(args.str("items"), 1, 6, opt.items)) {
        std::fprintf(stderr, "tavo_bench: --items takes a comma-separated list of 1 to 6\n");
        return 2;
    }
    if (args.has("compute-ms") && !parse_list(args.str("compute-ms"), 1, 10000, opt.compute_ms)) {
        std::fprintf(stderr,
                     "tavo_bench: --compute-ms takes a comma-separated list of 1 to 10000\n");
        return 2;
    }
    if (opt.runs < 1 || opt.steps < 1 || opt.warmup < 1 || opt.json_path.empty()) {
        std::fprintf(stderr, "tavo_bench: --runs, --steps and --warmup must be at least 1\n");
        return 2;
    }
    if (!(opt.tolerance > 0)) {
        std::fprintf(stderr, "tavo_bench: --tolerance takes a share above 0, e.g. 0.25\n");
        return 2;
    }
    nlohmann::json earlier;
    if (!opt.compare_path.empty()) {
        earlier = read_json(opt.compare_path);
        if (!earlier.is_object()) {
            std::fprintf(stderr, "tavo_bench: cannot read %s\n", opt.compare_path.c_str());
            return 2;
        }
    }

    nlohmann::json results = {{"environment",
                               {{"os", tavo::os::system_name()},
                                {"logical_cpus", tavo::os::cpu_count()},
                                {"mode", opt.smoke ? "smoke" : "full"},
                                {"runs", opt.runs},
                                {"pinned", opt.pin},
                                {"tolerance", opt.tolerance},
                                {"steps", opt.steps},
                                {"warmup", opt.warmup},
                                {"world_step_usec", 1000},
                                {"max_delay_usec", 1000}}}};
    // The machine's limit first: every ratio in the table refers to it.
    if (opt.wants(3) || opt.wants(1) || opt.wants(2)) {
        std::fprintf(stderr, "item 3: the machine's limit\n");
        results["machine_limit"] = run_machine_limit(opt);
    }
    if (opt.wants(5)) {
        std::fprintf(stderr, "item 5: the master lock\n");
        results["master_lock"] =
            bracketed(opt, opt.cpu(0), {opt.cpu(1)}, [&] { return run_master_lock(opt); });
    }
    if (opt.wants(1) || opt.wants(2) || opt.wants(4) || opt.wants(6)) {
        std::fprintf(stderr,
                     "items 1, 2, 4, 6: lock-step, record exchange, handshakes, computing asset\n");
        results["hub"] = run_hub_scenarios(opt);
    }
    std::string table = format_table(results);
    std::fputs(table.c_str(), stdout);
    if (earlier.is_object()) {
        std::printf("\nset beside %s:\n", opt.compare_path.c_str());
        std::fputs(format_comparison(earlier, results).c_str(), stdout);
    }
    if (!write_text(opt.json_path, results.dump(2) + "\n")) {
        std::fprintf(stderr, "tavo_bench: cannot write %s\n", opt.json_path.c_str());
        return 1;
    }
    std::printf("figures written to %s\n", opt.json_path.c_str());
    bool failed = has_error(results);
    if (failed) std::fprintf(stderr, "tavo_bench: some scenarios did not complete\n");
    return failed ? 1 : 0;
}

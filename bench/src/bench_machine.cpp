// Item 3, the machine's limit. Two processes hand a counter back and forth
// through one cache line of a mapped file, each spinning on a plain load
// until the value is its own (even for side 0, odd for side 1) and then
// storing the next value: no lock, no system call, nothing but the line
// moving between two cores. One handoff is one such store seen by the other
// side, the least that a lock-step exchange between two processes can cost.
// The same with two lines, each stored by one side only and read by the
// other: the pattern of the lock-step, where the master stores the world time
// and an asset its own time on lines of their own that the record's layout
// fixes. A store then first takes the line back from the reader, so this
// handoff costs more than the one-line one, and a world step can cost no less
// than two of these.
// Beside it, one open-file-description lock plus unlock of a file, the
// primitive that every take and release of the master lock pays at least
// twice.
#include <algorithm>
#include <cstdio>

#include "bench_bracket.h"
#include "bench_items.h"
#include "bench_shared.h"
#include "bench_util.h"

namespace tavo::bench {

namespace {

constexpr int kMaxReps = 64;

// Spins until the counter seen reaches `expect` (or `total`).
inline uint64_t await_turn(const uint64_t *seen, uint64_t expect, uint64_t total) {
    for (;;) {
        uint64_t v = __atomic_load_n(seen, __ATOMIC_ACQUIRE);
        if (v >= expect || v >= total) return v;
    }
}

}  // namespace

int role_handoff(const Args &args) {
    const uint64_t side = uint64_t(args.num("side", 0)) & 1;
    const int64_t count = args.num("count", 1000000) & ~int64_t(1);
    const int64_t warmup = args.num("warmup", 10000) & ~int64_t(1);
    const int reps = int(std::min<int64_t>(args.num("reps", 1), kMaxReps));
    MailboxFile mf;
    Mailbox *box = mf.open_in_cwd();
    if (!box || count <= 0 || reps <= 0) return 2;
    // One line: both sides store the counter there. Two lines: each stores
    // it on its own and waits for it on the other's.
    const bool split = args.num("lines", 1) == 2;
    uint64_t *own = split ? &box->handoff_split[side].value : &box->handoff;
    const uint64_t *seen = split ? &box->handoff_split[side ^ 1].value : &box->handoff;
    const uint64_t total = uint64_t(warmup + count * reps);

    tavo::shared::store_sc(&box->handoff_ready[side], 1);
    while (tavo::shared::load(&box->handoff_ready[side ^ 1]) == 0) {
    }
    // Side 0 stamps the moments it sees the boundaries warmup + k * count.
    int64_t stamps[kMaxReps + 1] = {};
    int next = 0;
    // Side 0 moves the counter on from even values, side 1 from odd ones.
    for (uint64_t expect = side;;) {
        uint64_t v = await_turn(seen, expect, total);
        if (side == 0 && next <= reps && v == uint64_t(warmup + count * next))
            stamps[next++] = now_ns();
        if (v >= total) break;
        __atomic_store_n(own, v + 1, __ATOMIC_RELEASE);
        if (v + 1 >= total) break;
        expect = v + 2;
    }
    if (side == 0) {
        nlohmann::json per;
        for (int k = 0; k < reps; ++k)
            per.push_back(double(stamps[k + 1] - stamps[k]) / double(count));
        write_text("handoff.json", nlohmann::json{{"ns_per_handoff", per}}.dump());
    }
    return 0;
}

std::string measure_handoff(const Options &opt, int cpu_a, int cpu_b, int64_t per_window,
                            int windows, std::vector<double> &per, int lines) {
    ScenarioDir dir("handoff", opt.keep);
    MailboxFile mf;
    if (!dir.ok() || !mf.create(dir.path())) return "cannot lay out the directory";
    std::vector<std::string> common = {
        "--count", std::to_string(per_window), "--warmup", std::to_string(opt.smoke ? 1000 : 20000),
        "--reps",  std::to_string(windows),    "--lines",  std::to_string(lines)};
    auto args_for = [&](int side) {
        std::vector<std::string> a = {"--role", "handoff", "--side", std::to_string(side)};
        a.insert(a.end(), common.begin(), common.end());
        return a;
    };
    const std::string exe = sibling_exe("tavo_bench");
    Helper a(dir, "handoff-0", exe, args_for(0), cpu_a);
    Helper b(dir, "handoff-1", exe, args_for(1), cpu_b);
    int limit = opt.timeout_s * 1000;
    if (!a.wait(limit) || !b.wait(limit) || a.exit_code() != 0 || b.exit_code() != 0) {
        dir.keep();
        return "handoff helpers failed\n" + a.describe() + b.describe();
    }
    nlohmann::json r = read_json(dir.file("handoff.json"));
    if (!r.is_object()) return "no handoff.json";
    for (double v : r["ns_per_handoff"].get<std::vector<double>>()) per.push_back(v);
    return "";
}

// The two processes land wherever the scheduler puts them, as the hub's
// processes do, and on a machine whose cores share caches in groups the time
// depends on whether both sit in one group. So every repetition is a fresh
// pair of processes, each measuring a few windows, and the median is taken
// over all windows.
static nlohmann::json run_handoff(const Options &opt) {
    constexpr int kWindows = 4;
    const int64_t per_window = std::max<int64_t>(2, opt.handoffs / kWindows);
    std::vector<double> per;
    const int pairs = opt.smoke ? 1 : 2 * opt.runs + 1;
    for (int pair = 0; pair < pairs; ++pair) {
        std::string e = measure_handoff(opt, opt.cpu(0), opt.cpu(1), per_window, kWindows, per);
        if (!e.empty()) return {{"error", e}};
    }
    return {{"process_pairs", pairs},
            {"windows_per_pair", kWindows},
            {"handoffs_per_window", per_window},
            {"ns_per_handoff", to_json(summarize(per))},
            {"ns_per_handoff_windows", per}};
}

static nlohmann::json run_ofd_lock(const Options &opt) {
    ScenarioDir dir("ofdlock", opt.keep);
    if (!dir.ok()) return {{"error", "cannot lay out the directory"}};
    TavoOsFile f{};
    const std::string path = dir.file("lock.bin");
    if (!write_text(path, std::string(4096, '\0')) || win_open_rw(path.c_str(), &f) != 0)
        return {{"error", "cannot create " + path}};
    std::vector<double> per;
    for (int rep = 0; rep < opt.runs; ++rep) {
        int64_t t0 = now_ns();
        for (int64_t i = 0; i < opt.ofd_pairs; ++i) {
            win_flock_acquire(&f);
            win_flock_release(&f);
        }
        per.push_back(double(now_ns() - t0) / double(opt.ofd_pairs));
    }
    win_close(&f);
    return {{"pairs_per_rep", opt.ofd_pairs},
            {"primitive", std::string(tavo::os::system_name()) == "linux"
                              ? "fcntl F_OFD_SETLKW F_WRLCK/F_UNLCK"
                              : "LockFileEx/UnlockFileEx"},
            {"ns_per_lock_unlock", to_json(summarize(per))},
            {"ns_per_lock_unlock_reps", per}};
}

// The two-line handoff beside one-line ones taken just before and after it,
// so their ratio holds whatever state the machine is in.
static nlohmann::json run_split_handoff(const Options &opt) {
    constexpr int kWindows = 4;
    const int64_t per_window = std::max<int64_t>(2, opt.handoffs / kWindows);
    std::vector<double> per;
    std::string e =
        measure_handoff(opt, opt.cpu(0), opt.cpu(1), per_window, kWindows, per, /*lines=*/2);
    if (!e.empty()) return {{"error", e}};
    return {{"handoffs_per_window", per_window},
            {"ns_per_handoff", to_json(summarize(per))},
            {"ns_per_handoff_windows", per}};
}

nlohmann::json run_machine_limit(const Options &opt) {
    nlohmann::json split = {{"retakes", 0}, {"unsteady_runs", 0}};
    std::vector<nlohmann::json> runs;
    for (int rep = 0; rep < (opt.smoke ? 1 : opt.runs); ++rep) {
        nlohmann::json r =
            bracketed(opt, opt.cpu(0), {opt.cpu(1)}, [&] { return run_split_handoff(opt); });
        if (r.contains("error")) {
            split["error"] = r["error"];
            break;
        }
        r["ns"] = r["ns_per_handoff"]["median"];
        r["ratio_to_handoff"] = r["ns"].get<double>() / r["handoff_ns"].get<double>();
        split["retakes"] = split["retakes"].get<int64_t>() + r["retakes"].get<int64_t>();
        if (r.contains("unsteady"))
            split["unsteady_runs"] = split["unsteady_runs"].get<int64_t>() + 1;
        runs.push_back(r);
    }
    split["runs"] = runs;
    if (!runs.empty()) {
        split["ns"] = spread_of(runs, "ns");
        split["ratio_to_handoff"] = spread_of(runs, "ratio_to_handoff");
    }
    return {
        {"handoff", run_handoff(opt)},
        {"handoff_two_lines", split},
        {"file_lock", bracketed(opt, opt.cpu(0), {opt.cpu(1)}, [&] { return run_ofd_lock(opt); })}};
}

}  // namespace tavo::bench

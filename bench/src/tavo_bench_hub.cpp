// tavo_bench_hub: the benchmark's helpers that take part in a simulation.
// The orchestrator (tavo_bench) starts them in a scenario directory and
// reads what they stamp into the mailbox there.
//
//   --role master --delta US --max-delay US
//       the conductor, and no asset of its own, until the mailbox says quit
//   --role asset --index I --warmup W --steps S [--compute-us C]
//       an asset with an empty on_simulation_step, or one that computes
//       (spins) for C us in each
//   --role exchange --index I --side plant|controller --warmup W --steps S
//       an asset that writes its 48-byte record and reads the other side's
//       on every step
//   --role driver --assets N --target STEPS --timeout-ms MS
//       start, wait for every asset's first step and STEPS steps, stop,
//       reset, as an outside command would
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_options.h"
#include "bench_shared.h"
#include "bench_util.h"
#include "tavo/tavo_core.h"
#include "tavo/utils/tavo_clock.h"
#include "tavo_asset.h"
#include "tavo_conductor.h"

using namespace tavo::bench;
using tavo::shared::load;
using tavo::shared::store;
using tavo::shared::store_sc;

namespace {

int role_master(const Args &args, Mailbox *box) {
    int64_t delta = args.num("delta", 1000);
    int64_t max_delay = args.num("max-delay", 1000);
    if (tavo_conductor_start(delta, max_delay) != 1) {
        store_sc(&box->master_ready, -1);
        return 1;
    }
    store_sc(&box->master_ready, 1);
    while (load(&box->master_quit) == 0) sleep_ms(1);
    tavo_conductor_stop();
    store_sc(&box->master_done, 1);
    return 0;
}

// ---- assets ---------------------------------------------------------------

// The asset's own state; the callbacks take no context.
struct AssetState {
    AssetSlot *slot = nullptr;
    int64_t warmup = 0, steps = 0, count = 0;
    int64_t compute_ns = 0;
    bool exchange = false;
    int write_channel = 0, read_channel = 0;
    int64_t last_seen = 0;
    int64_t fresh = 0, errors = 0, window_steps = 0;
    std::vector<double> latency_ns;
    // Asset 0 times every kStepSampleEvery-th single step of the window: two
    // clock reads per sample, too few to move the mean.
    bool sample_steps = false;
    int64_t sample_begin_ns = 0;
    std::vector<double> step_ns;
} g_asset;

constexpr int64_t kStepSampleEvery = 64;

// The exchanged record: 48 bytes, as the samples' records.
struct ExchangeRecord {
    int64_t seq;         // the writer's step number, from 1
    int64_t write_usec;  // get_clock_usec() just before the write
    int64_t write_ns;    // the same moment at nanosecond resolution
    int64_t unused[3];
};
static_assert(sizeof(ExchangeRecord) == 48, "the exchange record is 48 bytes");

int on_initialize(void *) {
    store(&g_asset.slot->init_ns, now_ns());
    return 0;
}

void exchange_step(bool in_window) {
    ExchangeRecord out{};
    out.seq = g_asset.count + 1;
    out.write_ns = now_ns();
    out.write_usec = get_clock_usec();
    if (tavo_asset_pdu_write("Robot", g_asset.write_channel, &out, sizeof out) != 0)
        ++g_asset.errors;
    ExchangeRecord in{};
    if (tavo_asset_pdu_read("Robot", g_asset.read_channel, &in, sizeof in) != 0) {
        ++g_asset.errors;
        return;
    }
    int64_t read_ns = now_ns();
    if (in.seq != 0 && in.seq != g_asset.last_seen) {
        g_asset.last_seen = in.seq;
        if (in_window) {
            ++g_asset.fresh;
            g_asset.latency_ns.push_back(double(read_ns - in.write_ns));
        }
    }
}

int on_simulation_step(void *) {
    const int64_t n = g_asset.count;  // steps completed before this one
    if (n == 0) store(&g_asset.slot->first_step_ns, now_ns());
    const bool in_window = n >= g_asset.warmup && n < g_asset.warmup + g_asset.steps;
    // A model's work: the core stays busy, as it would with real arithmetic.
    if (g_asset.compute_ns > 0) {
        const int64_t until = now_ns() + g_asset.compute_ns;
        while (now_ns() < until) {
        }
    }
    if (in_window && g_asset.sample_steps) {
        // From the start of one step to the start of the next: one world step.
        const int64_t k = (n - g_asset.warmup) % kStepSampleEvery;
        if (k == 0) {
            g_asset.sample_begin_ns = now_ns();
        } else if (k == 1) {
            g_asset.step_ns.push_back(double(now_ns() - g_asset.sample_begin_ns));
        }
    }
    if (g_asset.exchange) {
        exchange_step(in_window);
        if (in_window) ++g_asset.window_steps;
    }
    g_asset.count = n + 1;
    if (g_asset.count == g_asset.warmup) store(&g_asset.slot->mark_begin_ns, now_ns());
    if (g_asset.count == g_asset.warmup + g_asset.steps)
        store(&g_asset.slot->mark_end_ns, now_ns());
    store(&g_asset.slot->steps, g_asset.count);
    return 0;
}

int on_reset(void *) {
    store(&g_asset.slot->reset_ns, now_ns());
    return 0;
}

const tavo_asset_callbacks kCallbacks = {on_initialize, on_simulation_step, nullptr, on_reset};

nlohmann::json writer_entry(const std::string &name, int channel, int size) {
    return {{"type", "BenchPdu"},    {"org_name", name}, {"name", name},
            {"channel_id", channel}, {"pdu_size", size}, {"write_cycle", 1},
            {"method_type", "SHM"}};
}

int role_asset(const Args &args, Mailbox *box, bool exchange) {
    const int index = int(args.num("index", 0));
    if (index < 0 || index >= kMaxAssets) return 2;
    g_asset.slot = &box->assets[index];
    g_asset.warmup = args.num("warmup", 100);
    g_asset.steps = args.num("steps", 1000);
    g_asset.compute_ns = args.num("compute-us", 0) * 1000;
    g_asset.exchange = exchange;
    if (exchange) g_asset.latency_ns.reserve(size_t(g_asset.steps));
    g_asset.sample_steps = index == 0;
    if (g_asset.sample_steps) g_asset.step_ns.reserve(size_t(g_asset.steps / kStepSampleEvery + 1));

    // One robot configuration per asset. The empty asset declares one small
    // channel of its own, so the master has a PDU segment to create; the
    // exchange pair shares the samples' layout: the plant writes channel 1
    // and reads channel 0 of "Robot", the controller model swaps the roles.
    nlohmann::json robot;
    std::string name;
    int model = TAVO_ASSET_MODEL_PLANT;
    if (exchange) {
        const bool plant = args.str("side", "plant") == "plant";
        name = plant ? "bench-plant" : "bench-controller";
        model = plant ? TAVO_ASSET_MODEL_PLANT : TAVO_ASSET_MODEL_CONTROLLER;
        g_asset.write_channel = plant ? 1 : 0;
        g_asset.read_channel = plant ? 0 : 1;
        robot = {{"name", "Robot"},
                 {"shm_pdu_writers", {writer_entry("Robot_pos", 1, 48)}},
                 {"shm_pdu_readers", {writer_entry("Robot_motor", 0, 48)}}};
    } else {
        name = "bench-asset-" + std::to_string(index);
        robot = {{"name", "Bench" + std::to_string(index)},
                 {"shm_pdu_writers", {writer_entry("Bench_state", 0, 8)}}};
    }
    const std::string config = name + ".json";
    if (!write_text(config, nlohmann::json{{"robots", {robot}}}.dump(2))) return 2;

    int r = tavo_asset_register(name.c_str(), config.c_str(), &kCallbacks, 1000, model);
    store(&g_asset.slot->register_result, r + 1);
    if (r != 0) return 1;
    store(&g_asset.slot->registered_ns, now_ns());
    std::fflush(stdout);
    r = tavo_asset_start();
    store(&g_asset.slot->done_ns, now_ns());
    store_sc(&g_asset.slot->start_result, r + 1);
    if (exchange) {
        nlohmann::json out = {{"latency_ns", g_asset.latency_ns},
                              {"fresh_reads", g_asset.fresh},
                              {"transfer_errors", g_asset.errors},
                              {"window_steps", g_asset.window_steps}};
        write_text(std::string("exchange-") + args.str("side", "plant") + ".json", out.dump());
    }
    if (g_asset.sample_steps)
        write_text("steps-0.json", nlohmann::json{{"step_ns", g_asset.step_ns}}.dump());
    return r == EINTR ? 0 : 1;
}

// ---- driver ---------------------------------------------------------------

bool wait_state(tavo::ITavoSimulationEventController &sim, TavoSimulationState want,
                int64_t deadline_ns) {
    // Spins with a yield: the moment the master completes the transition is
    // the figure, and the wait is short.
    while (sim.state() != want) {
        if (now_ns() > deadline_ns) return false;
        tavo_os_sleep_ms(0);
    }
    return true;
}

int role_driver(const Args &args, Mailbox *box) {
    const int assets = int(args.num("assets", 1));
    const int64_t target = args.num("target", 1000);
    const int64_t limit_ns = args.num("timeout-ms", 60000) * 1000000;
    DriverBlock &d = box->driver;
    auto sim = tavo::get_simevent_controller();
    if (!sim) {
        store(&d.error, int64_t(kDriverNoMaster));
        store_sc(&d.ready, -1);
        return 1;
    }
    store_sc(&d.ready, 1);
    while (load(&d.go) == 0) sleep_ms(1);

    auto fail = [&](DriverError e) {
        store_sc(&d.error, int64_t(e));
        return 1;
    };
    auto all = [&](auto pred) {
        for (int i = 0; i < assets; ++i)
            if (!pred(box->assets[i])) return false;
        return true;
    };

    store(&d.start_call_ns, now_ns());
    bool ok = sim->start();
    store(&d.start_return_ns, now_ns());
    store(&d.start_ok, ok ? 1 : -1);
    if (!ok) return fail(kDriverStartRefused);

    int64_t deadline = now_ns() + limit_ns;
    while (!all([](const AssetSlot &s) { return load(&s.first_step_ns) != 0; })) {
        if (now_ns() > deadline) return fail(kDriverFirstStepTimeout);
        sleep_ms(1);
    }
    store(&d.all_first_steps_ns, now_ns());
    while (!all([&](const AssetSlot &s) { return load(&s.steps) >= target; })) {
        if (now_ns() > deadline) return fail(kDriverTargetTimeout);
        sleep_ms(1);
    }
    store(&d.targets_reached_ns, now_ns());

    deadline = now_ns() + limit_ns;
    store(&d.stop_call_ns, now_ns());
    ok = sim->stop();
    store(&d.stop_return_ns, now_ns());
    store(&d.stop_ok, ok ? 1 : -1);
    if (!ok || !wait_state(*sim, TavoSim_Stopped, deadline)) return fail(kDriverStopTimeout);
    store(&d.stopped_ns, now_ns());

    store(&d.reset_call_ns, now_ns());
    ok = sim->reset();
    store(&d.reset_return_ns, now_ns());
    store(&d.reset_ok, ok ? 1 : -1);
    if (!ok || !wait_state(*sim, TavoSim_Stopped, deadline)) return fail(kDriverResetTimeout);
    store_sc(&d.reset_done_ns, now_ns());
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    Args args(argc, argv, 1);
    if (args.has("help") || (argc == 2 && std::string(argv[1]) == "-h")) {
        std::printf(
            "Usage: tavo_bench_hub --role master|asset|exchange|driver ...\n"
            "The helpers of tavo_bench that take part in a simulation; tavo_bench starts\n"
            "them in each scenario's directory. Run tavo_bench (or scripts/bench.sh).\n");
        return 0;
    }
    const std::string role = args.str("role");
    MailboxFile mf;
    Mailbox *box = mf.open_in_cwd();
    if (!box) return 2;
    if (role == "master") return role_master(args, box);
    if (role == "asset") return role_asset(args, box, false);
    if (role == "exchange") return role_asset(args, box, true);
    if (role == "driver") return role_driver(args, box);
    std::fprintf(stderr, "tavo_bench_hub: unknown role %s\n", role.c_str());
    return 2;
}

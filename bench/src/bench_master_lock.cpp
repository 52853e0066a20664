// Item 5, the master lock (counter 0 of the semaphore file). One process
// initialises a master as the hub does and takes and releases the lock in a
// loop, first alone, then while a second process that loaded the same master
// takes and releases it in a loop of its own. A take that finds the counter
// at 0 sleeps and polls again, so under contention a take costs either a few
// file operations or a whole poll interval: the figures show both the common
// case and the tail.
#include <cstdio>

#include "bench_items.h"
#include "bench_shared.h"
#include "bench_util.h"
#include "tavo/data/tavo_master_data.h"

namespace tavo::bench {

int role_lock_master(const Args &args) {
    const int64_t pairs = args.num("pairs", 10000);
    const int reps = int(args.num("reps", 1));
    const int64_t contended_ns = args.num("contended-ms", 1000) * 1000000;
    MailboxFile mf;
    Mailbox *box = mf.open_in_cwd();
    if (!box) return 2;
    tavo::data::TavoMasterData md;
    if (!md.init("mmap")) {
        tavo::shared::store_sc(&box->lock_master_ready, -1);
        return 1;
    }
    tavo::shared::store_sc(&box->lock_master_ready, 1);

    nlohmann::json per;
    for (int rep = 0; rep < reps; ++rep) {
        int64_t t0 = now_ns();
        for (int64_t i = 0; i < pairs; ++i) {
            md.lock();
            md.unlock();
        }
        per.push_back(double(now_ns() - t0) / double(pairs));
    }

    // Against a second process: it starts its loop, and once it is under way
    // every take here is timed on its own.
    int64_t wait_until = now_ns() + 30000000000LL;
    while (tavo::shared::load(&box->lock_peer_ready) == 0 && now_ns() < wait_until) sleep_ms(1);
    if (tavo::shared::load(&box->lock_peer_ready) != 1) {
        write_text("lock-master.json",
                   nlohmann::json{{"uncontended_ns_per_pair", per}, {"error", "no peer"}}.dump());
        return 1;
    }
    tavo::shared::store_sc(&box->lock_peer_go, 1);
    while (tavo::shared::load(&box->lock_peer_ops) < 10 && now_ns() < wait_until) {
    }
    std::vector<double> take_ns, pair_ns;
    int64_t peer_ops0 = tavo::shared::load(&box->lock_peer_ops);
    int64_t t_begin = now_ns();
    int64_t t_end = t_begin + contended_ns;
    for (int64_t t = t_begin; t < t_end;) {
        md.lock();
        int64_t t1 = now_ns();
        md.unlock();
        int64_t t2 = now_ns();
        take_ns.push_back(double(t1 - t));
        pair_ns.push_back(double(t2 - t));
        t = t2;
    }
    int64_t elapsed = now_ns() - t_begin;
    int64_t peer_ops = tavo::shared::load(&box->lock_peer_ops) - peer_ops0;
    tavo::shared::store_sc(&box->lock_peer_quit, 1);
    write_text("lock-master.json", nlohmann::json{{"uncontended_ns_per_pair", per},
                                                  {"contended_take_ns", take_ns},
                                                  {"contended_pair_ns", pair_ns},
                                                  {"contended_elapsed_ns", elapsed},
                                                  {"peer_pairs", peer_ops}}
                                       .dump());
    return 0;
}

int role_lock_peer(const Args &) {
    MailboxFile mf;
    Mailbox *box = mf.open_in_cwd();
    if (!box) return 2;
    tavo::data::TavoMasterData md;
    if (!md.load("mmap")) {
        tavo::shared::store_sc(&box->lock_peer_ready, -1);
        return 1;
    }
    tavo::shared::store_sc(&box->lock_peer_ready, 1);
    while (tavo::shared::load(&box->lock_peer_go) == 0) {
        if (tavo::shared::load(&box->lock_peer_quit)) return 0;
        sleep_ms(1);
    }
    int64_t ops = 0;
    while (tavo::shared::load(&box->lock_peer_quit) == 0) {
        md.lock();
        md.unlock();
        tavo::shared::store(&box->lock_peer_ops, ++ops);
    }
    return 0;
}

nlohmann::json run_master_lock(const Options &opt) {
    ScenarioDir dir("masterlock", opt.keep);
    MailboxFile mf;
    Mailbox *box = dir.ok() ? mf.create(dir.path()) : nullptr;
    if (!box) return {{"error", "cannot lay out the directory"}};
    const std::string exe = sibling_exe("tavo_bench");
    Helper master(dir, "lock-master", exe,
                  {"--role", "lock-master", "--pairs", std::to_string(opt.lock_pairs), "--reps",
                   std::to_string(opt.runs), "--contended-ms", std::to_string(opt.contended_ms)},
                  opt.cpu(0));
    const int limit = opt.timeout_s * 1000;
    if (!wait_for(
            [&] { return tavo::shared::load(&box->lock_master_ready) != 0 || master.finished(); },
            limit) ||
        tavo::shared::load(&box->lock_master_ready) != 1) {
        dir.keep();
        return {{"error", "master init failed\n" + master.describe()}};
    }
    Helper peer(dir, "lock-peer", exe, {"--role", "lock-peer"}, opt.cpu(1));
    bool ok = master.wait(limit) && master.exit_code() == 0;
    tavo::shared::store_sc(&box->lock_peer_quit, 1);
    ok = peer.wait(5000) && peer.exit_code() == 0 && ok;
    nlohmann::json r = read_json(dir.file("lock-master.json"));
    if (!ok || !r.is_object() || r.contains("error")) {
        dir.keep();
        return {{"error", "master lock helpers failed\n" + master.describe() + peer.describe()}};
    }
    auto take = r["contended_take_ns"].get<std::vector<double>>();
    auto pair = r["contended_pair_ns"].get<std::vector<double>>();
    auto unc = r["uncontended_ns_per_pair"].get<std::vector<double>>();
    double elapsed_s = r["contended_elapsed_ns"].get<double>() / 1e9;
    size_t slow = 0;
    for (double t : take)
        if (t >= 10e6) ++slow;  // a take that slept at least one poll interval
    return {
        {"uncontended_pairs_per_rep", opt.lock_pairs},
        {"uncontended_ns_per_pair", to_json(summarize(unc))},
        {"uncontended_ns_per_pair_reps", unc},
        {"contended_seconds", elapsed_s},
        {"contended_take_ns", to_json(summarize(take))},
        {"contended_pair_ns", to_json(summarize(pair))},
        {"contended_pairs", take.size()},
        {"contended_takes_that_slept", slow},
        {"peer_pairs", r["peer_pairs"]},
        {"pairs_per_sec_both", double(take.size() + r["peer_pairs"].get<double>()) / elapsed_s}};
}

}  // namespace tavo::bench

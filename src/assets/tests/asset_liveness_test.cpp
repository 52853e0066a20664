// Participants that die or pause, with real processes: an asset whose master
// is killed ends its run with an error, a master notices a killed asset at
// once, a crashed asset comes back under its name, and a paused asset costs
// the master no core. Each case ends with a fresh run in the same directory.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "hub_session.h"
#include "tavo/data/tavo_master_data_layout.h"

#include <thread>

namespace {

using namespace tavo_test;

// Bounds for what the design does in about a second.
constexpr int kNoticeMs = 10000;

std::string robots_file() {
    return R"({"robots":[{"name":"Robot","shm_pdu_writers":[{"type":"t","org_name":"o",)"
           R"("name":"motor","channel_id":0,"pdu_size":16,"write_cycle":1,)"
           R"("method_type":"SHM"}],"shm_pdu_readers":[]}]})";
}

class AssetLiveness : public HubSession {
protected:
    // The world time as the master segment file holds it.
    int64_t world_usec() {
        auto b = tavo::testkit::read_bytes(
            dir().seg_path("mmap-0xff.bin"),
            12 + int64_t(offsetof(tavo::data::TavoMasterDataLayout, timeset)) + 16, 8);
        int64_t v = 0;
        if (b.size() == 8) std::memcpy(&v, b.data(), 8);
        return v;
    }

    std::string robots() { return write_text("robots.json", robots_file()); }
    std::string empty() { return write_text("empty.json", "{}"); }

    Process &stepper(const std::string &name, const std::string &cfg, int runs = 1) {
        Process &a = asset({"step", name, cfg, "1000", "0", std::to_string(runs)});
        EXPECT_TRUE(a.wait_for_output("WAIT START", kWaitMs)) << a.out_so_far() << a.err_so_far();
        return a;
    }

    bool state_within(const std::string &name, int ms) {
        return wait_until([&] { return state() == name; }, ms);
    }

    // A new master and a stepping asset in this directory run start, stop
    // and reset as usual.
    void expect_fresh_run(const std::string &cfg) {
        Process &m = start_master(1000, 1000);
        Process &a = stepper("Fresh", cfg);
        run_once(a);
        EXPECT_TRUE(wait_state("stopped"));
        // One master per directory: the next case starts its own.
        m.kill();
    }

    // Start, stop and reset of one run of a stepping asset that waits for
    // the start; its run ends with 4.
    void run_once(Process &a) {
        ASSERT_TRUE(request("start"));
        ASSERT_TRUE(a.wait_for_output("INFO: start simulation", kWaitMs)) << a.out_so_far();
        stop_and_reset(a);
    }

    // Stop and reset of a running asset's run, which then ends with 4.
    void stop_and_reset(Process &a) {
        ASSERT_TRUE(request("stop"));
        ASSERT_TRUE(a.wait_for_output("WAIT RESET", kWaitMs)) << a.out_so_far();
        ASSERT_TRUE(wait_state("stopped"));
        ASSERT_TRUE(request("reset"));
        ProcessResult r = finish(a);
        EXPECT_NE(r.out.find("START RESULT 4"), std::string::npos) << r.out << r.err;
    }
};

struct MasterDeathCase {
    const char *phase;
    const char *marker;  // printed by the asset once it waits in that phase
};

// The master is killed while the asset waits for the start, for the running
// state (a silent second asset holds the start), steps, or waits for the
// reset: the asset's run ends with 5 and one line naming the master's pid.
TEST_F(AssetLiveness, AKilledMasterEndsTheAssetsWaitInEveryPhase) {
    const MasterDeathCase cases[] = {
        {"waiting for start", "WAIT START"},
        {"waiting for running", "WAIT RUNNING"},
        {"stepping", "INFO: start simulation"},
        {"waiting for reset", "WAIT RESET"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.phase);
        Process &m = start_master(1000, 1000);
        std::string master_pid = std::to_string(m.pid());
        Process *silent = nullptr;
        if (std::string(c.marker) == "WAIT RUNNING") {
            silent = &asset({"idle", "Silent", empty(), "1000"});
            ASSERT_TRUE(silent->wait_for_output("IDLE", kWaitMs)) << silent->err_so_far();
        }
        Process &a = stepper("Waiter", robots());
        if (std::string(c.marker) != "WAIT START") {
            ASSERT_TRUE(request("start"));
        }
        if (std::string(c.marker) == "WAIT RESET") {
            ASSERT_TRUE(a.wait_for_output("INFO: start simulation", kWaitMs)) << a.out_so_far();
            ASSERT_TRUE(request("stop"));
        }
        ASSERT_TRUE(a.wait_for_output(c.marker, kWaitMs)) << a.out_so_far() << a.err_so_far();

        m.kill();
        ProcessResult r = lf(a.wait(kNoticeMs));
        EXPECT_FALSE(r.timed_out) << r.out;
        EXPECT_NE(r.out.find("START RESULT 5"), std::string::npos) << r.out << r.err;
        EXPECT_NE(r.err.find("ERROR: tavo-master (pid " + master_pid + ") has ended\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out.find("ASSERTION"), std::string::npos) << r.out;
        if (silent != nullptr) silent->kill();
        expect_fresh_run(robots());
    }
}

// An asset killed while the simulation runs: the master goes to the error
// state at once, the other asset's run ends with its line and 5 (no
// assertion, no unknown event), and a reset makes the hub usable again. A
// newcomer with the dead asset's channels then registers and runs.
TEST_F(AssetLiveness, AKilledAssetWhileRunningIsNoticedAtOnce) {
    Process &m = start_master(1000, 1000);
    Process &survivor = stepper("Survivor", empty());
    Process &victim = stepper("Victim", robots());
    ASSERT_TRUE(request("start"));
    ASSERT_TRUE(victim.wait_for_output("INFO: start simulation", kWaitMs)) << victim.out_so_far();
    std::string victim_pid = std::to_string(victim.pid());
    victim.kill();

    EXPECT_TRUE(state_within("error", kNoticeMs)) << state();
    ProcessResult r = lf(survivor.wait(kNoticeMs));
    EXPECT_FALSE(r.timed_out);
    EXPECT_NE(r.out.find("START RESULT 5"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.err.find("ERROR: asset(Survivor) the simulation has ended in error\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("unkonwn event"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("ASSERTION"), std::string::npos) << r.out;
    EXPECT_TRUE(wait_until(
        [&] {
            return m.out_so_far().find("(pid " + victim_pid + ") has ended") != std::string::npos;
        },
        kWaitMs))
        << m.out_so_far();
    EXPECT_NE(m.out_so_far().find("ERROR: timeout asset_id=1stated=2"), std::string::npos);

    ASSERT_TRUE(request("reset"));
    ASSERT_TRUE(wait_state("stopped"));
    // The victim's successor declares the same channel, which the segment
    // already holds.
    Process &successor = stepper("Victim", robots());
    EXPECT_EQ(successor.err_so_far(), "");
    run_once(successor);
}

// A crashed asset restarted at once takes its slot back under its name,
// with one line naming the ended process, and declares its channels again;
// the run then goes as usual.
TEST_F(AssetLiveness, ACrashedAssetRestartedAtOnceRegistersAgain) {
    start_master(1000, 1000);
    Process &first = stepper("Plant", robots());
    std::string first_pid = std::to_string(first.pid());
    first.kill();
    Process &again = stepper("Plant", robots());
    std::string out = again.out_so_far();
    EXPECT_NE(out.find("INFO: asset(Plant) is registered."), std::string::npos)
        << out << again.err_so_far();
    EXPECT_NE(out.find("INFO: asset slot 0 of Plant (pid " + first_pid +
                       ") reclaimed: its process has ended"),
              std::string::npos)
        << out;
    run_once(again);
}

// Without a live master the registration says so, also over the files that
// a killed master left behind.
TEST_F(AssetLiveness, NoLiveMasterIsSaidAsSuch) {
    Process &m = start_master(1000, 1000);
    m.kill();
    ProcessResult r =
        run(exe_path("tavo_asset_probe"), {"step", "Late", robots(), "1000", "0", "1"});
    EXPECT_NE(r.out.find("REGISTER 5"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "ERROR: Not found tavo-master on this PC\n");
    expect_fresh_run(robots());
}

// While the only asset is paused the world clock stands still, and the
// master waits for it without a busy core; the run goes on after SIGCONT.
TEST_F(AssetLiveness, APausedAssetCostsTheMasterNoCore) {
    namespace tk = tavo::testkit;
    if (!tk::has_signals()) GTEST_SKIP() << "no signals to pause a process with";
    Process &m = start_master(1000, 1000);
    Process &a = stepper("Paused", robots());
    ASSERT_TRUE(request("start"));
    ASSERT_TRUE(a.wait_for_output("INFO: start simulation", kWaitMs)) << a.out_so_far();
    ASSERT_TRUE(tk::send_signal(a.pid(), tk::Signal::Pause));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double before = tk::process_cpu_ms(m.pid());
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    double used = tk::process_cpu_ms(m.pid()) - before;
    // 2 s of a busy core are 2000 ms; an idle master uses a few.
    EXPECT_LT(used, 600) << "master's CPU ms in 2 s";
    EXPECT_EQ(state(), "running");
    int64_t paused_at = world_usec();
    ASSERT_TRUE(tk::send_signal(a.pid(), tk::Signal::Resume));
    EXPECT_TRUE(wait_until([&] { return world_usec() > paused_at + 10000; }, kNoticeMs))
        << "the world clock moves again";
    stop_and_reset(a);
}

}  // namespace

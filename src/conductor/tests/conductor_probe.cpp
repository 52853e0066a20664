// The master side of the multi-process tests.
//   tavo_conductor_probe run <delta> <max_delay>   conductor start, then hold
//   tavo_conductor_probe cases <delta> <max_delay> start twice, stop, restart
//   tavo_conductor_probe stopnow                   start and stop at once
//   tavo_conductor_probe exit-early                start and return from main
//   tavo_conductor_probe race <rounds>   stop on one thread, start on another
//   tavo_conductor_probe ctl start|stop|reset|state
//   tavo_conductor_probe wait-state <state> <ms>   poll until the state holds
//   tavo_conductor_probe rewind <asset> <usec> [watch]  move the asset's
//       last contact back; with watch, wait whether the asset refreshes it
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "tavo/tavo_core.h"
#include "tavo/tavo_impl.h"
#include "tavo/utils/tavo_clock.h"
#include "tavo_conductor.h"

namespace {

void say(const std::string &s) {
    std::printf("%s\n", s.c_str());
    std::fflush(stdout);
}

int hold() {
    for (;;) tavo_usleep(100000);
}

int cases(int64_t delta, int64_t max_delay) {
    say("START " + std::to_string(tavo_conductor_start(delta, max_delay)));
    std::shared_ptr<tavo::ITavoMasterController> m = tavo::create_master();
    if (m) {
        say("CONTROLLER max_delay=" + std::to_string(m->get_max_delay_usec()) +
            " delta=" + std::to_string(m->get_delta_usec()));
    }
    if (tavo::master_data_ptr) {
        tavo::data::TavoTimeSet &t = tavo::master_data_ptr->ref_time_nolock();
        say("SEGMENT max_delay=" + std::to_string(static_cast<int64_t>(t.max_delay_usec)) +
            " delta=" + std::to_string(static_cast<int64_t>(t.delta_usec)));
    }
    m.reset();
    say("START " + std::to_string(tavo_conductor_start(delta, max_delay)));
    tavo_conductor_stop();
    say("STOPPED");
    say("START " + std::to_string(tavo_conductor_start(delta, max_delay)));
    // The new master thread must drive the simulation: a start without
    // assets completes on its next cycle.
    auto sim = tavo::get_simevent_controller();
    bool started = sim && sim->start();
    int64_t until = get_clock_usec() + 20000000;
    while (started && sim->state() != TavoSim_Running && get_clock_usec() < until) {
        tavo_usleep(10000);
    }
    say(std::string("RESTARTED ") + (sim && sim->state() == TavoSim_Running ? "RUNNING" : "STUCK"));
    tavo_conductor_stop();
    say("STOPPED");
    tavo_conductor_stop();
    say("STOPPED AGAIN");
    return 0;
}

// Each round one thread stops the running master while another keeps
// starting until it gets a master of its own, which lands its start while
// the stop still polls. The stop must return; the new master must run.
int race(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        if (tavo_conductor_start(1000, 1000) != 1) {
            say("NO FIRST START");
            return 1;
        }
        std::atomic<bool> stopped{false};
        std::atomic<bool> restarted{false};
        std::thread starter([&] {
            int64_t until = get_clock_usec() + 10000000;
            while (tavo_conductor_start(1000, 1000) != 1 && get_clock_usec() < until) {
            }
            restarted = true;
        });
        std::thread stopper([&] {
            tavo_conductor_stop();
            stopped = true;
        });
        int64_t until = get_clock_usec() + 20000000;
        while (!(stopped && restarted) && get_clock_usec() < until) tavo_usleep(1000);
        if (!stopped || !restarted) {
            say(std::string("HUNG round ") + std::to_string(i) + (stopped ? "" : " stop") +
                (restarted ? "" : " start"));
            std::fflush(stdout);
            std::_Exit(1);
        }
        stopper.join();
        starter.join();
        if (tavo_conductor_start(1000, 1000) != 0) {
            say("SECOND MASTER NOT RUNNING");
            return 1;
        }
        tavo_conductor_stop();
    }
    say("RACE DONE");
    return 0;
}

const char *state_name(int s) {
    static const char *names[] = {"stopped",  "starting",  "running",
                                  "stopping", "resetting", "error"};
    return s >= 0 && s <= 5 ? names[s] : "unknown";
}

int ctl(const std::string &cmd) {
    auto sim = tavo::get_simevent_controller();
    if (!sim) {
        say("NO MASTER");
        return 2;
    }
    if (cmd == "state") {
        say(state_name(sim->state()));
        return 0;
    }
    bool ok = cmd == "start" ? sim->start() : cmd == "stop" ? sim->stop() : sim->reset();
    say(ok ? "ACCEPTED" : "REFUSED");
    return ok ? 0 : 1;
}

int wait_state(const std::string &name, int ms) {
    auto sim = tavo::get_simevent_controller();
    if (!sim) return 2;
    int64_t until = get_clock_usec() + int64_t(ms) * 1000;
    for (;;) {
        std::string now = state_name(sim->state());
        if (now == name) {
            say(now);
            return 0;
        }
        if (get_clock_usec() >= until) {
            say("STILL " + now);
            return 1;
        }
        tavo_usleep(10000);
    }
}

int rewind(const std::string &asset, int64_t usec, bool watch) {
    auto sim = tavo::get_simevent_controller();
    auto md = tavo::master_data_ptr;
    if (!sim || !md) return 2;
    tavo::data::TavoAssetEntry *entry = md->find_asset(asset);
    tavo::data::TavoAssetEventEntry *ev = entry ? md->get_asset_event(entry->id) : nullptr;
    if (ev == nullptr) {
        say("NO ASSET");
        return 2;
    }
    int64_t stale = get_clock_usec() - usec;
    tavo::shared::store(&ev->update_time, stale);
    say("REWOUND");
    if (!watch) return 0;
    // A polling asset brings its contact time back to the present.
    int64_t until = get_clock_usec() + 5000000;
    while (get_clock_usec() < until) {
        if (tavo::shared::load(&ev->update_time) > stale + usec / 2) {
            say("REFRESHED");
            return 0;
        }
        tavo_usleep(10000);
    }
    say("STALE");
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "run" && argc == 4) {
        say("CONDUCTOR " +
            std::to_string(tavo_conductor_start(std::atoll(argv[2]), std::atoll(argv[3]))));
        return hold();
    }
    if (mode == "cases" && argc == 4) return cases(std::atoll(argv[2]), std::atoll(argv[3]));
    if (mode == "stopnow") {
        say("START " + std::to_string(tavo_conductor_start(1000, 1000)));
        tavo_conductor_stop();
        say("STOPPED");
        return 0;
    }
    if (mode == "exit-early") {
        say("START " + std::to_string(tavo_conductor_start(1000, 1000)));
        return 0;
    }
    if (mode == "race" && argc == 3) return race(std::atoi(argv[2]));
    if (mode == "ctl" && argc == 3) return ctl(argv[2]);
    if (mode == "wait-state" && argc == 4) return wait_state(argv[2], std::atoi(argv[3]));
    if (mode == "rewind" && (argc == 4 || argc == 5)) {
        return rewind(argv[2], std::atoll(argv[3]), argc == 5);
    }
    return 2;
}

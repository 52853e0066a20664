// The conductor: sets this process up as the master and runs the master
// controller's execute back to back on a detached thread until asked to
// stop.
#include "tavo_conductor.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "tavo/tavo_core.h"
#include "tavo/tavo_liveness.h"
#include "tavo/utils/tavo_clock.h"
#include "tavo/utils/tavo_idle.h"

namespace {

// Never destroyed: the detached master thread may still look at them while
// the process runs its exit handlers. Each run has a number: a stop names the
// run it was asked to end, so that a start on another thread, which begins
// the next run, neither keeps that stop waiting nor is ended by it.
struct ConductorState {
    std::mutex mutex;  // guards master and run
    std::shared_ptr<tavo::ITavoMasterController> master;
    uint64_t run = 0;                       // the latest run started
    std::atomic<uint64_t> stop_through{0};  // runs up to this one are to end
    std::atomic<uint64_t> ended{0};         // runs up to this one have let go
    std::mutex start_mutex;                 // one start at a time
};

ConductorState &conductor() {
    static ConductorState *state = new ConductorState;
    return *state;
}

std::shared_ptr<tavo::ITavoMasterController> get_master() {
    std::lock_guard<std::mutex> lock(conductor().mutex);
    return conductor().master;
}

uint64_t begin_run(std::shared_ptr<tavo::ITavoMasterController> master) {
    std::lock_guard<std::mutex> lock(conductor().mutex);
    conductor().master = std::move(master);
    return ++conductor().run;
}

void end_run(uint64_t run) {
    ConductorState &c = conductor();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.run == run) c.master = nullptr;
    c.ended.store(run);
}

void line(std::FILE *stream, const char *text, const char *more = "") {
    std::fprintf(stream, "%s%s\n", text, more);
    std::fflush(stream);
}

}  // namespace

// The body of the master thread. It holds its own copy of the controller, so
// that nothing the main thread does (an early exit among others) can destroy
// the controller under a running execute.
void conductor_thread(std::shared_ptr<tavo::ITavoMasterController> master, uint64_t run) {
    ConductorState &c = conductor();
    line(stdout, "INFO: tavo_conductor thread start");
    // Back to back while the world clock moves, and yielding while it stands
    // still for an asset that computes its step; only a clock that stands
    // still far longer than a step (stopped, or a paused or vanished asset)
    // is polled asleep.
    tavo::utils::IdleBackoff backoff;
    try {
        while (c.stop_through.load() < run) {
            if (master->execute()) {
                backoff.progress();
            } else {
                backoff.idle();
            }
        }
    } catch (const std::exception &e) {
        line(stderr, "ERROR: tavo_conductor.execute() Failed: ", e.what());
    } catch (...) {
        line(stderr, "ERROR: tavo_conductor.execute() Failed: ", "unknown exception");
    }
    master.reset();
    end_run(run);
}

extern "C" int tavo_conductor_start(int64_t delta_usec, int64_t max_delay_usec) {
    ConductorState &c = conductor();
    std::lock_guard<std::mutex> start_lock(c.start_mutex);
    if (get_master()) return 0;
    std::shared_ptr<tavo::ITavoMasterController> master;
    try {
        (void)tavo::init();
        master = tavo::create_master();
        if (!master) {
            line(stdout, "INFO: tavo::create_master() Failed");
            return 0;
        }
        master->set_time_config(max_delay_usec, delta_usec);
        // A master started again after a stop takes requests again.
        tavo::set_master_closing(false);
    } catch (...) {
        line(stdout, "INFO: tavo::create_master() Failed");
        return 0;
    }
    uint64_t run = begin_run(master);
    try {
        std::thread(conductor_thread, std::move(master), run).detach();
    } catch (const std::exception &) {
        end_run(run);
        line(stdout, "INFO: tavo::create_master() Failed");
        return 0;
    }
    return 1;
}

namespace {

constexpr int64_t kDrainPollUsec = 10000;
// Beyond the master's own 30-second limit for answers, after which a
// pending transition has ended in the error state.
constexpr int64_t kDrainLimitUsec = 35000000;

bool in_transition(TavoSimulationState s) {
    return s == TavoSim_Starting || s == TavoSim_Stopping || s == TavoSim_Resetting;
}

// A master that stops takes no more requests, and carries out the one it
// has taken: a record left in a transition would never be finished, and
// every asset of the run would wait on it. The master thread goes on
// meanwhile; the answers complete the transition, or the master's limit
// for them ends it in the error state.
void finish_pending_transition(uint64_t run) {
    ConductorState &c = conductor();
    tavo::set_master_closing(true);
    std::shared_ptr<tavo::ITavoSimulationEventController> sim = tavo::get_simevent_controller();
    if (!sim) return;
    int64_t start = get_clock_usec();
    while (c.ended.load() < run && in_transition(sim->state()) &&
           !is_timeout(start, kDrainLimitUsec)) {
        tavo_usleep(kDrainPollUsec);
    }
}

}  // namespace

extern "C" void tavo_conductor_stop(void) {
    ConductorState &c = conductor();
    uint64_t run;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (!c.master) return;
        run = c.run;
    }
    finish_pending_transition(run);
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.stop_through.load() < run) c.stop_through.store(run);
    }
    while (c.ended.load() < run) {
        tavo_usleep(10000);
    }
}

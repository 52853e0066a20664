// The conductor: sets this process up as the master and runs the master
// controller's execute back to back on a detached thread until asked to
// stop.
#include "tavo_conductor.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "tavo/tavo_core.h"
#include "tavo/utils/tavo_clock.h"
#include "tavo/utils/tavo_idle.h"

namespace {

// Never destroyed: the detached master thread may still look at them while
// the process runs its exit handlers.
struct ConductorState {
    std::mutex mutex;  // guards master
    std::shared_ptr<tavo::ITavoMasterController> master;
    std::atomic<bool> stop_requested{false};
    std::mutex start_mutex;  // one start at a time
};

ConductorState &conductor() {
    static ConductorState *state = new ConductorState;
    return *state;
}

std::shared_ptr<tavo::ITavoMasterController> get_master() {
    std::lock_guard<std::mutex> lock(conductor().mutex);
    return conductor().master;
}

void set_master(std::shared_ptr<tavo::ITavoMasterController> master) {
    std::lock_guard<std::mutex> lock(conductor().mutex);
    conductor().master = std::move(master);
}

void line(std::FILE *stream, const char *text, const char *more = "") {
    std::fprintf(stream, "%s%s\n", text, more);
    std::fflush(stream);
}

}  // namespace

// The body of the master thread. It holds its own copy of the controller, so
// that nothing the main thread does (an early exit among others) can destroy
// the controller under a running execute.
void conductor_thread(std::shared_ptr<tavo::ITavoMasterController> master) {
    ConductorState &c = conductor();
    line(stdout, "INFO: tavo_conductor thread start");
    // Back to back while the world clock moves; a clock that stands still
    // (stopped, or a paused or vanished asset) is polled without a busy core.
    tavo::utils::IdleBackoff backoff;
    try {
        while (!c.stop_requested.load()) {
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
    set_master(nullptr);
}

extern "C" int tavo_conductor_start(int64_t delta_usec, int64_t max_delay_usec) {
    ConductorState &c = conductor();
    std::lock_guard<std::mutex> start_lock(c.start_mutex);
    if (get_master()) return 0;
    // The master thread of an earlier, completed stop has let go already; a
    // new run starts without the old request.
    c.stop_requested.store(false);
    std::shared_ptr<tavo::ITavoMasterController> master;
    try {
        (void)tavo::init();
        master = tavo::create_master();
        if (!master) {
            line(stdout, "INFO: tavo::create_master() Failed");
            return 0;
        }
        master->set_time_config(max_delay_usec, delta_usec);
    } catch (...) {
        line(stdout, "INFO: tavo::create_master() Failed");
        return 0;
    }
    set_master(master);
    try {
        std::thread(conductor_thread, std::move(master)).detach();
    } catch (const std::exception &) {
        set_master(nullptr);
        line(stdout, "INFO: tavo::create_master() Failed");
        return 0;
    }
    return 1;
}

extern "C" void tavo_conductor_stop(void) {
    conductor().stop_requested.store(true);
    while (get_master()) {
        tavo_usleep(10000);
    }
}

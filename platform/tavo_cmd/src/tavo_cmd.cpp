// tavo-cmd: drives a running simulation from a shell.
//   tavo-cmd start|stop|reset   0 accepted, 1 refused, 2 usage or no master
//   tavo-cmd state              the state's name
//   tavo-cmd dump | log         the master record, the shared log
// It finds the master through the hub configuration of its working
// directory, as every process of a simulation does.
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "tavo/tavo_core.h"
#include "tavo/tavo_liveness.h"
#include "tavo/utils/tavo_exit_signals.h"

namespace {

constexpr int kAccepted = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;

const char *state_name(TavoSimulationState s) {
    switch (s) {
        case TavoSim_Stopped:
            return "TavoSim_Stopped";
        case TavoSim_Starting:
            return "TavoSim_Starting";
        case TavoSim_Running:
            return "TavoSim_Running";
        case TavoSim_Stopping:
            return "TavoSim_Stopping";
        case TavoSim_Resetting:
            return "TavoSim_Resetting";
        case TavoSim_Error:
            return "TavoSim_Error";
    }
    return "unknown";
}

int usage() {
    std::fprintf(stderr, "usage: tavo-cmd start|stop|reset|state|dump|log\n");
    return kUsage;
}

int run(const std::string &cmd) {
    std::shared_ptr<tavo::ITavoSimulationEventController> sim = tavo::get_simevent_controller();
    if (!sim) {
        std::fprintf(stderr, "tavo-cmd: no tavo-master found on this PC\n");
        return kUsage;
    }
    // A record whose master has ended takes no request: it would be accepted
    // with nobody to carry it out. What the record holds can still be read,
    // for a look at how the run ended, but the answer says there is no master.
    bool alive = tavo::master_alive();
    bool read_only = cmd == "state" || cmd == "dump" || cmd == "log";
    if (read_only) {
        if (cmd == "state") {
            std::printf("%s\n", state_name(sim->state()));
        } else if (cmd == "dump") {
            sim->print_master_data();
        } else {
            sim->print_memory_log();
        }
    }
    if (!alive) {
        std::fflush(stdout);
        std::fprintf(stderr, "tavo-cmd: no tavo-master found on this PC\n");
        return kUsage;
    }
    if (read_only) return kAccepted;
    bool ok = cmd == "start" ? sim->start() : cmd == "stop" ? sim->stop() : sim->reset();
    if (ok) {
        std::printf("tavo-cmd: %s accepted\n", cmd.c_str());
        return kAccepted;
    }
    std::printf("tavo-cmd: %s refused in state %s\n", cmd.c_str(), state_name(sim->state()));
    return kRefused;
}

}  // namespace

int main(int argc, char **argv) {
    tavo::utils::install_exit_signal_guard();
    if (argc != 2) return usage();
    std::string cmd = argv[1];
    if (cmd != "start" && cmd != "stop" && cmd != "reset" && cmd != "state" && cmd != "dump" &&
        cmd != "log") {
        return usage();
    }
    int rc;
    try {
        rc = run(cmd);
    } catch (const std::exception &e) {
        // A hub configuration that exists but is broken.
        std::fprintf(stderr, "tavo-cmd: JSON parsing error: %s\n", e.what());
        rc = kUsage;
    }
    std::fflush(stdout);
    return rc;
}

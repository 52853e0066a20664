// tavo-cmd: drives a running simulation from a shell. It finds the master
// through the hub configuration of its working directory, as every process
// of a simulation does. See help_text for the commands and exit codes.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "tavo/tavo_core.h"
#include "tavo/tavo_liveness.h"
#include "tavo/utils/tavo_exit_signals.h"
#include "tavo_os/os.h"

namespace {

constexpr int kAccepted = 0;
constexpr int kRefused = 1;
constexpr int kNoMaster = 2;

const char *const kUsage = "usage: tavo-cmd start|stop|reset|state|dump|log\n";

const char *const kHelp =
    "Usage: tavo-cmd start|stop|reset|state|dump|log\n"
    "\n"
    "Starts, stops and resets the simulation whose hub configuration\n"
    "(tavoland_bin/config_api/cpp_core_config.json) lies in the working directory,\n"
    "and shows its state, its master record and its shared log.\n"
    "\n"
    "  tavo-cmd start    ask the master to start the simulation (from stopped)\n"
    "  tavo-cmd stop     ask it to stop (from running)\n"
    "  tavo-cmd reset    ask it to reset (from stopped, or out of the error state)\n"
    "  tavo-cmd state    print the state (TavoSim_Stopped, ..._Running, ...)\n"
    "  tavo-cmd dump     print the master record, one field a line\n"
    "  tavo-cmd log      print the shared log\n"
    "  tavo-cmd --help   this text\n"
    "\n"
    "state, dump and log only look: they leave the shared log as it was.\n"
    "Exit codes: 0 done (a request accepted); 1 a request refused (the state does\n"
    "not allow it, or the master is ending); 2 usage, no hub configuration, no\n"
    "master, or a master that has ended (state, dump and log still print what the\n"
    "record holds, and say that its master has ended).\n";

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

// Errors go to standard error, after what standard output holds, so that
// the two keep their order on one terminal or pipe.
void error_line(const std::string &text) {
    std::fflush(stdout);
    std::fprintf(stderr, "tavo-cmd: %s\n", text.c_str());
    std::fflush(stderr);
}

std::string config_path() { return tavo::hub_config_path(); }

std::string working_dir() {
    std::error_code ec;
    std::string dir = std::filesystem::current_path(ec).string();
    return ec ? std::string("the working directory") : dir;
}

int no_master() {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::path(config_path()), ec)) {
        error_line("no hub configuration " + config_path() + " in " + working_dir());
    } else {
        error_line("no tavo-master found on this PC (no master segment in the directory that " +
                   config_path() + " names)");
    }
    return kNoMaster;
}

std::string master_name() { return "tavo-master (pid " + std::to_string(tavo::master_pid()) + ")"; }

int look(tavo::ITavoSimulationEventController &sim, const std::string &cmd) {
    bool alive = tavo::master_alive();
    if (cmd == "state") {
        std::string state = state_name(sim.state());
        if (alive) {
            std::printf("%s\n", state.c_str());
            return kAccepted;
        }
        // How the record was left, and why nobody will change it.
        std::printf("%s (%s has ended)\n", state.c_str(), master_name().c_str());
        return kNoMaster;
    }
    if (cmd == "dump") {
        sim.print_master_data();
    } else {
        sim.print_memory_log();
    }
    if (alive) return kAccepted;
    error_line(master_name() + " has ended");
    return kNoMaster;
}

int request(tavo::ITavoSimulationEventController &sim, const std::string &cmd) {
    // A record whose master has ended takes no request: it would be accepted
    // with nobody to carry it out.
    if (!tavo::master_alive()) {
        error_line(cmd + " refused: " + master_name() + " has ended");
        return kNoMaster;
    }
    bool ok = cmd == "start" ? sim.start() : cmd == "stop" ? sim.stop() : sim.reset();
    if (ok) {
        std::printf("tavo-cmd: %s accepted\n", cmd.c_str());
        return kAccepted;
    }
    if (tavo::master_closing()) {
        std::printf("tavo-cmd: %s refused: %s is ending\n", cmd.c_str(), master_name().c_str());
    } else {
        std::printf("tavo-cmd: %s refused in state %s\n", cmd.c_str(), state_name(sim.state()));
    }
    return kRefused;
}

int run(const std::string &cmd) {
    bool only_looks = cmd == "state" || cmd == "dump" || cmd == "log";
    // Watching a run must not fill its log.
    if (only_looks) tavo::set_shared_log_entries(false);
    std::shared_ptr<tavo::ITavoSimulationEventController> sim = tavo::get_simevent_controller();
    if (!sim) return no_master();
    return only_looks ? look(*sim, cmd) : request(*sim, cmd);
}

}  // namespace

int main(int argc, char **argv) {
    tavo::utils::install_exit_signal_guard();
    tavo::os::stdout_line_buffered();
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kHelp, stdout);
        return kAccepted;
    }
    std::string cmd = argc == 2 ? argv[1] : "";
    if (cmd != "start" && cmd != "stop" && cmd != "reset" && cmd != "state" && cmd != "dump" &&
        cmd != "log") {
        std::fputs(kUsage, stderr);
        return kNoMaster;
    }
    int rc;
    try {
        rc = run(cmd);
    } catch (const std::exception &e) {
        // A hub configuration that exists but is broken.
        error_line(std::string("JSON parsing error: ") + e.what() + " (in " + config_path() + ")");
        rc = kNoMaster;
    }
    std::fflush(stdout);
    return rc;
}

// torvik, the plant sample: runs the hub's master in this process, registers
// the asset "Writer", writes position records on channel 1 of robot "Robot"
// and prints the motor records that the controller writes on channel 0.
#include <exception>

#include "sample_exchange.h"
#include "tavo/utils/tavo_exit_signals.h"
#include "tavo_conductor.h"
#include "tavo_samples/console.h"

using namespace tavo::samples;

namespace {

constexpr int64_t kStepUsec = 1000000;
constexpr int64_t kMaxDelayUsec = 1000000;

const SampleRole kPlant{1, 0, 0.0, "motor"};

int on_initialize(void *) { return 0; }
int on_manual_timing_control(void *) { return sample_manual_loop(kPlant); }
int on_reset(void *) { return 0; }

const tavo_asset_callbacks kCallbacks{on_initialize, nullptr, on_manual_timing_control, on_reset};

}  // namespace

int main(int argc, char **argv) {
    tavo::utils::install_exit_signal_guard();
    console_line_buffered();
    if (answered_help(
            argc, argv, "torvik",
            "The plant sample: runs the hub's master and registers the asset \"Writer\" from\n"
            "the robots configuration config_path; while the simulation runs it writes a\n"
            "position record on channel 1 of robot \"Robot\" and prints the motor record of\n"
            "channel 0, once a second. It ends once the simulation has been stopped and\n"
            "reset (tavo-cmd start, stop, reset). The hub configuration is read from\n"
            "./tavoland_bin/config_api/cpp_core_config.json.\n"))
        return 0;
    if (argc != 2) {
        console_printf("Usage: %s <config_path>\n", program_name(argc, argv, "torvik"));
        return 1;
    }
    try {
        // Without its master the asset would wait for a start that nobody
        // can complete.
        if (tavo_conductor_start(kStepUsec, kMaxDelayUsec) != 1) {
            console_printf("ERROR: torvik: tavo_conductor_start() failed\n");
            return 1;
        }
        int r =
            tavo_asset_register("Writer", argv[1], &kCallbacks, kStepUsec, TAVO_ASSET_MODEL_PLANT);
        if (r != 0) {
            console_printf("ERORR: tavo_asset_register() returns %d.\n", r);
            // The master thread must be gone before the process's static
            // objects, the hub's among them, are destroyed.
            tavo_conductor_stop();
            return 1;
        }
        r = tavo_asset_start();
        console_printf("INFO: tavo_asset_start() returns %d\n", r);
        // Finishes a transition the master has taken on before it lets go.
        tavo_conductor_stop();
        return r == 0 ? 0 : 1;
    } catch (const std::exception &e) {
        console_printf("ERROR: torvik: %s\n", e.what());
        tavo_conductor_stop();
        return 1;
    }
}

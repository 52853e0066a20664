// partaker, the controller sample: registers the asset "Reader" with the
// running master, writes motor records on channel 0 of robot "Robot" and
// prints the position records that the plant writes on channel 1.
#include <exception>

#include "sample_exchange.h"
#include "tavo/utils/tavo_exit_signals.h"
#include "tavo_samples/console.h"
#include "tavo_samples/reader_start.h"

using namespace tavo::samples;

namespace {

constexpr int64_t kStepUsec = 1000000;

// Writes channel 0 and reads channel 1, the reverse of the plant's role. With base 1000.0 the
// first cycle writes (1001, 1002, 1003) and the second (1002, 1003, 1004), which tells these
// records from the plant's, whose base is 0.0.
const SampleRole kController{0, 1, 1000.0, "pos"};

int on_initialize(void *) { return 0; }
// Stays in the loop until the simulation ends; an error result from there is passed on as the
// callback's own.
int on_manual_timing_control(void *) { return sample_manual_loop(kController); }
int on_reset(void *) { return 0; }

// The step slot stays empty because the manual loop advances simulated time itself, through its
// sleeps.
const tavo_asset_callbacks kCallbacks{on_initialize, nullptr, on_manual_timing_control, on_reset};

}  // namespace

int main(int argc, char **argv) {
    tavo::utils::install_exit_signal_guard();
    console_line_buffered();
    if (answered_help(
            argc, argv, "partaker",
            "The controller sample: registers the asset \"Reader\" from the robots\n"
            "configuration config_path with the master that runs (torvik's); while the\n"
            "simulation runs it writes a motor record on channel 0 of robot \"Robot\" and\n"
            "prints the position record of channel 1, once a second. It ends once the\n"
            "simulation has been stopped and reset. The hub configuration is read from\n"
            "./tavoland_bin/config_api/cpp_core_config.json.\n"))
        return 0;
    if (argc != 2) {
        console_printf("Usage: %s <config_path>\n", program_name(argc, argv, "partaker"));
        return 1;
    }
    try {
        // The result, also that of a refused registration, becomes the exit code.
        return register_reader_and_start(argv[1], &kCallbacks, kStepUsec);
    } catch (const std::exception &e) {
        console_printf("ERROR: partaker: %s\n", e.what());
        return 1;
    }
}

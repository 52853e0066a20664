// copterscope: registers the asset "Reader" and prints the drone's pose on
// every 3 ms step of its simulated time, holding the simulation back to
// wall-clock time.
#include <cstdint>
#include <exception>

#include "copterscope_pacing.h"
#include "drone_pose.h"
#include "tavo/utils/tavo_clock.h"
#include "tavo/utils/tavo_exit_signals.h"
#include "tavo/utils/tavo_perf_counter.h"
#include "tavo_asset.h"
#include "tavo_samples/console.h"
#include "tavo_samples/reader_start.h"

using namespace tavo::samples;

namespace {

constexpr int64_t kStepUsec = 3000;
// One sleep is as long as one step of simulated time.
constexpr int32_t kPaceSleepUsec = 3000;

// Pacing: the performance counter's frequency and its value when the
// simulation started, the value at the latest step and the wall-clock
// seconds elapsed then.
int64_t pace_frequency = 0;
int64_t pace_start_counter = 0;
int64_t pace_step_counter = 0;
double pace_elapsed_sec = 0.0;

// Sets the zero point of the wall clock; on_simulation_step measures from it, so this has to run
// before the first step.
int on_initialize(void *) {
    pace_frequency = tavo_os_perf_frequency();
    pace_start_counter = tavo_os_perf_counter();
    return 0;
}

int on_simulation_step(void *) {
    pace_step_counter = tavo_os_perf_counter();
    // With a frequency of 10000000 and 40000 counts since the start, this gives 0.004 s; at world
    // time 6000 us the simulation is then ahead and the step sleeps. A frequency of 0 would leave
    // the elapsed time at 0.0, so every step after world time 0 sleeps.
    pace_elapsed_sec = pace_frequency > 0
                           ? double(pace_step_counter - pace_start_counter) / double(pace_frequency)
                           : 0.0;
    // Taken once, so that the pacing decision and the printed line use the same world time.
    uint64_t t = tavo_asset_world_time();
    // Sleeps at most once per step; a lead that remains is worked off by the steps that follow.
    if (copterscope_is_ahead(t, pace_elapsed_sec)) tavo_usleep(kPaceSleepUsec);

    // Starts from zeros on each step, so a failed read doesn't print the pose of an earlier one.
    DronePose drone_data{};
    int r =
        tavo_asset_pdu_read(kDronePoseRobot, kDronePoseChannel, &drone_data, sizeof(drone_data));
    if (r != 0) console_printf("ERROR: tavo_asset_pdu_read erro: %d\n", r);
    console_printf("%f: pos(%f, %f, %f) angul(%f, %f, %f)\n", double(t) / 1000000.0,
                   drone_data.pos_x, drone_data.pos_y, drone_data.pos_z, drone_data.angle_x,
                   drone_data.angle_y, drone_data.angle_z);
    // A failed read is only reported; the run goes on.
    return 0;
}

const tavo_asset_callbacks kCallbacks{on_initialize, on_simulation_step, nullptr, nullptr};

}  // namespace

int main(int argc, char **argv) {
    tavo::utils::install_exit_signal_guard();
    console_line_buffered();
    // Has to come before the count check: a lone help argument also makes argc 2 and would be
    // taken for config_path.
    if (answered_help(
            argc, argv, "copterscope",
            "The drone pose reader: registers the asset \"Reader\" from the robots\n"
            "configuration config_path with the master that runs (the drone simulator's)\n"
            "and, on every 3 ms step of the simulation, prints the pose of robot\n"
            "\"DroneTransporter\", channel 1, holding the simulation back to wall-clock\n"
            "time. It ends once the simulation has been stopped and reset. The hub\n"
            "configuration is read from ./tavoland_bin/config_api/cpp_core_config.json.\n"))
        return 0;
    if (argc != 2) {
        console_printf("Usage: %s <config_path>\n", program_name(argc, argv, "copterscope"));
        return 1;
    }
    try {
        return register_reader_and_start(argv[1], &kCallbacks, kStepUsec);
    } catch (const std::exception &e) {
        console_printf("ERROR: copterscope: %s\n", e.what());
        return 1;
    }
}

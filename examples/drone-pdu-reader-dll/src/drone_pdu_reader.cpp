/*
 * Prints the drone's pose on every 3 ms step of simulated time, from inside a library. Both forms
 * of run, chosen by QUILLET_RUN_TAKES_PATH, pass the configuration path to register_and_start,
 * which hands the object's callbacks to the runtime; on_simulation_step then does the reading. The
 * pose record belongs to the library, not to an object, so all readers in a process share it.
 */
#include "quillet/drone_pdu_reader.h"

#include <exception>

#include "drone_pose.h"
#include "tavo_samples/console.h"
#include "tavo_samples/reader_start.h"

using namespace tavo::samples;

namespace {

constexpr int64_t kStepUsec = 3000;

// The last pose read; it keeps its values when a read fails.
DronePose drone_pose;

int on_simulation_step(void *) {
    console_printf("INFO: on_simulation_step enter\n");
    int r =
        tavo_asset_pdu_read(kDronePoseRobot, kDronePoseChannel, &drone_pose, sizeof(drone_pose));
    if (r != 0) console_printf("ERROR: tavo_asset_pdu_read erro: %d\n", r);
    // Runs after a failed read too, so an error line is followed by the previous pose, or by zeros
    // if none was read yet.
    console_printf("pos data(%f, %f, %f) angul data(%f, %f, %f)\n", drone_pose.pos_x,
                   drone_pose.pos_y, drone_pose.pos_z, drone_pose.angle_x, drone_pose.angle_y,
                   drone_pose.angle_z);
    return 0;
}

// What run returns when the runtime has raised an exception: it must not
// leave the library.
int report_exception(const char *what) {
    console_printf("ERROR: DronePduReader::run() failed: %s\n", what);
    return 1;
}

}  // namespace

DronePduReader::DronePduReader() noexcept
    : callbacks_{nullptr, on_simulation_step, nullptr, nullptr} {}

int DronePduReader::register_and_start(const char *config_path) {
    // Passes a pointer into this object, which therefore has to outlive the run.
    return register_reader_and_start(config_path, &callbacks_, kStepUsec);
}

#ifdef QUILLET_RUN_TAKES_PATH

int DronePduReader::run(const char *config_path) {
    try {
        console_printf("INFO: run enter\n");
        return register_and_start(config_path);
    } catch (const std::exception &e) {
        return report_exception(e.what());
    } catch (...) {
        return report_exception("unknown exception");
    }
}

#else

int DronePduReader::run(int argc, char **argv) {
    try {
        console_printf("INFO: run enter\n");
        // argv[1] is used only past this check.
        if (argc != 2) {
            console_printf("Usage: %s <config_path>\n", program_name(argc, argv, "quilletrun"));
            return 1;
        }
        return register_and_start(argv[1]);
    } catch (const std::exception &e) {
        return report_exception(e.what());
    } catch (...) {
        return report_exception("unknown exception");
    }
}

#endif

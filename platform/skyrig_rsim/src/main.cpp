// tavo-skyrig-rsim: a stand-in for the outside drone simulator. It runs the
// hub's master in this process, registers the plant asset "Skyrig" from the
// robots configuration and, on every step of one simulation run, writes the
// drone's pose (skyrig::flight_pose of the world time) as the DronePose
// record of robot "DroneTransporter", logical channel 1.
//
//   tavo-skyrig-rsim [--print] [--step USEC] [--max-delay USEC] [CONFIG]
//
// CONFIG defaults to the environment variable TAVO_CUSTOM_JSON_PATH. The
// world step and the asset's step are both --step (default 3000 us, the
// readers' step); --max-delay defaults to the step, which keeps every asset
// in lock-step with the world clock. --print prints each pose written as
// "<world usec>: pos(x, y, z) angul(x, y, z)". The program ends once the
// simulation has been started, stopped and reset.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "skyrig_rsim/flight.h"
#include "tavo/tavo_core.h"
#include "tavo/utils/tavo_clock.h"
#include "tavo/utils/tavo_exit_signals.h"
#include "tavo_asset.h"
#include "tavo_conductor.h"
#include "tavo_os/os.h"

namespace {

constexpr const char *kAssetName = "Skyrig";
constexpr const char *kRobot = "DroneTransporter";
constexpr int kChannel = 1;

bool print_poses = false;

// Each line reaches a pipe at once (the Windows C library has no line
// buffering).
void out(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stdout, fmt, ap);
    va_end(ap);
    std::fflush(stdout);
}

void usage(const char *name) {
    std::fprintf(stderr,
                 "Usage: %s [--print] [--step USEC] [--max-delay USEC] [config_path]\n"
                 "config_path defaults to $TAVO_CUSTOM_JSON_PATH\n",
                 name);
}

bool parse_usec(const char *text, int64_t &value) {
    if (!text || !*text) return false;
    char *end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < 1000) return false;
    value = v;
    return true;
}

int on_simulation_step(void *) {
    uint64_t t = tavo_asset_world_time();
    skyrig::FlightPose p = skyrig::flight_pose(int64_t(t));
    uint8_t record[48];
    skyrig::encode_pose(p, record);
    int r = tavo_asset_pdu_write(kRobot, kChannel, record, sizeof(record));
    if (r != 0) out("ERROR: tavo-skyrig-rsim: tavo_asset_pdu_write returns %d\n", r);
    if (print_poses)
        out("%llu: pos(%f, %f, %f) angul(%f, %f, %f)\n", (unsigned long long)t, p.pos_x, p.pos_y,
            p.pos_z, p.angle_x, p.angle_y, p.angle_z);
    return 0;
}

const tavo_asset_callbacks kCallbacks{nullptr, on_simulation_step, nullptr, nullptr};

int run(int argc, char **argv) {
    const char *name = argc > 0 && argv[0] && argv[0][0] ? argv[0] : "tavo-skyrig-rsim";
    int64_t step = 3000, max_delay = -1;
    const char *config = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--print") {
            print_poses = true;
        } else if (a == "--step" || a == "--max-delay") {
            int64_t &v = a == "--step" ? step : max_delay;
            if (i + 1 >= argc || !parse_usec(argv[i + 1], v)) {
                std::fprintf(
                    stderr,
                    "ERROR: tavo-skyrig-rsim: %s needs a number of microseconds, at least 1000\n",
                    a.c_str());
                usage(name);
                return 1;
            }
            ++i;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "ERROR: tavo-skyrig-rsim: unknown option %s\n", a.c_str());
            usage(name);
            return 1;
        } else if (config) {
            std::fprintf(stderr, "ERROR: tavo-skyrig-rsim: more than one configuration given\n");
            usage(name);
            return 1;
        } else {
            config = argv[i];
        }
    }
    if (max_delay < 0) max_delay = step;
    if (!config) {
        const char *env = std::getenv("TAVO_CUSTOM_JSON_PATH");
        if (env && *env) config = env;
    }
    if (!config) {
        std::fprintf(stderr,
                     "ERROR: tavo-skyrig-rsim: no robots configuration: give its path or set "
                     "TAVO_CUSTOM_JSON_PATH\n");
        usage(name);
        return 1;
    }

    if (tavo_conductor_start(step, max_delay) != 1) {
        std::fprintf(stderr, "ERROR: tavo-skyrig-rsim: the master could not be started\n");
        return 1;
    }
    int r = tavo_asset_register(kAssetName, config, &kCallbacks, step, TAVO_ASSET_MODEL_PLANT);
    if (r != 0) {
        std::fprintf(stderr, "ERROR: tavo-skyrig-rsim: tavo_asset_register() returns %d\n", r);
        tavo_conductor_stop();
        return 1;
    }
    out("INFO: tavo-skyrig-rsim: flying %s channel %d, step %lld us, max delay %lld us\n", kRobot,
        kChannel, (long long)step, (long long)max_delay);
    r = tavo_asset_start();
    out("INFO: tavo_asset_start() returns %d\n", r);
    tavo_conductor_stop();
    return r == EINTR ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") != 0 && std::strcmp(argv[i], "-h") != 0) continue;
        std::printf(
            "Usage: tavo-skyrig-rsim [--print] [--step USEC] [--max-delay USEC] [config_path]\n"
            "A stand-in for the drone simulator: runs the hub's master in this process,\n"
            "registers the asset \"Skyrig\" from the robots configuration and, on every\n"
            "step of one simulation run, writes the drone's pose as robot\n"
            "\"DroneTransporter\", channel 1. It ends once the simulation has been started,\n"
            "stopped and reset. The hub configuration is read from\n"
            "./tavoland_bin/config_api/cpp_core_config.json.\n"
            "  config_path       the robots configuration (default $TAVO_CUSTOM_JSON_PATH)\n"
            "  --print           print each pose written\n"
            "  --step USEC       the world step and this asset's step (3000, at least 1000)\n"
            "  --max-delay USEC  the master's maximum delay (the step)\n"
            "  -h, --help        this text\n");
        return 0;
    }
    tavo::utils::install_exit_signal_guard();
    tavo::os::stdout_line_buffered();
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "ERROR: tavo-skyrig-rsim: %s\n", e.what());
        tavo_conductor_stop();
        return 1;
    }
}

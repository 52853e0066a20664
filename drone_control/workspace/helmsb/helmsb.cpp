// helmsb: drone controller module with a per-call PID law (no time step).
//
// The state is file-local static storage: one controller per loaded module,
// never visible to another module in the same process. Arithmetic follows a
// fixed order of operations in doubles; this file is built without
// floating-point contraction so that no fused multiply-add alters a result.
#include "tavo_module.h"

namespace {

const char kType[] = TAVO_MODULE_TYPE_DRONE_CONTROLLER;
const char kName[] = "helmsb";

constexpr double kSetPoint = 10.0;
constexpr double kP = 0.1;
constexpr double kI = 0.01;
constexpr double kD = 0.05;

double g_integral = 0.0;
double g_previous_error = 0.0;

const char *get_type() { return kType; }
const char *get_name() { return kName; }

int init(void *) { return 0; }
int is_operating(void *) { return 1; }

// Returns the law to its state at load, as helmsa's reset does; a reset that
// kept the integral would carry the old run's wind-up into the next one.
int reset(void *) {
    g_integral = 0.0;
    g_previous_error = 0.0;
    return 0;
}

drone_control_output run(const drone_control_input *input) {
    const double v = input->measured_value;
    // The error is the sum of set point and measured value.
    const double e = kSetPoint + v;
    const double p = kP * e;
    g_integral = g_integral + e;
    const double i = kI * g_integral;
    const double d = kD * (e - g_previous_error);
    const double u = (p + i) + d;
    g_previous_error = e;
    return drone_control_output{{u, 0.0, 0.0, 0.0}};
}

}  // namespace

extern "C" {

TAVO_MODULE_EXPORT extern const tavo_module_header_type tavo_module_header;
TAVO_MODULE_EXPORT extern const tavo_module_drone_controller_type tavo_module_drone_controller;

const tavo_module_header_type tavo_module_header = {
    TAVO_MODULE_MAGIC,
    TAVO_MODULE_VERSION,
    get_type,
    get_name,
};

const tavo_module_drone_controller_type tavo_module_drone_controller = {
    init,
    is_operating,
    reset,
    run,
};

}  // extern "C"

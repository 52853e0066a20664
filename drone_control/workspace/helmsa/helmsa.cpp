// helmsa: drone controller module with a time-stepped PID law.
//
// The state is file-local static storage: one controller per loaded module,
// never visible to another module in the same process. Arithmetic follows a
// fixed order of operations in doubles; this file is built without
// floating-point contraction so that no fused multiply-add alters a result.
#include "tavo_module.h"

namespace {

const char kType[] = TAVO_MODULE_TYPE_DRONE_CONTROLLER;
const char kName[] = "helmsa";

constexpr double kSetPoint = 10.0;
constexpr double kTimeStep = 0.003;

// Gains are process-wide values, not constants, so that they sit in the
// module's data like its state; nothing in the module changes them.
double g_kp = 0.5;
double g_ki = 0.01;
double g_kd = 0.05;

double g_integral = 0.0;
double g_previous_error = 0.0;

const char *get_type() { return kType; }
const char *get_name() { return kName; }

int init(void *) { return 0; }
int is_operating(void *) { return 1; }

int reset(void *) {
    g_integral = 0.0;
    g_previous_error = 0.0;
    return 0;
}

drone_control_output run(const drone_control_input *input) {
    const double v = input->measured_value;
    // The error is the sum of set point and measured value.
    const double e = kSetPoint + v;
    g_integral = g_integral + e * kTimeStep;
    const double d = (e - g_previous_error) / kTimeStep;
    const double u = (g_kp * e + g_ki * g_integral) + g_kd * d;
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

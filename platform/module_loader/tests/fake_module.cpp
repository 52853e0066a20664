// A module that is wrong in exactly one way, chosen at build time, so that
// the loader's refusal of it can be seen.
#include "tavo_module.h"

#ifndef FAKE_MAGIC
#define FAKE_MAGIC TAVO_MODULE_MAGIC
#endif
#ifndef FAKE_VERSION
#define FAKE_VERSION TAVO_MODULE_VERSION
#endif
#ifndef FAKE_TYPE
#define FAKE_TYPE TAVO_MODULE_TYPE_DRONE_CONTROLLER
#endif

namespace {

const char *get_type() { return FAKE_TYPE; }
const char *get_name() { return "fake"; }
#ifndef FAKE_NO_CONTROLLER
int ok(void *) { return 0; }
drone_control_output run(const drone_control_input *) {
    return drone_control_output{{1.0, 0.0, 0.0, 0.0}};
}
#endif

}  // namespace

extern "C" {

TAVO_MODULE_EXPORT extern const tavo_module_header_type tavo_module_header;
const tavo_module_header_type tavo_module_header = {FAKE_MAGIC, FAKE_VERSION, get_type, get_name};

#ifndef FAKE_NO_CONTROLLER
TAVO_MODULE_EXPORT extern const tavo_module_drone_controller_type tavo_module_drone_controller;
const tavo_module_drone_controller_type tavo_module_drone_controller = {ok, ok, ok, run};
#endif

}  // extern "C"

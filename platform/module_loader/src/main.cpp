// tavo-module-loader: stand-in for the outside loader of drone controller
// modules. It opens a module by path, checks its header, calls init and
// is_operating, then runs the steps of its command line in order:
//   tavo-module-loader <module path> [step ...]
//   step: a measured value (one run of the controller), or "reset".
// Every double is printed with %.17g so that the output carries each value
// to the last bit.
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tavo_module.h"
#include "tavo_os/os.h"

namespace {

using tavo::os::Library;

// One item of the command line. When reset is set, value keeps its 0.0 and run_module does not
// read it.
struct Step {
    bool reset = false;
    double value = 0.0;
};

// A whole argument that strtod takes as a number; "reset" otherwise.
bool parse_step(const char *arg, Step &step) {
    if (std::strcmp(arg, "reset") == 0) {
        step.reset = true;
        return true;
    }
    char *end = nullptr;
    // strtod sets errno only on an error and does not clear it, so a value left by an earlier call
    // would look like a range error.
    errno = 0;
    double v = std::strtod(arg, &end);
    // Three ways to fail: nothing was read ("ten"), something is left over ("1.5x"), or the value
    // does not fit a double ("1e999"). Step is untouched on failure. The spellings strtod knows
    // for infinity and NaN pass as numbers.
    if (end == arg || *end != '\0' || errno == ERANGE) return false;
    step.value = v;
    return true;
}

int fail(const std::string &message) {
    std::fprintf(stderr, "error: %s\n", message.c_str());
    return 1;
}

// Pads to eight digits, so 0x1010 gives "0x00001010". Ten characters and the final NUL fit the
// buffer for every 32-bit value.
std::string hex32(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "0x%08" PRIx32, v);
    return buf;
}

// The checks run from the least to the most trusting: exports exist, magic, version, type,
// function pointers. Code of the module's header and controller is called only after the checks it
// depends on. Returns the exit code of the process, 1 for each refusal.
int run_module(const std::string &path, const std::vector<Step> &steps) {
    std::string reason;
    Library *library = tavo::os::library_open(path, reason);
    if (!library) return fail("cannot open module " + path + ": " + reason);

    // Closes the library on every return below. The type and name strings and the function tables
    // belong to the module, so they must not be used after this object is gone; fail has printed
    // its message by then.
    struct Closer {
        Library *library;
        ~Closer() { tavo::os::library_close(library); }
    } closer{library};

    const auto *header = static_cast<const tavo_module_header_type *>(
        tavo::os::library_symbol(library, TAVO_MODULE_HEADER_SYMBOL));
    if (!header) return fail("module " + path + " has no export " TAVO_MODULE_HEADER_SYMBOL);
    const auto *controller = static_cast<const tavo_module_drone_controller_type *>(
        tavo::os::library_symbol(library, TAVO_MODULE_DRONE_CONTROLLER_SYMBOL));
    if (!controller)
        return fail("module " + path + " has no export " TAVO_MODULE_DRONE_CONTROLLER_SYMBOL);

    // The magic comes before the other fields, because with a wrong one the rest of the record,
    // function pointers included, cannot be taken to have the expected layout.
    if (header->magic != TAVO_MODULE_MAGIC)
        return fail("module " + path + " has magic " + hex32(header->magic) + ", expected " +
                    hex32(TAVO_MODULE_MAGIC));
    if (header->version != TAVO_MODULE_VERSION)
        return fail("module " + path + " has version " + hex32(header->version) + ", expected " +
                    hex32(TAVO_MODULE_VERSION));
    std::printf("magic: %s\nversion: %s\n", hex32(header->magic).c_str(),
                hex32(header->version).c_str());

    // A missing getter and a getter that returns null end in the same refusal.
    const char *type = header->get_type ? header->get_type() : nullptr;
    const char *name = header->get_name ? header->get_name() : nullptr;
    if (!type || !name) return fail("module " + path + " gives no type or no name");
    std::printf("type: %s\nname: %s\n", type, name);
    if (std::strcmp(type, TAVO_MODULE_TYPE_DRONE_CONTROLLER) != 0)
        return fail(std::string("module type ") + type +
                    " is not " TAVO_MODULE_TYPE_DRONE_CONTROLLER);
    if (!controller->init || !controller->is_operating || !controller->reset || !controller->run)
        return fail("module " + path + " lacks a controller function");

    std::printf("init: %d\n", controller->init(nullptr));
    // The result of init is printed but decides nothing; only an is_operating of exactly 1 lets
    // the steps run.
    const int operating = controller->is_operating(nullptr);
    std::printf("is_operating: %d\n", operating);
    if (operating != 1) return fail("controller is not operating");

    for (const Step &step : steps) {
        if (step.reset) {
            std::printf("reset: %d\n", controller->reset(nullptr));
            continue;
        }
        drone_control_input input;
        // Fields other than measured_value reach the controller as zero, and nothing carries over
        // from the step before.
        std::memset(&input, 0, sizeof(input));
        input.measured_value = step.value;
        const drone_control_output out = controller->run(&input);
        std::printf("v=%.17g u=%.17g out=%.17g,%.17g,%.17g\n", step.value, out.value[0],
                    out.value[1], out.value[2], out.value[3]);
    }
    // Written out while the module is still mapped; the closer runs after this.
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    // Help is recognised only as the sole argument; with steps behind it, the same word is taken
    // as a module path.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(
            "Usage: tavo-module-loader <module path> [measured value | reset] ...\n"
            "A stand-in for the outside loader of drone controller modules: opens the\n"
            "module, checks its header (magic, version, type), prints it, calls init and\n"
            "is_operating, then runs the steps in order: a measured value is one run of\n"
            "the controller and prints its output, \"reset\" calls reset. Every double is\n"
            "printed with %%.17g.\n");
        return 0;
    }
    if (argc < 2) {
        // A process can be started with argc 0, so argv[0] is looked at only after the count, and
        // a null or empty one gives way to the fixed name.
        const char *name = argc > 0 && argv[0] && argv[0][0] ? argv[0] : "tavo-module-loader";
        std::fprintf(stderr, "Usage: %s <module path> [measured value | reset] ...\n", name);
        return 2;
    }
    // All steps are parsed before the module is opened, so a bad last step means that no code of
    // the module runs and standard output stays empty.
    std::vector<Step> steps;
    for (int i = 2; i < argc; ++i) {
        Step step;
        if (!parse_step(argv[i], step))
            return fail(std::string("not a measured value or reset: \"") + argv[i] + "\"");
        steps.push_back(step);
    }
    return run_module(argv[1], steps);
}

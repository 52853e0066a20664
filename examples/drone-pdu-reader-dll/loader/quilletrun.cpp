// quilletrun: loads the reader library quillet from this program's own
// directory, creates its reader and runs it with this program's command
// line. A failure to load, to find the export or to get an object is one
// line on standard error and exit code 1; otherwise the exit code is 0,
// whatever the reader's run returned.
#include <cstdio>

#include "quillet/dll_class.h"
#include "tavo_os/os.h"
#include "tavo_samples/console.h"

using namespace tavo::samples;

int main(int argc, char **argv) {
    console_line_buffered();
    if (answered_help(argc, argv, "quilletrun",
                      "Loads the reader library quillet from this program's directory and runs\n"
                      "its reader with this command line: the reader registers the asset\n"
                      "\"Reader\" from the robots configuration config_path and prints the\n"
                      "drone's pose on every step of the simulation until it has been stopped\n"
                      "and reset.\n"))
        return 0;
    std::string dir = tavo::os::executable_dir();
    if (dir.empty()) {
        std::fprintf(stderr, "ERROR: quilletrun: cannot find the directory of this program\n");
        return 1;
    }
    std::string path = tavo::os::join_path(dir, tavo::os::library_file_name("quillet"));
    std::string error;
    tavo::os::Library *module = tavo::os::library_open(path, error);
    if (!module) {
        std::fprintf(stderr, "ERROR: quilletrun: cannot load the library %s: %s\n", path.c_str(),
                     error.c_str());
        return 1;
    }
    auto create = reinterpret_cast<create_copterscope_fn>(
        tavo::os::library_symbol(module, "create_copterscope", &error));
    if (!create) {
        std::fprintf(stderr, "ERROR: quilletrun: no export create_copterscope in %s: %s\n",
                     path.c_str(), error.c_str());
        return 1;
    }
    console_printf("main\n");
    // The reader belongs to this program and lives until the process ends
    // (the interface offers no way to free it): held in a static, it stays
    // reachable to the end.
    static dll_class *const reader = create();
    if (!reader) {
        std::fprintf(stderr, "ERROR: quilletrun: create_copterscope returned a null object\n");
        return 1;
    }
    reader->run(argc, argv);
    return 0;
}

// A loader of the tests for quillet2: loads the library at the path given,
// creates its reader and runs it with the configuration path given; prints
// what run returned. Load failures are one line on standard error and exit
// code 1.
#include <cstdio>

#include "quillet/dll_class.h"
#include "tavo_os/os.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quillet2_loader <library> <config_path>\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::string error;
    tavo::os::Library *library = tavo::os::library_open(argv[1], error);
    if (!library) {
        std::fprintf(stderr, "quillet2_loader: %s\n", error.c_str());
        return 1;
    }
    auto create = reinterpret_cast<create_copterscope_fn>(
        tavo::os::library_symbol(library, "create_copterscope"));
    if (!create) {
        std::fprintf(stderr, "quillet2_loader: no create_copterscope in %s\n", argv[1]);
        return 1;
    }
    // Owned here for the rest of the process: nothing frees a reader.
    static dll_class *const reader = create();
    if (!reader) {
        std::fprintf(stderr, "quillet2_loader: create_copterscope returned null\n");
        return 1;
    }
    int r = reader->run(argv[2]);
    std::printf("run returns %d\n", r);
    return 0;
}

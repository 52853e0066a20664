// zintra: calls the asset start again and again while it reports a
// simulation that has stopped (4), then prints the last result. The program
// registers no asset, so the start ends at once with 22, and the program
// with exit code 1.
#include <cerrno>
#include <cstdio>

#include "tavo_asset.h"
#include "tavo_samples/console.h"

int main(int argc, char **argv) {
    if (tavo::samples::asks_for_help(argc, argv)) {
        tavo::samples::console_printf(
            "Usage: zintra\n"
            "Calls the asset start again and again while it reports a simulation that\n"
            "has stopped (4), then prints \"Error: <result>\". It registers no asset, so\n"
            "the start ends at once with 22. Other arguments are ignored.\n");
        return 0;
    }
    int r;
    do {
        r = tavo_asset_start();
    } while (r == EINTR);
    std::printf("Error: %d\n", r);
    std::fflush(stdout);
    return r == 0 ? 0 : 1;
}

// A stand-in for the Python interpreter on machines without one, for the
// remote-control script's stand-in alone: "python SCRIPT ARGS..." does what
// rc.py does, whatever SCRIPT holds. It prints "<script name>: ARGS", writes
// its process id and ARGS into the file that TAVO_RC_PY_RECORD names (when
// set), and waits to be ended.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tavo_os/os.h"

int main(int argc, char **argv) {
    // What follows the script belongs to the script.
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf(
            "Usage: tavo-python-standin SCRIPT [ARGS...]\n"
            "A stand-in for the Python interpreter, for the remote-control script alone\n"
            "(the build also places it as python in bin/python-standin, for PATH):\n"
            "whatever SCRIPT holds, it prints \"<script name>: ARGS\", writes its process\n"
            "id and ARGS into the file that TAVO_RC_PY_RECORD names (when set) and waits\n"
            "to be ended.\n");
        return 0;
    }
    std::string script = argc > 1 ? argv[1] : "";
    size_t slash = script.find_last_of("/\\");
    std::string name = slash == std::string::npos ? script : script.substr(slash + 1);
    std::string args;
    for (int i = 2; i < argc; ++i) args += std::string(args.empty() ? "" : " ") + argv[i];
    std::printf("%s: %s\n", name.c_str(), args.c_str());
    std::fflush(stdout);
    if (const char *record = std::getenv("TAVO_RC_PY_RECORD")) {
        if (std::FILE *f = std::fopen(record, "w")) {
            std::fprintf(f, "pid %d\nargs %s\n", int(tavo::os::current_process_id()), args.c_str());
            std::fclose(f);
        }
    }
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// tavo-rsim-host: runs a scripted session of the stand-in road-simulator
// host with one plug-in library.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "rsim_host/session.h"

namespace {

const char kUsage[] =
    "Usage: tavo-rsim-host <plugin-library> [--script FILE] [--steps N] [--dt SECONDS]\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

int help() {
    std::cout << kUsage << R"(
Runs a session of the stand-in road-simulator host with one plug-in library
(a path, e.g. build/linux/bin/liblumbrel.so or build\win\bin\penvarra.dll).
It prints each script line as "> line", the host calls and message boxes that
matter, the plug-in's outside processes and one line per world step.

  --script FILE   run the commands of FILE; without it, a built-in session
                  for lumbrel: a drone and two cars, Activate, Start, the
                  follow camera, N world steps of DT seconds, Stop,
                  Deactivate, unload
  --steps N       N of the built-in session (60)
  --dt SECONDS    DT of the built-in session (0.5)
  -h, --help      this text

Exit code: 0 when every command ran and every wait ended in time; 1 when the
library cannot be loaded or the session failed (one line on standard error
says why); 2 for a command line it does not take.

)" << tavo::rsim_host::ScriptLanguage();
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    std::string plugin, script_path;
    int steps = 60;
    double dt = 0.5;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") return help();
        auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--script") {
            const char *v = value();
            if (!v) return usage();
            script_path = v;
        } else if (a == "--steps") {
            const char *v = value();
            char *end = nullptr;
            long n = v ? std::strtol(v, &end, 10) : -1;
            if (!v || *end || n < 0 || n > 1000000) return usage();
            steps = int(n);
        } else if (a == "--dt") {
            const char *v = value();
            char *end = nullptr;
            double d = v ? std::strtod(v, &end) : 0;
            if (!v || *end || !(d > 0)) return usage();
            dt = d;
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else if (plugin.empty()) {
            plugin = a;
        } else {
            return usage();
        }
    }
    if (plugin.empty()) return usage();

    std::string script;
    if (!script_path.empty()) {
        std::ifstream in(script_path);
        if (!in) {
            std::cerr << "cannot read script " << script_path << "\n";
            return 1;
        }
        std::ostringstream s;
        s << in.rdbuf();
        script = s.str();
    } else {
        script = tavo::rsim_host::DefaultScript(steps, dt);
    }

    tavo::rsim_host::StandInHost::Options options;
    options.echo_message_boxes = true;
    options.echo_processes = true;
    int rc;
    bool threads_left;
    {
        tavo::rsim_host::StandInHost host(options);
        rc = tavo::rsim_host::RunSession(host, plugin, script, std::cout, std::cerr);
        threads_left = host.LivePluginThreads() > 0;
    }
    std::cout.flush();
    if (threads_left) {
        // A thread of the plug-in still runs its library's code (which stays
        // mapped): end without running static destructors under it, as
        // Windows ends the other threads before it unloads anything.
        std::cout << "the plug-in's threads still run; ending without unloading\n";
        std::cout.flush();
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(rc);
    }
    return rc;
}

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

int usage() {
    std::cerr
        << "Usage: tavo-rsim-host <plugin-library> [--script FILE] [--steps N] [--dt SECONDS]\n";
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    std::string plugin, script_path;
    int steps = 60;
    double dt = 0.5;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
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

// A scripted session of the stand-in host, for a person to watch: one command
// per line, '#' starts a comment. ScriptLanguage() lists the commands; the
// command line's --help prints that list.
#pragma once

#include <iosfwd>
#include <string>

#include "rsim_host/host.h"

namespace tavo::rsim_host {

// The session the command line runs without a script: a drone, two cars
// that pass it, Activate, Start, the follow camera, steps, Stop, Deactivate.
std::string DefaultScript(int steps, double dt);

// The script commands, one paragraph each, as --help prints them.
const char *ScriptLanguage();

// Loads the plug-in and runs the script: 0 when every command ran and every
// wait ended in time. 1 when the plug-in cannot be loaded, a line is not a
// command, or the session failed (a wait gave up, a command failed, a button
// to click was not there): then the session ends at once with one line on
// err that says why.
int RunSession(StandInHost &host, const std::string &plugin_path, const std::string &script,
               std::ostream &out, std::ostream &err);

}  // namespace tavo::rsim_host

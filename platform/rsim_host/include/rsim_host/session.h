// A scripted session of the stand-in host, for a person to watch: one command
// per line, '#' starts a comment.
//
//   project open|closed          model NAME X Y Z [YAW]
//   traffic X Y Z [VX VY VZ]     foreign-group TAB CAPTION GROUP
//   start                        (Register_Callback_..., InitAPI, StartProgram)
//   click CAPTION                menus on|off
//   joystick BUTTON              axes A1 ... A8
//   steps N DT [paced]           (N world steps of DT seconds, one line each;
//                                 paced: DT seconds of real time before each)
//   wait-window [MS]             (waits for the plug-in's window to open)
//   stop                         (StopProgram, FinalizeAPI)
//   unload
//   run COMMAND...               (a command of the system's command processor)
//   wait-output "TEXT" COMMAND...      (runs COMMAND until it prints TEXT)
//   sleeps-wait-for "TEXT" COMMAND...  (from now on a sleep of the plug-in
//                                 lasts until COMMAND prints TEXT)
//   wait-threads [MS]            (until the plug-in's own threads have ended)
//
// Each step prints the drone model's pose, the camera state, the traffic
// objects near the drone and what the plug-in's data window shows; the
// desktop's timers fire once per second of world time. The waits give up
// after MS milliseconds (default 30000) and say so.
#pragma once

#include <iosfwd>
#include <string>

#include "rsim_host/host.h"

namespace tavo::rsim_host {

// The session the command line runs without a script: a drone, two cars
// that pass it, Activate, Start, the follow camera, steps, Stop, Deactivate.
std::string DefaultScript(int steps, double dt);

// Loads the plug-in and runs the script; 0 when every command ran.
int RunSession(StandInHost &host, const std::string &plugin_path, const std::string &script,
               std::ostream &out, std::ostream &err);

}  // namespace tavo::rsim_host

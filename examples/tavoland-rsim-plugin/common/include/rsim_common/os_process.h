// Outside processes of the road-simulator plug-ins: creation from a command
// line, the wait for the end, termination and the release of the handles,
// in the shape of the Win32 calls they stand for, on the platform library's
// process trees (tavo_os/process.h says how a command line is read and how a
// tree is held together and ended on each system). On POSIX each program is
// tied to the host through tavo-rsim-tether, a helper beside the plug-in
// library.
//
// An attached OS link (os_link.h) sees every creation, termination and
// release, and may refuse a creation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tavo_os/process.h"

namespace tavo::rsim::os {

// What the system hands back for a created process. Empty (all zero) before
// creation, after a failed one and after CloseProcessInformation.
using ProcessInformation = tavo::os::ProcessTree;

// Creates a process from a command line with no handle inheritance, in the
// caller's current directory. environment: null for the caller's own
// environment, else an 8-bit block of NUL-ended "NAME=value" entries
// followed by one more NUL, environment_size bytes in all. False, with info
// left empty, when the process cannot be created.
bool CreateOutsideProcess(const std::wstring &command_line, const char *environment,
                          size_t environment_size, ProcessInformation *info);

// Waits without a time limit until the process has ended.
void WaitForProcessEnd(ProcessInformation *info);

// Ends the process and every process it has started; exit_code becomes the
// process's exit code where the system lets the caller choose it.
void TerminateProcessTree(ProcessInformation *info, uint32_t exit_code);

// Gives the record's handles back and empties it; an empty record is left
// alone.
void CloseProcessInformation(ProcessInformation *info);

}  // namespace tavo::rsim::os

// Outside processes of the road-simulator plug-ins: creation from a command
// line, the wait for the end, termination and the release of the handles,
// in the shape of the Win32 calls they stand for. src/impl/win implements
// them with Win32, src/impl/posix with posix_spawn and process groups.
//
// A process is ended together with every process it has started: a program
// started through the command processor, or one that starts programs of its
// own, leaves nothing running behind it. On Windows each process goes into
// a job object that kills its processes when it is terminated or closed; on
// POSIX each process leads a process group of its own, and the group is
// ended. Neither outlives the host process: the job object goes with the
// host's handles, and on POSIX a helper ends the group when the host is
// gone.
//
// Command lines are given in the Windows form: words separated by spaces,
// paths with '\', "cmd.exe /k " in front of a program that the command
// processor runs. On Windows "cmd.exe" is started from the system directory
// by its full path (never found by the search of the current directory);
// the command line is passed as it stands. POSIX has no command processor:
// the program is started directly, "cmd.exe /k " dropped, the words split at
// spaces and '\' turned into '/', in the command line and in the values of
// the environment block alike; a program named without a '/' is searched on
// PATH.
//
// An attached OS link (os_link.h) sees every creation, termination and
// release, and may refuse a creation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavo::rsim::os {

// What the system hands back for a created process. Empty (all zero) before
// creation, after a failed one and after CloseProcessInformation.
struct ProcessInformation {
    void *process = nullptr;  // process handle (Windows)
    void *thread = nullptr;   // handle of its first thread (Windows)
    uint32_t process_id = 0;
    uint32_t thread_id = 0;
    void *tree = nullptr;  // job object of the process tree (Windows)
    bool ended = false;    // waited for or terminated (POSIX: reaped)

    bool Empty() const { return process == nullptr && process_id == 0; }
};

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

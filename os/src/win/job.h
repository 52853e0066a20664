// Shared by the Windows sources: the job object that holds a process tree.
#pragma once

#include <windows.h>

namespace tavo::os::detail {

// A job whose processes die when it is terminated or its last handle
// closed; null when the system refuses one (an older Windows inside a job
// of its own).
HANDLE make_kill_on_close_job();

}  // namespace tavo::os::detail

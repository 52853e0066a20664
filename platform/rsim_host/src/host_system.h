// The few system services the stand-in host itself needs: for the plug-in's
// windows, which go to the system's desktop where it has one (Windows) and
// elsewhere to the stand-in desktop; and the exit code of a command that the
// session runs.
#pragma once

#include "rsim_common/os_link.h"
#include "rsim_host/desktop.h"

namespace tavo::rsim_host::system {

// The window system to lend the plug-in: null where the system has its own.
const TavoDesktop *DesktopToLend(Desktop &desktop);
// Posts the close request to a window, as its close box does.
bool PostCloseRequest(Desktop &desktop, void *window);
// The exit code of a command from what std::system returned for it: -1 when
// it could not be run, 128 + the signal for one that a signal ended.
int CommandExitCode(int system_result);

}  // namespace tavo::rsim_host::system

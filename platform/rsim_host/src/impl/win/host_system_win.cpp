// Windows has a desktop of its own; the plug-in's windows live there.
#include <windows.h>

#include "host_system.h"

namespace tavo::rsim_host::system {

const TavoDesktop *DesktopToLend(Desktop &) { return nullptr; }

bool PostCloseRequest(Desktop &, void *window) {
    return PostMessageW(HWND(window), WM_CLOSE, 0, 0) != 0;
}

// The command processor's own exit code, as it stands.
int CommandExitCode(int system_result) { return system_result; }

}  // namespace tavo::rsim_host::system

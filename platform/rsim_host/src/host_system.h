// The few system services the stand-in host itself needs for the plug-in's
// windows: where the system has a desktop (Windows) they go to it, elsewhere
// to the stand-in desktop.
#pragma once

#include "rsim_common/os_link.h"
#include "rsim_host/desktop.h"

namespace tavo::rsim_host::system {

// The window system to lend the plug-in: null where the system has its own.
const TavoDesktop *DesktopToLend(Desktop &desktop);
// Posts the close request to a window, as its close box does.
bool PostCloseRequest(Desktop &desktop, void *window);

}  // namespace tavo::rsim_host::system

#include "host_system.h"

namespace tavo::rsim_host::system {

const TavoDesktop *DesktopToLend(Desktop &desktop) { return desktop.Table(); }

bool PostCloseRequest(Desktop &desktop, void *window) { return desktop.PostClose(window); }

}  // namespace tavo::rsim_host::system

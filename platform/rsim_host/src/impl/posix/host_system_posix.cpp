/*
 * On POSIX the host lends the desktop's own table, posts close requests through that desktop, and
 * decodes wait statuses into exit codes.
 */
#include <sys/wait.h>

#include "host_system.h"

namespace tavo::rsim_host::system {

const TavoDesktop *DesktopToLend(Desktop &desktop) { return desktop.Table(); }

bool PostCloseRequest(Desktop &desktop, void *window) { return desktop.PostClose(window); }

int CommandExitCode(int system_result) {
    // An exit with 3 gives 3; death by signal 9 gives 128 + 9 = 137.
    if (system_result == -1) return -1;
    if (WIFEXITED(system_result)) return WEXITSTATUS(system_result);
    if (WIFSIGNALED(system_result)) return 128 + WTERMSIG(system_result);
    return -1;
}

}  // namespace tavo::rsim_host::system

/*
 * Holds the one link that the environment may attach through TavoRshLinkOs and hands it to the
 * rest of the OS layer, together with the services that are the same on every platform. Sleeps go
 * to the link if it offers them and to the platform library otherwise, while thread reports go
 * nowhere without a link. The pointer is stored, not the record behind it, so the record must stay
 * valid for as long as calls may use it.
 */
#include <atomic>

#include "os_internal.h"
#include "rsh/rsh_export.h"
#include "rsim_common/os.h"
#include "tavo_os/os.h"

namespace tavo::rsim::os::detail {

namespace {
std::atomic<const TavoOsLink *> attached_link{nullptr};
}

const TavoOsLink *CurrentLink() { return attached_link.load(); }

}  // namespace tavo::rsim::os::detail

namespace tavo::rsim::os {

std::string NativePath(const std::string &windows_path) {
    return tavo::os::native_path(windows_path);
}

ModuleInstance ThisModuleInstance() {
    // The function's own address shows which loaded module this code was linked into, so the
    // answer is the plug-in library and not the host program.
    return tavo::os::module_of(reinterpret_cast<const void *>(&ThisModuleInstance));
}

void KeepThisModuleLoaded() {
    tavo::os::keep_module_loaded(reinterpret_cast<const void *>(&KeepThisModuleLoaded));
}

void SleepMilliseconds(uint32_t milliseconds) {
    const TavoOsLink *link = detail::CurrentLink();
    if (link && link->sleep_ms) {
        link->sleep_ms(link->ctx, milliseconds);
        return;
    }
    tavo::os::sleep_ms(milliseconds);
}

void ReportThreadStarted() {
    const TavoOsLink *link = detail::CurrentLink();
    if (link && link->thread_started) link->thread_started(link->ctx);
}

void ReportThreadEnded() {
    const TavoOsLink *link = detail::CurrentLink();
    if (link && link->thread_ended) link->thread_ended(link->ctx);
}

}  // namespace tavo::rsim::os

extern "C" RSH_EXPORT void TavoRshLinkOs(const TavoOsLink *link) {
    tavo::rsim::os::detail::attached_link.store(link);
}

#include <atomic>

#include "os_internal.h"
#include "rsh/rsh_export.h"

namespace tavo::rsim::os::detail {

namespace {
std::atomic<const TavoOsLink *> attached_link{nullptr};
}

const TavoOsLink *CurrentLink() { return attached_link.load(); }

}  // namespace tavo::rsim::os::detail

extern "C" RSH_EXPORT void TavoRshLinkOs(const TavoOsLink *link) {
    tavo::rsim::os::detail::attached_link.store(link);
}

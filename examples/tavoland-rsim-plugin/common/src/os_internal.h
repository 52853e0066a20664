// Shared by the OS layer's implementations: the link that a stand-in
// environment may have attached.
#pragma once

#include "rsim_common/os_link.h"

namespace tavo::rsim::os::detail {

// Null unless the environment attached one.
const TavoOsLink *CurrentLink();

}  // namespace tavo::rsim::os::detail

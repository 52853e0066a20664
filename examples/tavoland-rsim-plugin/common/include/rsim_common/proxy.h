// Whether the host has the object behind a proxy: every host operation
// returns a proxy object, with handle 0 when there is no such object.
#pragma once

#include <memory>

#include "rsh/rsh_proxy_classes.h"

namespace tavo::rsim {

template <class Proxy>
bool IsValidProxy(const std::shared_ptr<Proxy> &proxy) {
    return proxy && proxy->handle() != 0;
}

}  // namespace tavo::rsim

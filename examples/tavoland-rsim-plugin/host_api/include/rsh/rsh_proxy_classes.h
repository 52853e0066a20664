// Proxy classes of the road-simulator host: each holds one host handle and is
// shared through std::shared_ptr; the last release gives the handle back to
// the host (RshProxyBaseDestroy). Only the plug-in side defines the
// destructor; the host side uses the classes as type tags of its dispatch.
#pragma once

#include <memory>

#include "rsh/rsh_types.h"

class RshProxyBase_Class {
public:
    explicit RshProxyBase_Class(RshHandle handle = 0) : handle_(handle) {}
    virtual ~RshProxyBase_Class();
    RshProxyBase_Class(const RshProxyBase_Class &) = delete;
    RshProxyBase_Class &operator=(const RshProxyBase_Class &) = delete;

    RshHandle handle() const { return handle_; }

private:
    RshHandle handle_;
};
using RshProxyBase_Ptr = std::shared_ptr<RshProxyBase_Class>;

#define RSH_PROXY(cls, base)                  \
    class cls##_Class : public base##_Class { \
    public:                                   \
        using base##_Class::base##_Class;     \
    };                                        \
    using cls##_Ptr = std::shared_ptr<cls##_Class>;
#include "rsh/rsh_operations.def"

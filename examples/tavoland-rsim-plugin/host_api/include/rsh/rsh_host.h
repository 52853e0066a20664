// The host interface as a host implements it. A host derives from
// RshHostOperations and implements one member per operation of the list, with
// handles in place of proxies, std::wstring for texts and RshCallbackRef for
// the function objects a plug-in registers:
//
//     RshHandle RshMainRibbonProxyGetTabByName(RshHandle ribbon, std::wstring name) override;
//
// RshHostEntries() lists, for every Register_Callback_ export a plug-in
// offers, how to hand it the host's function; the functions dispatch to the
// active host (RshSetActiveHost), log each call through OnCall and never let
// an exception reach the plug-in. RshPluginCallbacks runs a plug-in's
// function objects through its DoCb_ exports.
#pragma once

#include <string>
#include <vector>

#include "rsh/rsh_abi.h"

template <class Sig>
struct RshHostShape;
template <class R, class... A>
struct RshHostShape<R(A...)> {
    using type = R(RshHandle, typename RshAbi<A>::host...);
};
template <class C, class... A>
struct RshHostShape<std::shared_ptr<C>(A...)> {
    using type = RshHandle(RshHandle, typename RshAbi<A>::host...);
};

class RshHostOperations {
public:
    virtual ~RshHostOperations() = default;

    // The application-services object that InitAPI asks for.
    virtual RshHandle GetAPI() = 0;

#define RSH_OP(obj, name, result, params)                        \
    using obj##name##_Shape = RshHostShape<result params>::type; \
    virtual obj##name##_Shape obj##name = 0;
#include "rsh/rsh_operations.def"

    // Every operation a plug-in calls, before it runs, with its arguments.
    virtual void OnCall(const char *operation, const std::vector<std::string> &arguments) {
        (void)operation;
        (void)arguments;
    }
    // A handle as text for the call log.
    virtual std::string DescribeHandle(RshHandle handle) { return "#" + std::to_string(handle); }
};

// Calls go to this host; with none active they do nothing and return zero.
void RshSetActiveHost(RshHostOperations *host);
RshHostOperations *RshActiveHost();

using RshAnyFunction = void (*)();

struct RshHostEntry {
    const char *export_name;  // "Register_Callback_" + operation
    const char *operation;
    // Calls the plug-in's export with the host's function for the operation.
    void (*hand_over)(RshAnyFunction register_export);
};
const std::vector<RshHostEntry> &RshHostEntries();

// Register_Callback_GetAPI takes this.
using RshGetApiFunction = RshHandle (*)();
RshGetApiFunction RshHostGetApi();

// The plug-in's DoCb_ exports, looked up by the host.
struct RshPluginCallbacks {
#define RSH_CALLBACK(kind, type, params, args) void(*DoCb_##kind) params = nullptr;
#include "rsh/rsh_operations.def"

    // Looks every DoCb_ export up through find(name); missing ones stay null.
    template <class Find>
    void resolve(Find &&find) {
#define RSH_CALLBACK(kind, type, params, args) \
    DoCb_##kind = reinterpret_cast<decltype(DoCb_##kind)>(find("DoCb_" #kind));
#include "rsh/rsh_operations.def"
    }
};

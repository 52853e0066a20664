// Host side of the host interface: one C function per operation, generated
// from the operation list, that turns the C arguments into the host's types,
// logs the call and dispatches to the active host.

#include "rsh/rsh_host.h"

#include <atomic>
#include <cstdio>
#include <exception>

namespace {

// The pointer is not owned: a host must outlive its time as active host and each call that has
// already loaded it.
std::atomic<RshHostOperations *> active_host{nullptr};

template <class Sig, class Tag>
struct Thunk;

template <class R, class... A, class Tag>
struct Thunk<R(A...), Tag> {
    static void call(RshHandle self, typename RshAbi<A>::in... args,
                     typename RshAbi<R>::out *result) {
        RshHostOperations *host = active_host.load();
        // The slot stays untouched here; RshOperation zeroes it before calling, so the plug-in
        // reads zero or empty text.
        if (!host) return;
        try {
            // Element 0 is the object's own handle, and the arguments follow in order. Describing
            // stays inside the try because it can throw.
            std::vector<std::string> text{host->DescribeHandle(self)};
            (text.push_back(RshAbi<A>::describe(*host, args)), ...);
            host->OnCall(Tag::label, text);
            if constexpr (std::is_void_v<R>) {
                (host->*Tag::member)(self, RshAbi<A>::to_host(args)...);
            } else {
                // For a proxy result the member returns a bare RshHandle. If it throws, put never
                // runs and the slot keeps the caller's initial value.
                RshAbi<R>::put(result, (host->*Tag::member)(self, RshAbi<A>::to_host(args)...));
            }
        } catch (const std::exception &e) {
            std::fprintf(stderr, "host operation %s failed: %s\n", Tag::label, e.what());
        } catch (...) {
            std::fprintf(stderr, "host operation %s failed\n", Tag::label);
        }
    }
};

template <class Sig, class Tag>
void hand_over(RshAnyFunction register_export) {
    using Fn = RshOpFn<Sig>;
    // The cast restores the export's real signature, so register_export must be the export named
    // in the same entry.
    reinterpret_cast<void (*)(Fn)>(register_export)(&Thunk<Sig, Tag>::call);
}

// A separate tag per operation gives operations with equal signatures their own Thunk, label and
// member.
#define RSH_OP(obj, name, result, params)                             \
    struct obj##name##_Tag {                                          \
        static constexpr const char *label = #obj #name;              \
        static constexpr auto member = &RshHostOperations::obj##name; \
    };
#include "rsh/rsh_operations.def"

RshHandle get_api() {
    RshHostOperations *host = active_host.load();
    if (!host) return 0;
    try {
        host->OnCall("GetAPI", {});
        return host->GetAPI();
    } catch (...) {
        // With no result slot, failure is reported as handle 0, the same as having no host.
        return 0;
    }
}

}  // namespace

void RshSetActiveHost(RshHostOperations *host) { active_host.store(host); }
RshHostOperations *RshActiveHost() { return active_host.load(); }

RshGetApiFunction RshHostGetApi() { return &get_api; }

const std::vector<RshHostEntry> &RshHostEntries() {
    static const std::vector<RshHostEntry> entries = {
#define RSH_OP(obj, name, result, params) \
    {"Register_Callback_" #obj #name, #obj #name, &hand_over<result params, obj##name##_Tag>},
#include "rsh/rsh_operations.def"
    };
    return entries;
}

// Plug-in side of the host interface: the host's function pointers, the
// function objects kept for the host, and the C exports the host calls.
// No exception leaves an export: a failing callback is reported on standard
// error and the host goes on.

#include "rsh/rsh_plugin.h"

#include <cstdio>
#include <exception>
#include <map>
#include <mutex>

#include "rsh/rsh_export.h"

namespace rsh_slots {
#define RSH_OP(obj, name, result, params) RshOpFn<result params> obj##name = nullptr;
#include "rsh/rsh_operations.def"
}  // namespace rsh_slots

RshProxyBase_Class::~RshProxyBase_Class() {
    if (handle_ == 0 || !rsh_slots::RshProxyBaseDestroy) return;
    char unused = 0;
    rsh_slots::RshProxyBaseDestroy(handle_, &unused);
}

namespace {

using GetApiFn = RshHandle (*)();

struct KeptCallback {
    RshCallbackKind kind;
    std::shared_ptr<const void> function;
};

// Function objects registered with the host, by id. Held as shared pointers
// so an event can run one without holding the lock while another thread
// drops it.
struct CallbackTable {
    std::mutex mutex;
    RshCallbackId next = 1;
    std::map<RshCallbackId, KeptCallback> entries;
};

CallbackTable &callbacks() {
    static CallbackTable table;
    return table;
}

struct ApiState {
    std::mutex mutex;
    GetApiFn get_api = nullptr;
    RshApplicationServices_Ptr services;
};

ApiState &api() {
    static ApiState state;
    return state;
}

template <class F, class Call>
void run_callback(RshCallbackId id, RshCallbackKind kind, Call &&call) {
    std::shared_ptr<const void> function;
    {
        CallbackTable &t = callbacks();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.entries.find(id);
        if (it == t.entries.end() || it->second.kind != kind) return;
        function = it->second.function;
    }
    const F &f = *static_cast<const F *>(function.get());
    if (!f) return;
    try {
        call(f);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "plug-in callback failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "plug-in callback failed\n");
    }
}

}  // namespace

RshCallbackId RshKeepCallback(RshCallbackKind kind, std::shared_ptr<const void> function) {
    CallbackTable &t = callbacks();
    std::lock_guard<std::mutex> lock(t.mutex);
    RshCallbackId id = t.next++;
    t.entries[id] = KeptCallback{kind, std::move(function)};
    return id;
}

size_t RshKeptCallbackCount() {
    CallbackTable &t = callbacks();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.entries.size();
}

RshApplicationServices_Ptr RshGetApplicationServices() {
    ApiState &a = api();
    std::lock_guard<std::mutex> lock(a.mutex);
    return a.services;
}

extern "C" {

#define RSH_OP(obj, name, result, params)                                            \
    RSH_EXPORT void Register_Callback_##obj##name(RshOpFn<result params> function) { \
        rsh_slots::obj##name = function;                                             \
    }
#include "rsh/rsh_operations.def"

RSH_EXPORT void Register_Callback_GetAPI(GetApiFn function) {
    ApiState &a = api();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.get_api = function;
}

RSH_EXPORT void InitAPI() {
    GetApiFn get_api;
    {
        ApiState &a = api();
        std::lock_guard<std::mutex> lock(a.mutex);
        get_api = a.get_api;
    }
    auto services = std::make_shared<RshApplicationServices_Class>(get_api ? get_api() : 0);
    ApiState &a = api();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.services = std::move(services);
}

RSH_EXPORT void FinalizeAPI() {
    RshApplicationServices_Ptr released;
    {
        ApiState &a = api();
        std::lock_guard<std::mutex> lock(a.mutex);
        released.swap(a.services);
    }
    // released goes here, outside the lock, handing its handle back
}

RSH_EXPORT void CPPAPIDeleteObject(RshCallbackId id) {
    std::shared_ptr<const void> dropped;
    CallbackTable &t = callbacks();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.entries.find(id);
    if (it == t.entries.end()) return;
    dropped = std::move(it->second.function);
    t.entries.erase(it);
}

#define RSH_CALLBACK(kind, type, params, args)                                         \
    RSH_EXPORT void DoCb_##kind params {                                               \
        run_callback<type>(id, RshCallbackKind::kind, [&](const type &f) { f args; }); \
    }
#include "rsh/rsh_operations.def"

}  // extern "C"

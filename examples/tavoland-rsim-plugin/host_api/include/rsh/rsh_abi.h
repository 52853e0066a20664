// How each C++ type of the operation list crosses the C boundary between a
// plug-in and the host. Every operation travels as
//     void fn(RshHandle self, <in>..., <out>* result)
// so one template shape serves the whole list. RshAbi<T> gives, per type:
//   in / out        the C types of a parameter and of a result slot
//   to_abi          plug-in side: parameter to <in>
//   from_out        plug-in side: result slot to the C++ value
//   host, to_host   host side: the type the host implementation receives
//   put             host side: the host's result into the slot
//   describe        host side: a parameter as text for the call log
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>

#include "rsh/rsh_proxy_classes.h"
#include "rsh/rsh_text.h"
#include "rsh/rsh_types.h"

// A string result: the host writes up to capacity - 1 characters and a NUL,
// and the full length, so the caller can ask again with a larger buffer.
struct RshWideOut {
    wchar_t *data;
    int32_t capacity;
    int32_t length;
};

// A function object as the host side sees it: the id to run it with and the
// kind of DoCb_ export that runs it.
struct RshCallbackRef {
    RshCallbackId id = 0;
    RshCallbackKind kind = RshCallbackKind::Void;
};

template <class T, class Enable = void>
struct RshAbi;

template <class T>
struct RshAbiScalar {
    using in = T;
    using out = T;
    using host = T;
    static in to_abi(T v) { return v; }
    static T from_out(const out &o) { return o; }
    static host to_host(in v) { return v; }
    static void put(out *o, T v) {
        if (o) *o = v;
    }
    template <class H>
    static std::string describe(H &, in v) {
        if constexpr (std::is_floating_point_v<T>) {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.6g", v);
            return buf;
        } else {
            return std::to_string(v);
        }
    }
};

template <>
struct RshAbi<int32_t> : RshAbiScalar<int32_t> {};
template <>
struct RshAbi<uint16_t> : RshAbiScalar<uint16_t> {};
template <>
struct RshAbi<uint64_t> : RshAbiScalar<uint64_t> {};
template <>
struct RshAbi<double> : RshAbiScalar<double> {};

template <>
struct RshAbi<bool> {
    using in = int32_t;
    using out = int32_t;
    using host = bool;
    static in to_abi(bool v) { return v ? 1 : 0; }
    static bool from_out(const out &o) { return o != 0; }
    static host to_host(in v) { return v != 0; }
    static void put(out *o, bool v) {
        if (o) *o = v ? 1 : 0;
    }
    template <class H>
    static std::string describe(H &, in v) {
        return v ? "true" : "false";
    }
};

template <>
struct RshAbi<void> {
    using out = char;
};

template <>
struct RshAbi<std::wstring> {
    using in = const wchar_t *;
    using out = RshWideOut;
    using host = std::wstring;
    static in to_abi(const std::wstring &s) { return s.c_str(); }
    static host to_host(in p) { return p ? std::wstring(p) : std::wstring(); }
    static void put(out *o, const std::wstring &s) {
        if (!o) return;
        o->length = int32_t(s.size());
        if (!o->data || o->capacity <= 0) return;
        size_t n = s.size() < size_t(o->capacity - 1) ? s.size() : size_t(o->capacity - 1);
        s.copy(o->data, n);
        o->data[n] = L'\0';
    }
    template <class H>
    static std::string describe(H &, in p) {
        return "\"" + RshNarrow(p ? p : L"") + "\"";
    }
};

template <>
struct RshAbi<RshVector3> {
    using in = RshVector3;
    using out = RshVector3;
    using host = RshVector3;
    static in to_abi(const RshVector3 &v) { return v; }
    static RshVector3 from_out(const out &o) { return o; }
    static host to_host(in v) { return v; }
    static void put(out *o, const RshVector3 &v) {
        if (o) *o = v;
    }
    template <class H>
    static std::string describe(H &, in v) {
        char buf[100];
        std::snprintf(buf, sizeof buf, "(%.6g, %.6g, %.6g)", v.x, v.y, v.z);
        return buf;
    }
};

// Records travel by address; the caller's copy lives for the whole call.
template <class Record>
struct RshAbiRecord {
    using in = const Record *;
    using host = const Record &;
    static in to_abi(const Record &r) { return &r; }
    static host to_host(in p) {
        static const Record empty{};
        return p ? *p : empty;
    }
};

template <>
struct RshAbi<MainCameraState> : RshAbiRecord<MainCameraState> {
    template <class H>
    static std::string describe(H &, in p) {
        return p ? "{mode " + std::to_string(p->mode) + "}" : "{}";
    }
};

template <>
struct RshAbi<RshCommandValues> : RshAbiRecord<RshCommandValues> {
    template <class H>
    static std::string describe(H &, in p) {
        return p ? "{" + std::to_string(p->value) + ", " + std::to_string(p->value64) + "}" : "{}";
    }
};

// Proxies cross as their handle; a result becomes a new proxy object, with
// handle 0 when the host has no such object.
template <class C>
struct RshAbi<std::shared_ptr<C>, std::enable_if_t<std::is_base_of_v<RshProxyBase_Class, C>>> {
    using in = RshHandle;
    using out = RshHandle;
    using host = RshHandle;
    static in to_abi(const std::shared_ptr<C> &p) { return p ? p->handle() : 0; }
    static std::shared_ptr<C> from_out(const out &o) { return std::make_shared<C>(o); }
    static host to_host(in h) { return h; }
    static void put(out *o, RshHandle h) {
        if (o) *o = h;
    }
    template <class H>
    static std::string describe(H &host, in h) {
        return host.DescribeHandle(h);
    }
};

template <class F>
struct RshCallbackKindOf;
template <>
struct RshCallbackKindOf<RshVoidCallback> {
    static constexpr RshCallbackKind value = RshCallbackKind::Void;
};
template <>
struct RshCallbackKindOf<RshBoolCallback> {
    static constexpr RshCallbackKind value = RshCallbackKind::Bool;
};
template <>
struct RshCallbackKindOf<RshIntCallback> {
    static constexpr RshCallbackKind value = RshCallbackKind::Int;
};
template <>
struct RshCallbackKindOf<RshJoystickMoveCallback> {
    static constexpr RshCallbackKind value = RshCallbackKind::JoystickMove;
};
template <>
struct RshCallbackKindOf<RshDoubleCallback> {
    static constexpr RshCallbackKind value = RshCallbackKind::Double;
};

// Plug-in side: keeps a function object for the host and returns its id
// (defined with the plug-in's exports).
RshCallbackId RshKeepCallback(RshCallbackKind kind, std::shared_ptr<const void> function);

template <class Sig>
struct RshAbi<std::function<Sig>> {
    using F = std::function<Sig>;
    static constexpr RshCallbackKind kind = RshCallbackKindOf<F>::value;
    using in = RshCallbackId;
    using host = RshCallbackRef;
    static in to_abi(const F &f) { return RshKeepCallback(kind, std::make_shared<const F>(f)); }
    static host to_host(in id) { return RshCallbackRef{id, kind}; }
    template <class H>
    static std::string describe(H &, in id) {
        return "callback " + std::to_string(id);
    }
};

// The C shape of an operation whose C++ signature is Sig.
template <class Sig>
struct RshOpShape;
template <class R, class... A>
struct RshOpShape<R(A...)> {
    using fn = void (*)(RshHandle, typename RshAbi<A>::in..., typename RshAbi<R>::out *);
};
template <class Sig>
using RshOpFn = typename RshOpShape<Sig>::fn;

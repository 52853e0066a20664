// The host interface as a plug-in sees it: proxy classes and one callable per
// host operation, named as the host names it (object prefix plus operation),
// taking the object's proxy first:
//
//     auto tab = RshMainRibbonProxyGetTabByName(ribbon, L"CppAPI");
//     RshMainRibbonTabProxySetCaption(tab, L"C++ API");
//     handle = RshMainRibbonButtonProxySetCallbackOnClick(button, [] { ... });
//
// An operation whose host function was never registered does nothing and
// returns a zero value (a proxy with handle 0). Linking this layer into a
// plug-in library gives it every export the host calls: Register_Callback_GetAPI,
// Register_Callback_<operation>, InitAPI, FinalizeAPI, CPPAPIDeleteObject and
// the DoCb_ exports.
#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include "rsh/rsh_abi.h"

// Storage of the host's function pointers, one per operation.
namespace rsh_slots {
#define RSH_OP(obj, name, result, params) extern RshOpFn<result params> obj##name;
#include "rsh/rsh_operations.def"
}  // namespace rsh_slots

template <class Self, class Sig>
class RshOperation;

template <class Self, class R, class... A>
class RshOperation<Self, R(A...)> {
public:
    using Fn = RshOpFn<R(A...)>;
    constexpr explicit RshOperation(Fn *slot) : slot_(slot) {}

    R operator()(const std::shared_ptr<Self> &self, const A &...args) const {
        Fn fn = *slot_;
        RshHandle h = self ? self->handle() : 0;
        if constexpr (std::is_void_v<R>) {
            char unused = 0;
            if (fn) fn(h, RshAbi<A>::to_abi(args)..., &unused);
        } else if constexpr (std::is_same_v<R, std::wstring>) {
            std::wstring text(64, L'\0');
            RshWideOut out{text.data(), int32_t(text.size()), 0};
            if (fn) fn(h, RshAbi<A>::to_abi(args)..., &out);
            if (out.length >= out.capacity) {
                text.assign(size_t(out.length) + 1, L'\0');
                out = RshWideOut{text.data(), int32_t(text.size()), 0};
                if (fn) fn(h, RshAbi<A>::to_abi(args)..., &out);
            }
            text.resize(out.length >= 0 && out.length < out.capacity ? size_t(out.length) : 0);
            return text;
        } else {
            typename RshAbi<R>::out out{};
            if (fn) fn(h, RshAbi<A>::to_abi(args)..., &out);
            return RshAbi<R>::from_out(out);
        }
    }

private:
    Fn *slot_;
};

#define RSH_OP(obj, name, result, params) \
    inline constexpr RshOperation<obj##_Class, result params> obj##name{&rsh_slots::obj##name};
#include "rsh/rsh_operations.def"

// The application-services proxy that InitAPI made; empty before InitAPI and
// after FinalizeAPI.
RshApplicationServices_Ptr RshGetApplicationServices();

// Number of function objects the plug-in currently keeps for the host.
size_t RshKeptCallbackCount();

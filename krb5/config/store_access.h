// Opening a registry scope for one exported call, and the guard that keeps
// exceptions from crossing the C interface.
#pragma once

#include "platform/registry/registry.h"

#include <memory>
#include <new>
#include <utility>

namespace kavtec::krb5::config {

// The scope's store, or null when it cannot be opened (the exported
// functions treat that as a registry failure).
inline std::unique_ptr<reg::Store> openScope(reg::Scope scope)
{
    std::unique_ptr<reg::Store> store;
    if (reg::Store::open(scope, store) != reg::Status::Ok)
        return nullptr;
    return store;
}

// Runs body and turns any exception into onFailure, which the exported
// functions set to a code other than success (101 for the status codes).
template <class F> auto guarded(decltype(std::declval<F>()()) onFailure, F &&body) noexcept -> decltype(body())
{
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}

} // namespace kavtec::krb5::config

// Opening a registry scope for one exported call; the exports run in the
// library's guard (krb5/core/export_guard.h).
#pragma once

#include "krb5/core/export_guard.h"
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

} // namespace kavtec::krb5::config

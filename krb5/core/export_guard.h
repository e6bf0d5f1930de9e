// The guard every exported function of the library runs its body in: no
// exception crosses the C interface, and none is reported as success.
#pragma once

#include <kavtec/kvkrb5_status.h>

#include <cstdint>
#include <new>

namespace kavtec::krb5 {

// Runs body and returns its status; an allocation that throws becomes 101
// (out of memory), any other exception 103 (general failure).
template <class F> int32_t guardedExport(F &&body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return K5_E_NO_MEMORY;
    } catch (...) {
        return K5_E_GENERAL_FAILURE;
    }
}

// For an export whose result is a value, not a status: runs body and
// returns its value, or onFailure (the failure value its header documents)
// when anything throws.
template <class T, class F> T guardedValue(T onFailure, F &&body) noexcept
{
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}

} // namespace kavtec::krb5

// The guard every exported function of the library runs its body in: no
// exception crosses the C interface, and none is reported as success.
#pragma once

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
        return 101;
    } catch (...) {
        return 103;
    }
}

} // namespace kavtec::krb5

// An operator new that throws std::bad_alloc at the n-th allocation after
// it is armed, for tests of what a failing allocation leaves behind.
// It replaces the program's global operator new, so exactly one file of a
// test program includes it. It forwards to the operator it replaces (the
// standard library's, or the sanitizer's), so every delete still pairs with
// its own new.
#pragma once

#include <dlfcn.h>

#include <cstddef>
#include <new>

namespace kavtec::test {

// The n-th operator new from arming throws; -1 = none. thrown says whether
// one did.
inline long throwAt = -1;
inline bool thrown = false;

} // namespace kavtec::test

void *operator new(std::size_t size)
{
    if (kavtec::test::throwAt >= 0 && kavtec::test::throwAt-- == 0) {
        kavtec::test::thrown = true;
        throw std::bad_alloc();
    }
    using New = void *(*)(std::size_t);
    static const New next = reinterpret_cast<New>(dlsym(RTLD_NEXT, "_Znwm"));
    return next(size);
}

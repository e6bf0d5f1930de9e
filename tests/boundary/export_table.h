// The exported functions the public headers declare, with whether each C++
// declaration is noexcept (the table is written at build time).
#pragma once

#include <string>
#include <vector>

namespace kavtec::test {

template <class R, class... A> constexpr bool isNoexcept(R (*)(A...) noexcept) { return true; }
template <class R, class... A> constexpr bool isNoexcept(R (*)(A...)) { return false; }
template <class R, class... A> constexpr bool isNoexcept(R (*)(A..., ...) noexcept) { return true; }
template <class R, class... A> constexpr bool isNoexcept(R (*)(A..., ...)) { return false; }

struct DeclaredExport {
    std::string name;
    bool noexceptDeclared;
};

extern const std::vector<DeclaredExport> declaredExports;

} // namespace kavtec::test

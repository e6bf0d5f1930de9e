// Key paths and names of the registry store: "\"-separated components, each
// a non-empty name without control line breaks or NUL, compared without
// regard to ASCII letter case.
#pragma once

#include "platform/export.h"

#include <string>
#include <string_view>
#include <vector>

namespace kavtec::reg {

// Longest key component and value name the store accepts (the limits of the
// system the store imitates).
inline constexpr size_t kMaxKeyNameLength = 255;
inline constexpr size_t kMaxValueNameLength = 16383;

// Splits "A\B\C" into its components. One leading or trailing separator is
// ignored; an empty path is the root (no components). Returns false with a
// reason on an empty component, a forbidden character or an over-long name.
KVPLATFORM_API bool splitKeyPath(std::string_view path, std::vector<std::string> &components, std::string *reason);

// A value name: any bytes but NUL, CR and LF, at most kMaxValueNameLength.
KVPLATFORM_API bool validValueName(std::string_view name, std::string *reason);

// ASCII case-insensitive comparison (letters folded to upper case), the
// order subkeys enumerate in.
KVPLATFORM_API int compareNoCase(std::string_view a, std::string_view b);
KVPLATFORM_API bool equalNoCase(std::string_view a, std::string_view b);

} // namespace kavtec::reg

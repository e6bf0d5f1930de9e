// The program's string table: every text the manager shows, addressed by
// the number its resources give it. A missing number yields an empty text.
#pragma once

#include <QString>

namespace kvkapps {

QString loadText(int id);

// Literal texts that have no number of their own.
namespace literal {
inline constexpr const char *kStorageInUse = "This storage name is already in use.";
inline constexpr const char *kModifyProfile = "Modify Profile";
inline constexpr const char *kActiveInvalid = "The active profile is invalid.";
inline constexpr const char *kNotHidden = "Profile is not hidden.";
inline constexpr const char *kOpenHiddenProfile = "Open hidden profile";
inline constexpr const char *kProgramName = "Lumetra Kavtec Manager";
inline constexpr const char *kProgramVersion = "6.00";
} // namespace literal

} // namespace kvkapps

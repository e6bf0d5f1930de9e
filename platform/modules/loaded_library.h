// Where a shared library that this process already has loaded lies, so that
// a module opens it by its absolute path: dlopen by a bare name searches the
// loader's paths, and an empty or relative entry there is the current folder.
#pragma once

#include "platform/export.h"

#include <string>
#include <string_view>

namespace kavtec::modules {

// The absolute path of the first loaded object whose file name begins with
// fileNamePrefix ("libkvcrypto.so" matches libkvcrypto.so.6); empty when none
// is loaded or the loader knows it only by a relative path.
KVPLATFORM_API std::string loadedLibraryPath(std::string_view fileNamePrefix);

} // namespace kavtec::modules

// What the library asks of the operating system about its own process: the
// login name, the directory of the library's own file, and expansion of
// environment variables in configured paths. Below every other part: the
// configuration takes its default principal from the login name.
#pragma once

#include <string>
#include <string_view>

namespace kavtec::krb5 {

// The name of the user running the process; empty when it cannot be read.
std::string loginName();

// The directory of the file that holds the library's code (the shared
// library, or the program when the library is linked statically), without
// a trailing "/".
std::string moduleDirectory();

// Expands %NAME% and ${NAME}. A variable that is not set is left as written,
// so that a mistake stays visible in the resulting path.
std::string expandVariables(std::string_view text);

} // namespace kavtec::krb5

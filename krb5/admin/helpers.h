// The manager helpers' part of the library's start-up.
#pragma once

#include <cstdint>

namespace kavtec::krb5 {

// Shows the message of a refused attach like any other library error
// (k5amErrorMessage without an owner window).
void attachMessage(int32_t code);

} // namespace kavtec::krb5

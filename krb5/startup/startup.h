// The library's start-up table: which part does what when the library is
// attached and detached, and what a configuration load asks of the parts
// above the configuration. Every entry names its part's own function, so a
// build that leaves a part out fails to link instead of skipping its work.
#pragma once

#include "krb5/core/lifecycle.h"

namespace kavtec::krb5 {

// Gives the configuration its load hooks: the contexts' temporary default
// block and the initial configuration dialog. The attach does it before it
// loads; a program or test that loads the configuration without the attach
// calls it first. Calling it again changes nothing.
void connectParts();

// The attach and detach steps of every part, in the order of
// krb5/core/lifecycle.h.
const LifecycleSteps &defaultLifecycleSteps();

} // namespace kavtec::krb5

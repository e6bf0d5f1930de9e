// kvk config show: the effective configuration, with a warning for every
// stored value ignored because of its type or size.
#pragma once

namespace kvk {

int configShow();

} // namespace kvk

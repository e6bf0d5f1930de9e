// One viewer per desktop: the desktop programs' guard under the viewer's
// lock and socket names.
#pragma once

#include "common/single_instance.h"

namespace qntrail {

class SingleInstance : public kavtec::desktop::SingleInstance {
public:
    SingleInstance() : kavtec::desktop::SingleInstance("qntrail.instance", QStringLiteral("qntrail.socket")) {}
};

} // namespace qntrail

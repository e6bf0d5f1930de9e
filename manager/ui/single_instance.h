// One manager per desktop: the desktop programs' guard under the manager's
// lock and socket names.
#pragma once

#include "common/single_instance.h"

namespace kvkapps {

class SingleInstance : public kavtec::desktop::SingleInstance {
public:
    SingleInstance() : kavtec::desktop::SingleInstance("KVKRB5_APPS", QStringLiteral("kvkapps.instance")) {}
};

} // namespace kvkapps

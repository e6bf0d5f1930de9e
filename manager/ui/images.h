// The program's images, drawn here so that they stay sharp at any scale:
// the tab images, the toolbar images, the program icon, and the light font.
#pragma once

#include <QFont>
#include <QIcon>

namespace kvkapps {

// Tab images: 1 active profile, 2 "Hidden Profiles", 3 hidden and active
// (0 and 4 are not used on tabs).
QIcon tabImage(int index);
// Toolbar images: 0 Authenticate, 1 New profile, 2 Remove profile,
// 3 What's This?, 4 Clear all tickets.
QIcon toolbarImage(int index);
QIcon programIcon();
// The font re-created with weight 300.
QFont lightFont(const QFont &font);

} // namespace kvkapps

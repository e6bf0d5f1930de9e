// The four event-type images (16 pixels each): error, warning, info, debug.
#pragma once

#include <cstdint>

#include <QPixmap>

namespace qntrail {
// The image of an event type; a null pixmap for an unknown type.
QPixmap typeIcon(uint32_t type);
// Toolbar images the style does not offer: "print" and "copy".
QPixmap toolIcon(const char *name);
// The program's own icon, drawn at the given size.
QPixmap programIcon(int size);
} // namespace qntrail

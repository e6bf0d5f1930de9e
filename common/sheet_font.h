// Fonts of property sheets and labels. A sheet's pages take the sheet's
// font (so a sheet shown in a larger or translated font stays one piece),
// and on a Japanese desktop a label can take a font with Japanese glyphs.
#pragma once

#include <QString>

class QWidget;

// Remembers the font of the sheet about to be shown (face and point size).
void SheetCallback(QWidget *sheet);
// Gives a page about to be shown the remembered sheet font, if any.
void PageCallback(QWidget *page);
// The desktop's dialog font: its family and point size.
bool GetSystemSheetFont(QString &face, int &pointSize);
// On a Japanese desktop: sets a 9-point font with Japanese coverage on the
// control and, when grow is set, makes the control taller by as much as the
// new font is taller than the old one. Does nothing otherwise, or when the
// control already has that font.
void FitJapaneseFont(QWidget *control, bool grow);
// Tests decide whether the desktop counts as Japanese.
void setJapaneseDesktopForTests(int japanese); // -1: from the locale

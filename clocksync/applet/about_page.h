// The About page (dialog 303): product name, version, notice, the module
// list (the applet module and the service program) and the About text.
#pragma once

#include <QWidget>

namespace kavtec::lcs {

class AboutPage : public QWidget {
    Q_OBJECT
public:
    explicit AboutPage(QWidget *parent = nullptr);
};

// The applet's icon (icon 100): a clock face, drawn.
QIcon appletIcon();

// The version text of a module of this suite: its fixed version numbers as
// "%d.%d.%d.%d", or "%d.%d" when the low 32 bits are 0.
QString versionText(uint64_t fileVersion);

} // namespace kavtec::lcs

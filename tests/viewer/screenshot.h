// Screenshots of what a viewer test opens, to build/screenshots/viewer/.
#pragma once

#include <QDir>
#include <QWidget>

namespace qntrail::test {
inline QString screenshotDir()
{
    const QString dir = QStringLiteral(KAVTEC_SCREENSHOT_DIR "/viewer");
    QDir().mkpath(dir);
    return dir;
}
inline void screenshot(QWidget *widget, const QString &name)
{
    widget->grab().save(screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
}
} // namespace qntrail::test

// What the manager's GUI tests share: screenshots of what they open, and
// controls found and pressed by their numbers.
#pragma once

#include "manager/ui/help.h"

#include <QDir>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QWidget>

namespace kvkapps::test {

inline QString shotDir() { return QStringLiteral(KAVTEC_SCREENSHOT_DIR "/manager"); }

inline void shoot(QWidget *w, const QString &name)
{
    QDir().mkpath(shotDir());
    w->grab().save(shotDir() + "/" + name + ".png");
}

template <class T> T *control(QWidget *root, uint32_t id)
{
    return qobject_cast<T *>(findControl(root, id));
}

inline void click(QWidget *root, uint32_t id)
{
    auto *b = control<QPushButton>(root, id);
    QVERIFY2(b, qPrintable(QStringLiteral("no button %1").arg(id)));
    QVERIFY2(b->isEnabled(), qPrintable(QStringLiteral("button %1 disabled").arg(id)));
    b->click();
}

} // namespace kvkapps::test

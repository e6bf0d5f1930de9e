// The applet's message boxes: text from the string table, caption string
// 2020. A test says the next answer before it acts (no modal loop then)
// and reads what was shown; a screenshot hook sees each box.
#pragma once

#include <functional>

#include <QList>
#include <QString>

class QWidget;

namespace kavtec::lcs {

class MessageBox {
public:
    enum Icon { Warning, Error, Information };
    struct Shown {
        QString text;
        QString caption;
        Icon icon;
    };
    static void show(QWidget *parent, const QString &text, Icon icon);

    static void setTestMode(bool answerWithoutShowing);
    static const QList<Shown> &shown();
    static void clearShown();
    static void setScreenshotHook(std::function<void(QWidget *box)> hook);
};

} // namespace kavtec::lcs

// What the viewer's dialogs share: running a dialog (with a test seam that
// answers in place of the modal loop), controls that carry their numbers,
// the context help of the Part's maps, and the help file.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QDialog>

class QAbstractButton;
class QDialogButtonBox;

namespace qntrail {

// Runs a modal dialog: exec(), or the next test hook (which may change the
// dialog and returns its result).
int runDialog(QDialog &dialog);
void setNextDialogHook(std::function<int(QDialog &)> hook);
bool dialogHookPending();

// Puts the number on a control ("controlId") and returns it.
template <class Widget>
Widget *withId(Widget *widget, unsigned id)
{
    widget->setProperty("controlId", id);
    widget->setObjectName(QStringLiteral("control%1").arg(id));
    return widget;
}

// Opens the viewer's help: a command of common/help.h and its data.
int showViewerHelp(QWidget *window, unsigned command, std::uintptr_t data);

// A dialog with the "?" caption button whose F1, "What's This?" and right
// mouse button open the help topic of a control through its map.
class CContextHelpDlg : public QDialog {
    Q_OBJECT
public:
    // map: control number, topic, ..., ending 0, 0.
    CContextHelpDlg(std::vector<uint32_t> map, QWidget *parent);
    const std::vector<uint32_t> &helpMap() const { return map_; }
    unsigned topicOf(unsigned controlId) const;
    // The OK, Cancel and Help buttons (controls 1, 2 and 9).
    QDialogButtonBox *makeButtons();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void helpFor(QWidget *control, unsigned command);
    std::vector<uint32_t> map_;
};

} // namespace qntrail

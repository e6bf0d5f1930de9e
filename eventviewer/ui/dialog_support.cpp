#include "eventviewer/ui/dialog_support.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QWhatsThis>
#include <QPushButton>
#include <QQueue>

#include "eventviewer/core/resources.h"

#include "common/help.h"
#include "common/module.h"

namespace qntrail {

namespace {
QQueue<std::function<int(QDialog &)>> dialogHooks;
} // namespace

int runDialog(QDialog &dialog)
{
    if (!dialogHooks.isEmpty()) {
        auto hook = dialogHooks.dequeue();
        dialog.show();
        const int result = hook(dialog);
        dialog.hide();
        dialog.setResult(result);
        return result;
    }
    return dialog.exec();
}

void setNextDialogHook(std::function<int(QDialog &)> hook) { dialogHooks.enqueue(std::move(hook)); }
bool dialogHookPending() { return !dialogHooks.isEmpty(); }

int showViewerHelp(QWidget *window, unsigned command, std::uintptr_t data)
{
    static const Module module = moduleOf(reinterpret_cast<const void *>(&showViewerHelp), packVersion(6, 20, 0, 0));
    return ShowHelp(module, window, "QNTRAIL.HLP", command, data);
}

CContextHelpDlg::CContextHelpDlg(std::vector<uint32_t> map, QWidget *parent) : QDialog(parent), map_(std::move(map))
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, true);
}

unsigned CContextHelpDlg::topicOf(unsigned controlId) const
{
    for (std::size_t i = 0; i + 1 < map_.size() && map_[i] != 0; i += 2)
        if (map_[i] == controlId)
            return map_[i + 1];
    return 0;
}

QDialogButtonBox *CContextHelpDlg::makeButtons()
{
    auto *buttons = new QDialogButtonBox(this);
    withId(buttons->addButton(text(IDC_OK), QDialogButtonBox::AcceptRole), IDC_OK)->setDefault(true);
    withId(buttons->addButton(text(IDC_CANCEL), QDialogButtonBox::RejectRole), IDC_CANCEL);
    auto *help = withId(buttons->addButton(text(IDC_HELP_BUTTON), QDialogButtonBox::HelpRole), IDC_HELP_BUTTON);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] { helpFor(focusWidget(), HELP_WM_HELP); });
    return buttons;
}

void CContextHelpDlg::showEvent(QShowEvent *event)
{
    for (QWidget *child : findChildren<QWidget *>())
        if (child->property("controlId").isValid())
            child->installEventFilter(this);
    QDialog::showEvent(event);
}

void CContextHelpDlg::helpFor(QWidget *control, unsigned command)
{
    if (control && control != this)
        control->setFocus();
    // The map as WinHelp takes it: pairs of 32-bit numbers ending in 0, 0.
    static_assert(sizeof(uint32_t) == 4);
    std::vector<uint32_t> pairs = map_;
    pairs.push_back(0);
    pairs.push_back(0);
    // The control whose number the map is searched for (its parents when it
    // has none of its own).
    showViewerHelp(control ? control : this, command, reinterpret_cast<std::uintptr_t>(pairs.data()));
}

bool CContextHelpDlg::eventFilter(QObject *watched, QEvent *event)
{
    auto *control = qobject_cast<QWidget *>(watched);
    if (control && event->type() == QEvent::WhatsThis) {
        QWhatsThis::leaveWhatsThisMode(); // one click, one answer
        helpFor(control, HELP_WM_HELP);
        return true;
    }
    if (control && event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1) {
        if (static_cast<QKeyEvent *>(event)->modifiers() & Qt::ShiftModifier)
            QWhatsThis::enterWhatsThisMode(); // the next click picks the control
        else
            helpFor(control, HELP_WM_HELP);
        return true;
    }
    if (control && event->type() == QEvent::ContextMenu) {
        helpFor(control, HELP_CONTEXTMENU);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CContextHelpDlg::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1 && (event->modifiers() & Qt::ShiftModifier)) {
        QWhatsThis::enterWhatsThisMode();
        return;
    }
    if (event->key() == Qt::Key_F1) {
        helpFor(focusWidget(), HELP_WM_HELP);
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace qntrail

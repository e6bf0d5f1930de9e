/*
 * Builds the dialog that asks for the search text, starting with the last one selected so that
 * typing replaces it. The accept button follows the edit field and is disabled while the field is
 * empty; the caller runs the dialog and then reads needle().
 */
#include "eventviewer/ui/find_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "eventviewer/core/resources.h"

namespace qntrail {

namespace {
const std::vector<uint32_t> kFindMap = {IDC_FIND_LABEL, 400, IDC_FIND_TEXT, 400, IDC_OK, 401};
} // namespace

CFindDlg::CFindDlg(const QString &last, QWidget *parent) : CContextHelpDlg(kFindMap, parent)
{
    setObjectName(QStringLiteral("findDialog"));
    setWindowTitle(text(dialogText(IDD_FIND)));
    auto *label = withId(new QLabel(text(dialogText(IDD_FIND, IDC_FIND_LABEL)), this), IDC_FIND_LABEL);
    edit_ = withId(new QLineEdit(last, this), IDC_FIND_TEXT);
    edit_->selectAll();
    label->setBuddy(edit_);
    auto *row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(edit_, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    QDialogButtonBox *buttons = makeButtons();
    // Looked up by object name, so makeButtons() has to run first; the pointer is used without a
    // check.
    auto *findNext = findChild<QPushButton *>(QStringLiteral("control%1").arg(IDC_OK));
    findNext->setText(text(dialogText(IDD_FIND, IDC_OK)));
    findNext->setEnabled(!last.isEmpty());
    connect(edit_, &QLineEdit::textChanged, findNext, [findNext](const QString &t) { findNext->setEnabled(!t.isEmpty()); });
    layout->addWidget(buttons);
    edit_->setFocus();
    setMinimumWidth(fontMetrics().averageCharWidth() * 50);
}

QString CFindDlg::needle() const { return edit_->text(); }

} // namespace qntrail

#include "manager/sheets/property_sheet.h"

#include "manager/sheets/sheet_strings.h"
#include "manager/ui/help.h"
#include "manager/ui/seams.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kvkapps::sheets {

SheetPage::SheetPage(const QString &caption, const char *name, uint32_t helpTopic) : helpTopic_(helpTopic)
{
    setWindowTitle(caption);
    setObjectName(QString::fromLatin1(name));
}

QPushButton *SheetPage::button(const QString &label, uint32_t id)
{
    auto *b = new QPushButton(label, this);
    setControlId(b, id);
    b->setObjectName(QStringLiteral("button%1").arg(id));
    b->setAutoDefault(false);
    return b;
}

QGroupBox *SheetPage::group(const QString &title, uint32_t id)
{
    auto *g = new QGroupBox(title, this);
    if (id) {
        setControlId(g, id);
        g->setObjectName(QStringLiteral("group%1").arg(id));
    }
    return g;
}

QLabel *SheetPage::text(const QString &label, uint32_t id)
{
    auto *l = new QLabel(label, this);
    if (id) {
        setControlId(l, id);
        l->setObjectName(QStringLiteral("text%1").arg(id));
    }
    return l;
}

PropertySheet::PropertySheet(QWidget *owner, const QString &caption, const char *name) : QDialog(owner)
{
    setWindowTitle(caption);
    setObjectName(QString::fromLatin1(name));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("sheetTabs");
    layout->addWidget(tabs_);
    auto *buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    cancel_ = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    help_ = buttons->addButton(tr("Help"), QDialogButtonBox::HelpRole);
    ok_->setObjectName("sheetOk");
    cancel_->setObjectName("sheetCancel");
    help_->setObjectName("sheetHelp");
    setControlId(ok_, 1);
    setControlId(cancel_, 2);
    setControlId(help_, 9);
    ok_->setDefault(true);
    layout->addWidget(buttons);
    connect(ok_, &QPushButton::clicked, this, &PropertySheet::accept);
    connect(cancel_, &QPushButton::clicked, this, &PropertySheet::reject);
    connect(help_, &QPushButton::clicked, this, [this] {
        if (SheetPage *page = currentPage())
            showHelpTopic(this, page->helpTopic());
    });
    connect(tabs_, &QTabWidget::currentChanged, this, &PropertySheet::pageChanged);
}

void PropertySheet::addPage(SheetPage *page)
{
    pages_.push_back(page);
    tabs_->addTab(page, page->windowTitle());
}

void PropertySheet::cancelToClose() { cancel_->setText(tr("Close")); }

SheetPage *PropertySheet::currentPage() const
{
    return current_ >= 0 && current_ < int(pages_.size()) ? pages_[size_t(current_)] : nullptr;
}

void PropertySheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (current_ < 0 && !pages_.empty())
        pageChanged(tabs_->currentIndex());
}

void PropertySheet::pageChanged(int index)
{
    if (switching_ || index < 0)
        return;
    if (SheetPage *left = currentPage(); left && current_ != index) {
        if (!left->leaving()) {
            // The page refuses to be left: stay on it.
            switching_ = true;
            tabs_->setCurrentIndex(current_);
            switching_ = false;
            return;
        }
    }
    current_ = index;
    SheetPage *page = currentPage();
    page->shown_ = true;
    page->activated();
}

void PropertySheet::accept()
{
    // The page in front is left first; it may keep the sheet open.
    if (SheetPage *page = currentPage(); page && !page->leaving())
        return;
    for (SheetPage *page : pages_)
        if (page->wasShown())
            page->store();
    QDialog::accept();
}

int PropertySheet::run()
{
    new ContextHelp(this, configHelpTable());
    return DialogRunner::run(*this);
}

} // namespace kvkapps::sheets

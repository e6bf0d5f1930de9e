/*
 * Builds a tabbed dialog and steers its pages through activation, leaving and storing. Every tab
 * change ends in pageChanged, which asks the old page whether it may be left before it activates
 * the new one. OK and Apply both run apply(), which asks the front page the same question and then
 * stores the pages that were shown. A page's place in pages_ equals its tab index, and current_ is
 * the index last accepted.
 */
#include "common/property_sheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kavtec::desktop {

namespace {
// The numbers of the sheet's own buttons (IDOK, IDCANCEL, the Apply
// button and the Help button).
constexpr unsigned kOkId = 1, kCancelId = 2, kApplyId = 0x3021, kHelpId = 9;

QPushButton *numbered(QPushButton *button, const QString &text, unsigned id, const char *name)
{
    button->setText(text);
    button->setProperty("controlId", id);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}
} // namespace

PropertySheet::PropertySheet(QWidget *parent, const QString &caption, const QString &objectName,
                             const ButtonTexts &texts, PageFit fit)
    : QDialog(parent), fit_(fit)
{
    setWindowTitle(caption);
    setObjectName(objectName);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("sheetTabs"));
    buttons_ = new QDialogButtonBox(this);
    ok_ = numbered(buttons_->addButton(QDialogButtonBox::Ok), texts.ok, kOkId, "sheetOk");
    cancel_ = numbered(buttons_->addButton(QDialogButtonBox::Cancel), texts.cancel, kCancelId, "sheetCancel");
    // Without an Apply text apply_ stays null, which is why applyNow() and changed() test it.
    if (!texts.apply.isEmpty()) {
        apply_ = numbered(buttons_->addButton(QDialogButtonBox::Apply), texts.apply, kApplyId, "sheetApply");
        apply_->setEnabled(false);
        connect(apply_, &QPushButton::clicked, this, &PropertySheet::applyNow);
    }
    help_ = numbered(buttons_->addButton(QDialogButtonBox::Help), texts.help, kHelpId, "sheetHelp");
    ok_->setDefault(true);
    connect(buttons_, &QDialogButtonBox::accepted, this, &PropertySheet::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &PropertySheet::reject);
    connect(help_, &QPushButton::clicked, this, &PropertySheet::helpRequested);
    connect(tabs_, &QTabWidget::currentChanged, this, &PropertySheet::pageChanged);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons_);
}

void PropertySheet::addPage(QWidget *page, const QString &title)
{
    // The page goes into pages_ before its tab exists: adding the first tab makes it current and
    // emits currentChanged, so pageChanged looks the page up during addTab.
    pages_.push_back(page);
    QWidget *tab = page;
    if (fit_ == PageFit::ScrollWhenTooSmall) {
        // The scroll area is invisible while the page fits.
        auto *area = new QScrollArea;
        area->setObjectName(page->objectName() + QStringLiteral("Scroll"));
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setWidget(page);
        tab = area;
    }
    tabs_->addTab(tab, title.isEmpty() ? page->windowTitle() : title);
}

// Only the label changes; the button still rejects the dialog.
void PropertySheet::cancelToClose(const QString &text) { cancel_->setText(text); }

QWidget *PropertySheet::page(int index) const
{
    // An index of -1 gives null, so before a first page is accepted the casts of currentPage()
    // yield null and no page is asked to leave.
    return index >= 0 && index < int(pages_.size()) ? pages_[size_t(index)] : nullptr;
}

QWidget *PropertySheet::currentPage() const { return page(current_); }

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
    // The tab widget has already switched when this runs. Going from tab 0 to tab 2, index is 2
    // and current_ still 0; a refusal sets the tab back to 0. That emits currentChanged again, and
    // switching_ keeps the nested call from activating page 0 a second time.
    if (auto *left = qobject_cast<SheetPage *>(currentPage()); left && current_ != index && !left->leaving()) {
        // The page refuses to be left: stay on it.
        switching_ = true;
        tabs_->setCurrentIndex(current_);
        switching_ = false;
        return;
    }
    current_ = index;
    if (auto *front = qobject_cast<SheetPage *>(currentPage())) {
        front->shown_ = true;
        front->activated();
    }
}

bool PropertySheet::apply()
{
    // The page in front is left first; it may keep the sheet open.
    if (auto *front = qobject_cast<SheetPage *>(currentPage()); front && !front->leaving())
        return false;
    // Storing starts only after the front page agreed, so a refusal stores nothing. Pages never
    // brought to the front are skipped.
    for (QWidget *each : pages_)
        if (auto *sheetPage = qobject_cast<SheetPage *>(each); sheetPage && sheetPage->wasShown())
            sheetPage->store();
    return true;
}

bool PropertySheet::applyNow()
{
    if (!apply())
        return false;
    if (apply_)
        apply_->setEnabled(false);
    return true;
}

void PropertySheet::accept()
{
    // apply() is virtual, so an override also decides whether OK closes the sheet.
    if (apply())
        QDialog::accept();
}

void PropertySheet::changed()
{
    if (apply_)
        apply_->setEnabled(true);
}

} // namespace kavtec::desktop

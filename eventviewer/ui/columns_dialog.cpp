#include "eventviewer/ui/columns_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "eventviewer/core/resources.h"
#include "eventviewer/ui/type_icons.h"

namespace qntrail {

namespace {
const std::vector<uint32_t> kColumnsMap = {1005, 100, 1002, 101, 1003, 102, 1035, 108, 1001, 103, 1007, 104, 1010, 105};
enum { FieldRole = Qt::UserRole, WidthRole };

QListWidgetItem *makeItem(int field, int width)
{
    auto *item = new QListWidgetItem(fieldTitle(field));
    item->setData(FieldRole, field);
    item->setData(WidthRole, width);
    return item;
}
} // namespace

CColumnsDlg::CColumnsDlg(const Columns &columns, QWidget *parent) : CContextHelpDlg(kColumnsMap, parent)
{
    setObjectName(QStringLiteral("columnsDialog"));
    setWindowTitle(text(dialogText(IDD_COLUMNS)));
    shown_ = withId(new QListWidget(this), IDC_SHOWN);
    available_ = withId(new QListWidget(this), IDC_AVAILABLE);
    auto *shownLabel = new QLabel(text(dialogText(IDD_COLUMNS, IDC_SHOWN)), this);
    auto *availableLabel = new QLabel(text(dialogText(IDD_COLUMNS, IDC_AVAILABLE)), this);
    shownLabel->setBuddy(shown_);
    availableLabel->setBuddy(available_);
    auto button = [this](unsigned id, QStyle::StandardPixmap icon) {
        auto *b = withId(new QPushButton(this), id);
        // The buttons show images; their texts stay as tool tips and names.
        const QString label = text(dialogText(IDD_COLUMNS, id));
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(QString(label).remove(QLatin1Char('&')));
        b->setAccessibleName(label);
        b->setAutoDefault(false);
        return b;
    };
    add_ = button(IDC_ADD, QStyle::SP_ArrowLeft);
    remove_ = button(IDC_REMOVE, QStyle::SP_ArrowRight);
    up_ = button(IDC_UP, QStyle::SP_ArrowUp);
    down_ = button(IDC_DOWN, QStyle::SP_ArrowDown);
    auto *hint = withId(new QLabel(text(dialogText(IDD_COLUMNS, IDC_COLUMNS_HINT)), this), IDC_COLUMNS_HINT);
    hint->setWordWrap(true);

    for (const Column &column : columns)
        shown_->addItem(makeItem(column.field, column.width));
    for (int field = 0; field < kFieldCount; ++field) {
        bool isShown = false;
        for (const Column &column : columns)
            isShown = isShown || column.field == field;
        if (!isShown)
            insertAvailable(field);
    }

    auto *grid = new QGridLayout(this);
    grid->addWidget(shownLabel, 0, 0);
    grid->addWidget(availableLabel, 0, 2);
    grid->addWidget(shown_, 1, 0, 4, 1);
    auto *middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(add_);
    middle->addWidget(remove_);
    middle->addSpacing(12);
    middle->addWidget(up_);
    middle->addWidget(down_);
    middle->addStretch();
    grid->addLayout(middle, 1, 1, 4, 1);
    grid->addWidget(available_, 1, 2, 4, 1);
    grid->addWidget(hint, 5, 0, 1, 3);
    grid->addWidget(makeButtons(), 6, 0, 1, 3);

    connect(add_, &QPushButton::clicked, this, &CColumnsDlg::add);
    connect(remove_, &QPushButton::clicked, this, &CColumnsDlg::remove);
    connect(up_, &QPushButton::clicked, this, &CColumnsDlg::moveUp);
    connect(down_, &QPushButton::clicked, this, &CColumnsDlg::moveDown);
    connect(shown_, &QListWidget::currentRowChanged, this, &CColumnsDlg::updateButtons);
    connect(available_, &QListWidget::currentRowChanged, this, &CColumnsDlg::updateButtons);
    connect(shown_, &QListWidget::itemSelectionChanged, this, &CColumnsDlg::updateButtons);
    connect(available_, &QListWidget::itemSelectionChanged, this, &CColumnsDlg::updateButtons);
    updateButtons();
}

void CColumnsDlg::insertAvailable(int field)
{
    // Sorted by title.
    int row = 0;
    while (row < available_->count() && available_->item(row)->text().compare(fieldTitle(field)) < 0)
        ++row;
    available_->insertItem(row, makeItem(field, fieldInfo(field).defaultWidth));
}

Columns CColumnsDlg::columns() const
{
    Columns out;
    for (int row = 0; row < shown_->count() && int(out.size()) < kMaxColumns; ++row)
        out.push_back({shown_->item(row)->data(FieldRole).toInt(), shown_->item(row)->data(WidthRole).toInt()});
    return out;
}

void CColumnsDlg::add()
{
    const int from = available_->currentRow();
    if (from < 0 || !available_->currentItem()->isSelected())
        return;
    QListWidgetItem *item = available_->takeItem(from);
    item->setData(WidthRole, fieldInfo(item->data(FieldRole).toInt()).defaultWidth);
    const int before = shown_->currentItem() && shown_->currentItem()->isSelected() ? shown_->currentRow() : 0;
    shown_->insertItem(before, item);
    shown_->setCurrentRow(before);
    if (available_->count() > 0)
        available_->setCurrentRow(std::min(from, available_->count() - 1));
    updateButtons();
}

void CColumnsDlg::remove()
{
    const int from = shown_->currentRow();
    if (from < 0 || !shown_->currentItem()->isSelected())
        return;
    QListWidgetItem *item = shown_->takeItem(from);
    const int field = item->data(FieldRole).toInt();
    delete item;
    insertAvailable(field);
    if (shown_->count() > 0)
        shown_->setCurrentRow(std::min(from, shown_->count() - 1));
    updateButtons();
}

void CColumnsDlg::moveUp()
{
    const int row = shown_->currentRow();
    if (row <= 0)
        return;
    shown_->insertItem(row - 1, shown_->takeItem(row));
    shown_->setCurrentRow(row - 1);
    updateButtons();
}

void CColumnsDlg::moveDown()
{
    const int row = shown_->currentRow();
    if (row < 0 || row + 1 >= shown_->count())
        return;
    shown_->insertItem(row + 1, shown_->takeItem(row));
    shown_->setCurrentRow(row + 1);
    updateButtons();
}

void CColumnsDlg::updateButtons()
{
    const bool availableSelected = available_->currentItem() && available_->currentItem()->isSelected();
    const bool shownSelected = shown_->currentItem() && shown_->currentItem()->isSelected();
    const int row = shown_->currentRow();
    add_->setEnabled(availableSelected);
    remove_->setEnabled(shownSelected);
    up_->setEnabled(shownSelected && row > 0);
    down_->setEnabled(shownSelected && row + 1 < shown_->count());
}

CAboutDlg::CAboutDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(text(dialogText(IDD_ABOUT)));
    auto *icon = new QLabel(this);
    icon->setPixmap(programIcon(48));
    auto *title = new QLabel(QStringLiteral("<b>%1</b>").arg(text(dialogText(IDD_ABOUT)).toHtmlEscaped()), this);
    auto *version = withId(new QLabel(text(dialogText(IDD_ABOUT, IDC_VERSION)).replace(QLatin1String("%s"),
                                                                                       QStringLiteral("6.20")),
                                      this),
                           IDC_VERSION);
    auto *notice = withId(new QLabel(text(dialogText(IDD_ABOUT, IDC_ABOUT_NOTICE)), this), IDC_ABOUT_NOTICE);
    notice->setWordWrap(true);
    notice->setMinimumWidth(300);
    auto *buttons = new QDialogButtonBox(this);
    withId(buttons->addButton(text(IDC_OK), QDialogButtonBox::AcceptRole), IDC_OK);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto *grid = new QGridLayout(this);
    grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
    grid->addWidget(title, 0, 1);
    grid->addWidget(version, 1, 1);
    grid->addWidget(notice, 2, 1);
    grid->addWidget(buttons, 3, 0, 1, 2);
    adjustSize();
    // Centred on the desktop.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

} // namespace qntrail

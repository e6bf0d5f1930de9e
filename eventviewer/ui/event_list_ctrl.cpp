#include "eventviewer/ui/event_list_ctrl.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionFocusRect>

#include "eventviewer/core/profile.h"
#include "eventviewer/core/resources.h"
#include "eventviewer/ui/event_row_delegate.h"
#include "eventviewer/ui/message_box.h"

namespace qntrail {

CEventListCtrl::CEventListCtrl(CQnTrailDoc *document, Profile *profile, QWidget *parent)
    : QTableView(parent), doc_(document), profile_(profile), model_(new EventListModel(document, this))
{
    setProperty("controlId", 101);
    setObjectName(QStringLiteral("eventList"));
    setShowGrid(false);
    setWordWrap(false);
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setHorizontalScrollMode(ScrollPerPixel);
    setItemDelegate(new EventRowDelegate(this));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setHighlightSections(false);
    // A click on a column's header orders the rows by it (again: the other
    // way round); Time and Date are the View menu's newest and oldest first.
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setMinimumSectionSize(0);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CEventListCtrl::sortByColumn);

    model_->setTypeFilter(uint32_t(profile_->readInt("TypeFilter", 3)));
    loadShownSources();
    model_->setSortOrder(profile_->readInt("SortOrder", 0) == 1 ? SortOrder::OldestFirst : SortOrder::NewestFirst);
    setModel(model_);
    applyColumns(parseColumns(profile_->readString("Columns").value_or(QString())));
    updateRowHeight();

    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int width) {
        // The last column stretches to the row's end: that is no width the
        // user chose.
        if (section + 1 < model_->columnCount())
            model_->setColumnWidth(section, width);
        viewport()->update();
    });
    connect(model_, &QAbstractItemModel::modelReset, this, &CEventListCtrl::showSortIndicator);
    connect(model_, &QAbstractItemModel::layoutChanged, this, &CEventListCtrl::showSortIndicator);
    connect(model_, &EventListModel::filled, this, [this] {
        selectionModel()->clearSelection();
        if (model_->rowCount() > 0)
            selectionModel()->setCurrentIndex(model_->index(0, 0), QItemSelectionModel::NoUpdate);
    });
    connect(model_, &EventListModel::updatedIncrementally, this, [this] {
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        viewport()->update();
    });
}

CEventListCtrl::~CEventListCtrl() { saveSettings(); }

void CEventListCtrl::saveSettings()
{
    if (saved_)
        return;
    saved_ = true;
    profile_->writeString("Columns", formatColumns(model_->columns()));
    profile_->writeInt("TypeFilter", int(model_->typeFilter()));
    profile_->writeInt("SortOrder", int(model_->sortOrder()));
}

void CEventListCtrl::loadShownSources()
{
    std::vector<SourceEntry> sources;
    const bool read = doc_->log() ? doc_->log()->readSources(sources) : journal::readSources(sources);
    if (!read)
        MessageBox::show(text(IDS_SOURCES_FAILED), MessageBox::Exclamation, MessageBox::Ok, this);
    std::vector<uint32_t> shown;
    for (const SourceEntry &source : sources)
        if (source.viewed)
            shown.push_back(source.number);
    model_->setShownSources(std::move(shown));
}

int CEventListCtrl::measuredWidth(int field) const
{
    const QFontMetrics list(font());
    const QFontMetrics header(horizontalHeader()->font());
    int content = 0;
    switch (field) {
    case FieldType:
        // The icon, 18 pixels, then the longest name in this language.
        for (uint32_t type : {TypeError, TypeWarning, TypeInfo, TypeDebug})
            content = std::max(content, 18 + list.horizontalAdvance(EventListModel::typeName(type)));
        break;
    case FieldDate: content = list.horizontalAdvance(QStringLiteral("00/00/0000")); break;
    case FieldTime: content = list.horizontalAdvance(QStringLiteral("00:00:00 MM")); break;
    case FieldEvent: content = list.horizontalAdvance(QStringLiteral("000000")); break;
    default: return fieldInfo(field).defaultWidth;
    }
    // Text is cut 4 pixels short of the column's edge; the header adds its
    // margins and the sort arrow.
    const int title = header.horizontalAdvance(fieldTitle(field))
                    + 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this) + 12;
    return std::max({fieldInfo(field).defaultWidth, content + 8, title});
}

void CEventListCtrl::applyColumns(const Columns &columns)
{
    model_->setColumns(columns);
    // A column at its field's default width has not been sized by the user:
    // it is shown as wide as its texts need in this font and language (and
    // stays the default in the settings, measured again next time).
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column &column = columns[i];
        horizontalHeader()->resizeSection(int(i), column.width == fieldInfo(column.field).defaultWidth
                                                      ? measuredWidth(column.field)
                                                      : column.width);
    }
    // resizeSection reports back through sectionResized; keep the widths asked for.
    for (std::size_t i = 0; i < columns.size(); ++i)
        model_->setColumnWidth(int(i), columns[i].width);
}

void CEventListCtrl::sortByColumn(int section)
{
    if (section < 0 || section >= int(model_->columns().size()))
        return;
    const int field = model_->columns()[std::size_t(section)].field;
    if (field == FieldTime || field == FieldDate) {
        const bool newest = model_->sortField() < 0 && model_->sortOrder() == SortOrder::NewestFirst;
        model_->sortByField(field, newest ? Qt::AscendingOrder : Qt::DescendingOrder);
    } else {
        const bool again = model_->sortField() == field && model_->fieldSortOrder() == Qt::AscendingOrder;
        model_->sortByField(field, again ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
    emit sortChanged();
}

void CEventListCtrl::showSortIndicator()
{
    const Columns &columns = model_->columns();
    const int wanted = model_->sortField();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int field = columns[i].field;
        const bool match = wanted >= 0 ? field == wanted : (field == FieldDate || field == FieldTime);
        if (!match)
            continue;
        const Qt::SortOrder order = wanted >= 0 ? model_->fieldSortOrder()
                                  : model_->sortOrder() == SortOrder::NewestFirst ? Qt::DescendingOrder
                                                                                  : Qt::AscendingOrder;
        QSignalBlocker quiet(horizontalHeader());
        horizontalHeader()->setSortIndicator(int(i), order);
        return;
    }
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
}

void CEventListCtrl::setListFont(const QFont &font)
{
    setFont(font);
    updateRowHeight();
    applyColumns(model_->columns()); // measured columns follow the new font
    viewport()->update();
}

void CEventListCtrl::updateRowHeight()
{
    verticalHeader()->setDefaultSectionSize(std::max(17, QFontMetrics(font()).height() + 1));
}

std::vector<int> CEventListCtrl::selectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

QStringList CEventListCtrl::textLines(const std::vector<int> &rows) const
{
    QStringList lines;
    lines.reserve(qsizetype(rows.size()));
    for (int row : rows)
        lines << model_->textLine(row);
    return lines;
}

QStringList CEventListCtrl::allTextLines() const
{
    std::vector<int> rows(std::size_t(model_->rowCount()));
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = int(i);
    return textLines(rows);
}

void CEventListCtrl::copySelection()
{
    BusyScope busy(doc_->prompter());
    QString clip;
    for (const QString &line : textLines(selectedRows()))
        clip += line + QStringLiteral("\r\n");
    clip += QStringLiteral("\r\n");
    QApplication::clipboard()->setText(clip);
}

void CEventListCtrl::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    // The focus rectangle covers the whole row.
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !hasFocus())
        return;
    const int top = rowViewportPosition(current.row());
    const QRect row(0, top, viewport()->width(), rowHeight(current.row()));
    QPainter painter(viewport());
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = row.adjusted(0, 0, -1, -1);
    option.backgroundColor = palette().color(QPalette::Base);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void CEventListCtrl::contextMenuEvent(QContextMenuEvent *event)
{
    emit contextMenuWanted(event->globalPos());
    event->accept();
}

} // namespace qntrail

#include "eventviewer/ui/event_list_ctrl.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QPainter>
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
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setMinimumSectionSize(0);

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

void CEventListCtrl::applyColumns(const Columns &columns)
{
    model_->setColumns(columns);
    for (std::size_t i = 0; i < columns.size(); ++i)
        horizontalHeader()->resizeSection(int(i), columns[i].width);
    // resizeSection reports back through sectionResized; keep the widths asked for.
    for (std::size_t i = 0; i < columns.size(); ++i)
        model_->setColumnWidth(int(i), columns[i].width);
}

void CEventListCtrl::setListFont(const QFont &font)
{
    setFont(font);
    updateRowHeight();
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
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString clip;
    for (const QString &line : textLines(selectedRows()))
        clip += line + QStringLiteral("\r\n");
    clip += QStringLiteral("\r\n");
    QApplication::clipboard()->setText(clip);
    QApplication::restoreOverrideCursor();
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

#include "eventviewer/ui/event_row_delegate.h"

#include <QHeaderView>
#include <QPainter>
#include <QTableView>

#include "eventviewer/core/event_list_model.h"
#include "eventviewer/ui/type_icons.h"

namespace qntrail {

QString cutText(const QFontMetrics &metrics, const QString &text, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString dots = QStringLiteral("...");
    if (metrics.horizontalAdvance(dots) > width)
        return {};
    // The longest prefix that fits with "..." (advance grows with the prefix).
    int low = 0, high = int(text.size()) - 1;
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (metrics.horizontalAdvance(text.left(mid) + dots) <= width)
            low = mid;
        else
            high = mid - 1;
    }
    return text.left(low) + dots;
}

EventRowDelegate::EventRowDelegate(QTableView *view) : QStyledItemDelegate(view), view_(view) {}

QSize EventRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {0, std::max(17, option.fontMetrics.height() + 1)};
}

void EventRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = static_cast<const EventListModel *>(index.model());
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette &palette = option.palette;
    const QColor background = selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base);
    const QColor foreground = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    const QRect cell = option.rect;

    painter->save();
    painter->fillRect(cell, background);
    painter->setPen(foreground);
    painter->setFont(option.font);
    painter->setClipRect(cell);
    const QFontMetrics &metrics = option.fontMetrics;
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;

    if (model->data(index, EventListModel::UnknownRole).toBool()) {
        // One text across the whole row: each cell draws its part of it.
        const int rowLeft = cell.left() - view_->columnViewportPosition(index.column())
                            + view_->columnViewportPosition(0);
        const QString unknown = EventListModel::unknownEventText(model->idAt(index.row()));
        painter->drawText(QRect(rowLeft + 2, cell.top(), view_->viewport()->width(), cell.height()), flags,
                          unknown);
        painter->restore();
        return;
    }

    const int field = model->columns()[std::size_t(index.column())].field;
    const QString text = index.data(Qt::DisplayRole).toString();
    if (field == FieldType) {
        int textLeft = cell.left() + 2;
        if (cell.width() > 16) {
            const QPixmap icon = typeIcon(index.data(EventListModel::TypeRole).toUInt());
            if (!icon.isNull())
                painter->drawPixmap(cell.left(), cell.top() + (cell.height() - 16) / 2, icon);
            textLeft = cell.left() + 18;
        }
        const QRect area(textLeft, cell.top(), cell.right() - textLeft + 1, cell.height());
        painter->drawText(area, flags, cutText(metrics, text, cell.width() - (textLeft - cell.left()) - 4));
    } else {
        painter->drawText(cell.adjusted(2, 0, 0, 0), flags, cutText(metrics, text, cell.width() - 4));
    }
    painter->restore();
}

} // namespace qntrail

// Draws the rows of the event list: selection colours, each text cut with
// "..." to its column, the type image with the name 18 pixels to its right,
// and the "Unknown Event" text of a record that cannot be read.
#pragma once

#include <QStyledItemDelegate>

class QTableView;

namespace qntrail {

// The text cut from its end with "..." appended until it fits in width
// pixels; empty when not even "..." fits.
QString cutText(const QFontMetrics &metrics, const QString &text, int width);

class EventRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit EventRowDelegate(QTableView *view);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QTableView *view_;
};

} // namespace qntrail

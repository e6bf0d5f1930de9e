#include "clocksync/applet/event_log_page.h"

#include "clocksync/applet/applet_text.h"
#include "clocksync/engine/messages.h"
#include "kavtec/journal32.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kavtec::lcs {

namespace {

// An open default log for the length of one operation.
struct OpenLog {
    QNHANDLE handle = nullptr;
    OpenLog() { QNOpenLog(nullptr, &handle); }
    ~OpenLog() { QNCloseLog(handle); }
};

QString firstLine(const char *message)
{
    QString text = QString::fromUtf8(message);
    qsizetype end = text.indexOf(QRegularExpression("[\r\n]"));
    return end < 0 ? text : text.left(end);
}

} // namespace

QPixmap eventImage(int index)
{
    QPixmap image(20, 20);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (index == 1) { // information: a blue disc with an "i"
        p.setBrush(QColor(30, 100, 210));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(2, 2, 16, 16));
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawPoint(QPointF(10, 6.5));
        p.drawLine(QPointF(10, 9.5), QPointF(10, 14.5));
    } else if (index == 2) { // error: a red disc with a white cross
        p.setBrush(QColor(200, 30, 30));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(2, 2, 16, 16));
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(7, 7), QPointF(13, 13));
        p.drawLine(QPointF(13, 7), QPointF(7, 13));
    } else { // warning: a yellow triangle with "!"
        QPolygonF triangle({QPointF(10, 2), QPointF(18.5, 17.5), QPointF(1.5, 17.5)});
        p.setBrush(QColor(240, 190, 20));
        p.setPen(QPen(QColor(150, 110, 0), 1));
        p.drawPolygon(triangle);
        p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10, 7), QPointF(10, 11.5));
        p.drawPoint(QPointF(10, 14.5));
    }
    return image;
}

int eventImageOf(uint32_t type)
{
    switch (type) {
    case QN_TYPE_INFORMATION: return 1;
    case QN_TYPE_ERROR: return 2;
    default: return 0;
    }
}

EventLogPage::EventLogPage(QWidget *parent) : QWidget(parent)
{
    setObjectName("dialog302");
    setProperty("controlId", 302);
    auto *layout = new QVBoxLayout(this);
    auto *note = new QLabel(controlText(1044, "These events also appear in the Network Event Viewer."));
    note->setWordWrap(true);
    list_ = new QTreeWidget;
    list_->setObjectName("control1016");
    list_->setProperty("controlId", 1016);
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows); // full-row selection
    list_->setSortingEnabled(false);
    list_->header()->setSectionsClickable(false);
    list_->setHeaderLabels({tableText(IDS_TIME), tableText(IDS_DATE), tableText(IDS_EVENT)});
    const int unit = fontMetrics().averageCharWidth();
    list_->setColumnWidth(0, unit * 10);
    list_->setColumnWidth(1, unit * 10);
    list_->setColumnWidth(2, unit * 100);
    text_ = new QLabel;
    text_->setObjectName("control1017");
    text_->setProperty("controlId", 1017);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setMinimumHeight(fontMetrics().lineSpacing() * 3 + 4);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(note);
    layout->addWidget(list_, 1);
    layout->addWidget(text_);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
    fill();
}

void EventLogPage::fill()
{
    list_->setUpdatesEnabled(false);
    list_->clear();
    text_->clear();
    OpenLog log;
    if (log.handle) {
        QNEventRecord record;
        QNEventText text;
        QList<QTreeWidgetItem *> rows;
        for (int rc = QNReadNewest(log.handle, &record, sizeof record); rc == QN_OK;
             rc = QNReadOlder(log.handle, &record, sizeof record)) {
            if (record.source != kEventSource || QNFormatRecord(log.handle, &record, &text, sizeof text) != QN_OK)
                continue;
            auto *row = new QTreeWidgetItem(
                {QString::fromUtf8(text.time), QString::fromUtf8(text.date), firstLine(text.message)});
            row->setIcon(0, eventImage(eventImageOf(record.type)));
            row->setData(0, Qt::UserRole, uint(record.id));
            rows.append(row);
        }
        list_->addTopLevelItems(rows);
        if (!rows.isEmpty())
            for (int c = 0; c < 3; ++c)
                list_->resizeColumnToContents(c);
    }
    list_->setUpdatesEnabled(true);
}

void EventLogPage::selectionChanged()
{
    const auto selected = list_->selectedItems();
    if (selected.size() != 1) {
        text_->clear();
        return;
    }
    OpenLog log;
    QNEventRecord record;
    QNEventText text;
    if (log.handle && QNReadRecord(log.handle, selected.front()->data(0, Qt::UserRole).toUInt(), &record,
                                   sizeof record) == QN_OK
        && QNFormatRecord(log.handle, &record, &text, sizeof text) == QN_OK)
        text_->setText(QString::fromUtf8(text.message).trimmed());
    else
        text_->clear();
}

} // namespace kavtec::lcs

// Prints rows of the event list on pages: the title with the print date and
// time, a rule, the column titles in bold, the rows (Data wrapped over several
// lines), a rule and "Page %d" at the bottom of each page.
#pragma once

#include <vector>

#include <QDateTime>
#include <QFont>
#include <QStringList>

class QPagedPaintDevice;
class QFontMetrics;

namespace qntrail {

class EventListModel;

// text wrapped at word boundaries (long words broken) into lines of at most
// width pixels; line breaks in text start new lines.
QStringList wrapLines(const QFontMetrics &metrics, const QString &text, int width);

struct PrintJob {
    QString title;
    QDateTime started;       // the date and time shown on each page
    QFont listFont;          // printed at 8 points
    std::vector<int> rows;   // in list order
};

class EventPrinter {
public:
    static constexpr int kMaxPages = 10000;
    // The number of pages printed; 0 when the page holds no line of rows
    // (printing cancelled) or the device could not be painted on.
    static int print(QPagedPaintDevice &device, const EventListModel &model, const PrintJob &job);
};

} // namespace qntrail

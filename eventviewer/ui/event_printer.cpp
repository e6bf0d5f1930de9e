#include "eventviewer/ui/event_printer.h"

#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>

#include "eventviewer/core/event_list_model.h"
#include "eventviewer/core/resources.h"

namespace qntrail {

QStringList wrapLines(const QFontMetrics &metrics, const QString &text, int width)
{
    QStringList out;
    QString normal = text;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString &paragraph : normal.split(QLatin1Char('\n'))) {
        QString line;
        const QStringList words = paragraph.split(QLatin1Char(' '));
        for (int w = 0; w < words.size(); ++w) {
            QString word = words[w];
            const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (metrics.horizontalAdvance(candidate) <= width) {
                line = candidate;
                continue;
            }
            if (!line.isEmpty())
                out << line;
            line.clear();
            // A word wider than the column is broken where it must be.
            while (metrics.horizontalAdvance(word) > width && word.size() > 1) {
                int fit = 1;
                while (fit < word.size() && metrics.horizontalAdvance(word.left(fit + 1)) <= width)
                    ++fit;
                out << word.left(fit);
                word = word.mid(fit);
            }
            line = word;
        }
        out << line;
    }
    // A text ending in a line break has no empty last line.
    while (out.size() > 1 && out.last().isEmpty())
        out.removeLast();
    return out;
}

int EventPrinter::print(QPagedPaintDevice &device, const EventListModel &model, const PrintJob &job)
{
    QFont font = job.listFont;
    font.setPointSizeF(8);
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics metrics(font, &device);
    const int lineHeight = metrics.height() + metrics.leading();
    const int dpi = device.logicalDpiX();
    const int left = dpi * 3 / 4;
    const int margin = dpi / 4;
    const int pageWidth = device.width();
    const int pageHeight = device.height();
    const int linesPerPage = (pageHeight - 2 * margin) / std::max(1, lineHeight) - 6;
    if (linesPerPage < 1)
        return 0;

    const Columns &columns = model.columns();
    const int zero = metrics.horizontalAdvance(QLatin1Char('0'));
    std::vector<int> widths;
    for (const Column &column : columns)
        widths.push_back(fieldInfo(column.field).characters * zero);

    const QString date = QLocale().toString(job.started.date(), QLocale::ShortFormat);
    const QString time = QLocale().toString(job.started.time(), QLocale::ShortFormat);
    const int right = pageWidth - margin;
    // Every column ends inside the right margin: the last one (and one that
    // would cross the margin) gets what is left, and Data wraps at the width
    // it is printed in.
    std::vector<int> lefts, drawn;
    for (int x = left, c = 0; c < int(columns.size()); ++c) {
        const bool last = c + 1 == int(columns.size());
        lefts.push_back(x);
        drawn.push_back(std::max(0, last ? right - x : std::min(widths[std::size_t(c)], right - x)));
        x = std::min(right, x + widths[std::size_t(c)] + zero);
    }

    QPainter painter;
    if (!painter.begin(&device))
        return 0;
    const QPen rulePen(Qt::black, std::max(1, dpi / 96));

    int page = 0;
    int line = 0;  // row lines used on the current page
    auto startPage = [&] {
        if (page > 0)
            device.newPage();
        ++page;
        line = 0;
        int y = margin;
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(left, y, right - left, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, job.title);
        painter.drawText(QRect(left, y, right - left, lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                         date + QLatin1Char(' ') + time);
        y += lineHeight + lineHeight / 2;
        painter.setPen(rulePen);
        painter.drawLine(left, y, right, y);
        y += lineHeight / 2;
        painter.setFont(bold);
        painter.setPen(Qt::black);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            painter.save();
            painter.setClipRect(QRect(lefts[c], y, drawn[c], lineHeight));
            painter.drawText(QRect(lefts[c], y, drawn[c], lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             fieldTitle(columns[c].field));
            painter.restore();
        }
        painter.setFont(font);
    };
    auto finishPage = [&] {
        const int bodyTop = margin + 3 * lineHeight;
        const int ruleY = bodyTop + linesPerPage * lineHeight + lineHeight / 2;
        painter.setPen(rulePen);
        painter.drawLine(left, ruleY, right, ruleY);
        painter.setPen(Qt::black);
        painter.drawText(QRect(left, pageHeight - margin - lineHeight, right - left, lineHeight), Qt::AlignCenter,
                         text(IDS_PAGE).replace(QLatin1String("%d"), QString::number(page)));
    };

    startPage();
    for (int row : job.rows) {
        const RecordText *record = model.recordText(row);
        // The cells of the row, each wrapped (only Data has more than one line
        // unless a text is wider than its column).
        std::vector<QStringList> cells;
        int rowLines = 1;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            QString cell;
            if (record)
                cell = model.fieldText(*record, columns[c].field, true);
            else if (c == 0)
                cell = EventListModel::unknownEventText(model.idAt(row));
            QStringList lines = columns[c].field == FieldData ? wrapLines(metrics, cell, std::max(drawn[c], zero))
                                                              : QStringList{cell};
            rowLines = std::max(rowLines, int(lines.size()));
            cells.push_back(std::move(lines));
        }
        int done = 0;
        while (done < rowLines) {
            if (line >= linesPerPage || (line > 0 && rowLines - done > linesPerPage - line && done == 0)) {
                finishPage();
                if (page >= kMaxPages) {
                    painter.end();
                    return page;
                }
                startPage();
            }
            const int take = std::min(rowLines - done, linesPerPage - line);
            const int y = margin + 3 * lineHeight + line * lineHeight;
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const int x = lefts[c];
                const int width = drawn[c];
                painter.save();
                painter.setClipRect(QRect(x, y, width, take * lineHeight));
                for (int l = 0; l < take; ++l)
                    if (done + l < cells[c].size())
                        painter.drawText(QRect(x, y + l * lineHeight, width, lineHeight),
                                         Qt::AlignLeft | Qt::AlignVCenter, cells[c][done + l]);
                painter.restore();
            }
            done += take;
            line += take;
        }
    }
    finishPage();
    painter.end();
    return page;
}

} // namespace qntrail

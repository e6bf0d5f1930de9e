/*
 * Picks an export format from a file name and turns listed rows into CSV or JSON Lines bytes.
 * exportRows() walks the rows in the order given, takes the texts from the model and appends one
 * record per row, leaving the CSV quoting to csvRecord(). A row whose record cannot be read is
 * still exported, with the text of unknownEventText() as its message. For ExportFormat::Text the
 * result is empty.
 */
#include "eventviewer/core/export.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include "eventviewer/core/event_list_model.h"

namespace qntrail {

ExportFormat exportFormatOf(const QString &path)
{
    const QString suffix = path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), -1).toLower();
    // Without a dot section() returns the whole name, so a file called just "csv" would pass for
    // CSV. Dots in directory names do not count: "/a.csv/today" is Text.
    if (!path.section(QLatin1Char('/'), -1).contains(QLatin1Char('.')))
        return ExportFormat::Text;
    if (suffix == QLatin1String("csv"))
        return ExportFormat::Csv;
    if (suffix == QLatin1String("jsonl") || suffix == QLatin1String("json"))
        return ExportFormat::JsonLines;
    return ExportFormat::Text;
}

QString csvRecord(const QStringList &fields)
{
    QStringList out;
    out.reserve(fields.size());
    for (const QString &field : fields) {
        if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) || field.contains(QLatin1Char('\r'))
            || field.contains(QLatin1Char('\n'))) {
            QString quoted = field;
            // Inner quotes are doubled before the outer pair is added, or that pair would be
            // doubled too: a"b becomes "a""b".
            quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
            out << QLatin1Char('"') + quoted + QLatin1Char('"');
        } else {
            out << field;
        }
    }
    return out.join(QLatin1Char(','));
}

namespace {
// The line break that ends most catalog texts is no part of the record.
QString withoutFinalBreak(QString text)
{
    // Takes off all trailing breaks, not just one: "x\r\n\r\n" becomes "x".
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}
} // namespace

QByteArray exportRows(const EventListModel &model, const std::vector<int> &rows, ExportFormat format)
{
    constexpr int kCsvFields[] = {FieldDate, FieldTime, FieldType, FieldSource, FieldEvent, FieldData};
    QByteArray out;
    if (format == ExportFormat::Csv) {
        QStringList titles;
        for (int field : kCsvFields)
            titles << fieldTitle(field);
        out += csvRecord(titles).toUtf8() + "\r\n";
    }
    for (int row : rows) {
        const RecordText *record = model.recordText(row);
        const uint32_t id = model.idAt(row);
        if (format == ExportFormat::Csv) {
            QStringList fields;
            // An unreadable record gives five empty fields and the text in Data, so the row keeps
            // its six columns.
            for (int field : kCsvFields)
                fields << (record ? (field == FieldData ? withoutFinalBreak(record->message)
                                                        : model.fieldText(*record, field, true))
                                  : field == FieldData ? EventListModel::unknownEventText(id) : QString());
            out += csvRecord(fields).toUtf8() + "\r\n";
        } else if (format == ExportFormat::JsonLines) {
            // A uint32_t would be ambiguous between the number constructors of QJsonValue; qint64
            // also keeps 4294967295 positive.
            QJsonObject object{{QStringLiteral("id"), qint64(id)}};
            if (record) {
                // With Qt::UTC the text ends in Z: 0 gives 1970-01-01T00:00:00Z.
                object.insert(QStringLiteral("time"), QDateTime::fromSecsSinceEpoch(record->timeWritten, Qt::UTC)
                                                          .toString(Qt::ISODate));
                object.insert(QStringLiteral("date"), record->date);
                object.insert(QStringLiteral("localTime"), record->time);
                object.insert(QStringLiteral("type"), EventListModel::typeName(record->type));
                object.insert(QStringLiteral("source"), record->source);
                object.insert(QStringLiteral("event"), qint64(record->event));
                object.insert(QStringLiteral("message"), withoutFinalBreak(record->message));
            } else {
                object.insert(QStringLiteral("message"), EventListModel::unknownEventText(id));
            }
            // Compact output has no line breaks and those inside a message are escaped, so each
            // object stays on one line.
            out += QJsonDocument(object).toJson(QJsonDocument::Compact) + "\n";
        }
    }
    return out;
}

} // namespace qntrail

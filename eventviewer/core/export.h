// Exporting the listed events for other programs: CSV (RFC 4180: UTF-8,
// a header row, CRLF line ends, fields quoted when they hold a comma, a
// quote or a line break) and JSON Lines (one JSON object per event).
#pragma once

#include <vector>

#include <QString>
#include <QStringList>

namespace qntrail {

class EventListModel;

enum class ExportFormat { Text, Csv, JsonLines };

// The format a file name asks for by its extension (.csv, .jsonl or
// .json); text for any other.
ExportFormat exportFormatOf(const QString &path);

// One CSV record (without its line end).
QString csvRecord(const QStringList &fields);

// The export of `rows` of the model, in that order, as bytes of the format.
// CSV columns: Date, Time, Type, Source, Event, Data (titles in the
// program's language); JSON keys: id, time (UTC, ISO 8601), date and
// localTime (as listed), type, source, event, message. A message's final
// line break is left out; breaks inside it stay.
QByteArray exportRows(const EventListModel &model, const std::vector<int> &rows, ExportFormat format);

} // namespace qntrail

#include "eventviewer/core/columns.h"

#include <QStringList>

#include "eventviewer/core/resources.h"

namespace qntrail {

namespace {
constexpr FieldInfo kFields[kFieldCount] = {
    {IDS_COL_TIME, 70, 13},
    // Wide enough for a whole date ("2026-12-20", "20.12.2026") in today's
    // desktop fonts; the classic 65 pixels cut it after the month.
    {IDS_COL_DATE, 85, 11},
    {IDS_COL_TYPE, 75, 9},
    {IDS_COL_SOURCE, 80, 15},
    {IDS_COL_DATA, 300, 50},
    {IDS_COL_EVENT, 55, 7},
};
} // namespace

const FieldInfo &fieldInfo(int field) { return kFields[field]; }

QString fieldTitle(int field) { return text(kFields[field].titleId); }

Columns defaultColumns() { return {{2, 75}, {1, 85}, {0, 70}, {3, 80}, {4, 300}}; }

QString formatColumns(const Columns &columns)
{
    QString out = QString::number(columns.size());
    for (const Column &column : columns)
        out += QStringLiteral(",%1,%2").arg(column.field).arg(column.width);
    return out;
}

Columns parseColumns(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    bool ok = false;
    const int count = parts.value(0).trimmed().toInt(&ok);
    Columns columns;
    if (ok) {
        for (int i = 0; i < count && i < kMaxColumns && 2 + 2 * i < parts.size(); ++i) {
            bool fieldOk = false, widthOk = false;
            const int field = parts[1 + 2 * i].trimmed().toInt(&fieldOk);
            const int width = parts[2 + 2 * i].trimmed().toInt(&widthOk);
            if (fieldOk && widthOk && field >= 0 && field < kFieldCount)
                columns.push_back({field, width});
        }
    }
    return columns.empty() ? defaultColumns() : columns;
}

} // namespace qntrail

// The list's fields and the shown columns: the fixed table of five fields,
// the default columns and the "Columns" profile text.
#pragma once

#include <vector>

#include <QString>

namespace qntrail {

// Fields 0 to 4 are the classic ones; 5, the event number, came later and
// is shown only when the user adds it (the defaults and the stored
// "Columns" format are unchanged).
enum Field : int { FieldTime = 0, FieldDate = 1, FieldType = 2, FieldSource = 3, FieldData = 4, FieldEvent = 5 };
constexpr int kFieldCount = 6;
constexpr int kMaxColumns = kFieldCount;

struct FieldInfo {
    unsigned titleId;
    int defaultWidth;  // pixels
    int characters;    // width in characters for text lines and printing
};
const FieldInfo &fieldInfo(int field);
QString fieldTitle(int field);

struct Column {
    int field;
    int width;
    bool operator==(const Column &) const = default;
};
using Columns = std::vector<Column>;

Columns defaultColumns();
// "5,2,75,1,85,0,70,3,80,4,300": the count, then field and width of each column.
QString formatColumns(const Columns &columns);
// At most kMaxColumns columns; pairs with an unknown field are skipped; a
// text that yields no column gives the defaults.
Columns parseColumns(const QString &text);

} // namespace qntrail

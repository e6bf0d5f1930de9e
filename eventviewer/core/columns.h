// The list's fields and the shown columns: the fixed table of five fields,
// the default columns and the "Columns" profile text.
#pragma once

#include <vector>

#include <QString>

namespace qntrail {

enum Field : int { FieldTime = 0, FieldDate = 1, FieldType = 2, FieldSource = 3, FieldData = 4 };
constexpr int kFieldCount = 5;
constexpr int kMaxColumns = 5;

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
// At most five columns; pairs with a field outside 0..4 are skipped; a text
// that yields no column gives the defaults.
Columns parseColumns(const QString &text);

} // namespace qntrail

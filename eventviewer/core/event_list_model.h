// The contents of the event list: which records are listed (type filter and
// shown sources), in which order, and how the list follows the log as it grows
// and wraps. One row per record; a row holds only the record identifier and
// its texts are fetched from the document when the row is drawn.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QAbstractTableModel>

#include "eventviewer/core/columns.h"
#include "eventviewer/core/qntrail_doc.h"

namespace qntrail {

// x in [p, q] on identifiers that wrap: p <= x <= q when p <= q, else x >= p or x <= q.
constexpr bool inWrappedRange(uint32_t x, uint32_t p, uint32_t q)
{
    return p <= q ? (p <= x && x <= q) : (x >= p || x <= q);
}

enum class SortOrder : int { NewestFirst = 0, OldestFirst = 1 };

// The filter's time range (UTC seconds since 1970): records written from
// `from` to `to`, or within the last `lastSeconds` before now; all when empty.
struct TimeRange {
    std::optional<uint32_t> from;
    std::optional<uint32_t> to;
    std::optional<uint32_t> lastSeconds;
    bool empty() const { return !from && !to && !lastSeconds; }
    bool contains(uint32_t time, uint32_t now) const;
    bool operator==(const TimeRange &) const = default;
};

class EventListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { TypeRole = Qt::UserRole + 1, IdRole, UnknownRole, FullTextRole };

    explicit EventListModel(CQnTrailDoc *document, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const Columns &columns() const { return columns_; }
    void setColumns(const Columns &columns);
    void setColumnWidth(int column, int width);
    SortOrder sortOrder() const { return order_; }
    // Refills only when the order changes; true when it did.
    bool setSortOrder(SortOrder order);
    uint32_t typeFilter() const { return typeFilter_; }
    void setTypeFilter(uint32_t mask) { typeFilter_ = mask; }
    const std::vector<uint32_t> &shownSources() const { return shownSources_; }
    void setShownSources(std::vector<uint32_t> sources);
    bool passes(uint32_t type, uint32_t source) const;
    bool passes(uint32_t type, uint32_t source, uint32_t timeWritten) const;
    const TimeRange &timeRange() const { return timeRange_; }
    void setTimeRange(const TimeRange &range) { timeRange_ = range; }
    // Records in the log's range as last read, listed or not.
    std::size_t totalRecords() const { return total_; }

    // A header click: rows ordered by a field's text (Type by its value,
    // Event by its number), ties in time order. Time and Date are the
    // sort order itself. sortField() is -1 while the rows are in time order.
    void sortByField(int field, Qt::SortOrder order);
    int sortField() const { return sortField_; }
    Qt::SortOrder fieldSortOrder() const { return fieldOrder_; }

    uint32_t idAt(int row) const;
    // The first row after `after` (-1: from the top) whose texts contain
    // `needle` without regard to case, going on from the top after the last
    // row; -1 when no row has it.
    int findRow(const QString &needle, int after) const;
    // The row's texts from the document (cached for the rows being drawn);
    // null when the record cannot be read.
    const RecordText *recordText(int row) const;
    // The text of a field as the list shows it (Data up to its first line break).
    QString fieldText(const RecordText &text, int field, bool wholeData) const;
    // The text line of a row for copy, save and print.
    QString textLine(int row) const;
    static QString unknownEventText(uint32_t id);
    static QString typeName(uint32_t type);

    // Fills the list with the records of the given state of the log.
    void fullFill(const LogState &state);
    void incrementalUpdate(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    void removeAll();

signals:
    // After a full fill: the first row gets the focus only.
    void filled();
    // After an incremental update: the focus is taken away.
    void updatedIncrementally();
    // A drawn row's record could not be read.
    void recordMissing();

private:
    void onDocumentUpdate(QObject *sender, int hint, const UpdateHint &object);
    // Puts the rows in the field order again (after rows came or went).
    void resort();
    void computeSorted();

    CQnTrailDoc *doc_;
    // Record identifiers oldest first, whatever the shown order.
    std::deque<uint32_t> ids_;
    Columns columns_ = defaultColumns();
    SortOrder order_ = SortOrder::NewestFirst;
    uint32_t typeFilter_ = TypeError | TypeWarning;
    std::vector<uint32_t> shownSources_;  // sorted
    TimeRange timeRange_;
    std::size_t total_ = 0;
    int sortField_ = -1;
    Qt::SortOrder fieldOrder_ = Qt::AscendingOrder;
    std::vector<uint32_t> sorted_; // the rows' identifiers in field order
    mutable std::unordered_map<uint32_t, RecordText> cache_;
    mutable bool missingPosted_ = false;
};

} // namespace qntrail

// The contents of the event list: which records are listed (type filter and
// shown sources), in which order, and how the list follows the log as it grows
// and wraps. One row per record; a row holds only the record identifier and
// its texts are fetched from the document when the row is drawn.
#pragma once

#include <cstdint>
#include <deque>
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

    uint32_t idAt(int row) const;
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

    CQnTrailDoc *doc_;
    // Record identifiers oldest first, whatever the shown order.
    std::deque<uint32_t> ids_;
    Columns columns_ = defaultColumns();
    SortOrder order_ = SortOrder::NewestFirst;
    uint32_t typeFilter_ = TypeError | TypeWarning;
    std::vector<uint32_t> shownSources_;  // sorted
    mutable std::unordered_map<uint32_t, RecordText> cache_;
    mutable bool missingPosted_ = false;
};

} // namespace qntrail

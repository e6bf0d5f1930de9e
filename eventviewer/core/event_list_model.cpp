#include "eventviewer/core/event_list_model.h"

#include <algorithm>

#include <QDateTime>

#include "eventviewer/core/resources.h"

namespace qntrail {

namespace {
constexpr std::size_t kCachedTexts = 1024;
} // namespace

EventListModel::EventListModel(CQnTrailDoc *document, QObject *parent)
    : QAbstractTableModel(parent), doc_(document)
{
    connect(doc_, &CQnTrailDoc::updated, this, &EventListModel::onDocumentUpdate);
    connect(this, &EventListModel::recordMissing, doc_, &CQnTrailDoc::Refresh);
}

int EventListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(ids_.size());
}

int EventListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

bool TimeRange::contains(uint32_t time, uint32_t now) const
{
    if (from && time < *from)
        return false;
    if (to && time > *to)
        return false;
    if (lastSeconds && uint64_t(time) + *lastSeconds < now)
        return false;
    return true;
}

uint32_t EventListModel::idAt(int row) const
{
    if (sortField_ >= 0)
        return sorted_[std::size_t(row)];
    const std::size_t n = ids_.size();
    return order_ == SortOrder::NewestFirst ? ids_[n - 1 - std::size_t(row)] : ids_[std::size_t(row)];
}

int EventListModel::findRow(const QString &needle, int after) const
{
    const int rows = rowCount();
    if (needle.isEmpty() || rows == 0)
        return -1;
    const int start = std::clamp(after + 1, 0, rows);
    for (int step = 0; step < rows; ++step) {
        const int row = (start + step) % rows;
        const RecordText *record = recordText(row);
        if (!record)
            continue;
        for (int field = 0; field < kFieldCount; ++field)
            if (fieldText(*record, field, true).contains(needle, Qt::CaseInsensitive))
                return row;
    }
    return -1;
}

void EventListModel::sortByField(int field, Qt::SortOrder order)
{
    if (field == FieldTime || field == FieldDate || field < 0 || field >= kFieldCount) {
        setSortOrder(order == Qt::DescendingOrder ? SortOrder::NewestFirst : SortOrder::OldestFirst);
        return;
    }
    sortField_ = field;
    fieldOrder_ = order;
    resort();
}

void EventListModel::resort()
{
    if (sortField_ < 0)
        return;
    emit layoutAboutToBeChanged();
    computeSorted();
    emit layoutChanged();
}

void EventListModel::computeSorted()
{
    struct Key {
        uint32_t id;
        uint32_t number; // Type and Event
        QString text;    // Source and Data
        std::size_t age; // position oldest first, for ties
    };
    std::vector<Key> keys;
    keys.reserve(ids_.size());
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        Key key{ids_[i], 0, {}, i};
        if (const RecordText *record = doc_->GetRecordText(ids_[i])) {
            if (sortField_ == FieldType)
                key.number = record->type;
            else if (sortField_ == FieldEvent)
                key.number = record->event;
            else
                key.text = fieldText(*record, sortField_, false);
        }
        keys.push_back(std::move(key));
    }
    const bool numeric = sortField_ == FieldType || sortField_ == FieldEvent;
    const bool descending = fieldOrder_ == Qt::DescendingOrder;
    std::stable_sort(keys.begin(), keys.end(), [&](const Key &a, const Key &b) {
        int c = numeric ? (a.number < b.number ? -1 : a.number > b.number ? 1 : 0)
                        : QString::localeAwareCompare(a.text, b.text);
        if (c == 0) // ties newest first, as the list opens
            return a.age > b.age;
        return descending ? c > 0 : c < 0;
    });
    sorted_.clear();
    for (const Key &key : keys)
        sorted_.push_back(key.id);
}

const RecordText *EventListModel::recordText(int row) const
{
    if (row < 0 || std::size_t(row) >= ids_.size())
        return nullptr;
    const uint32_t id = idAt(row);
    if (auto found = cache_.find(id); found != cache_.end())
        return &found->second;
    const RecordText *text = doc_->GetRecordText(id);
    if (!text) {
        if (!missingPosted_) {
            missingPosted_ = true;
            // The change check may remove rows: never from inside a paint.
            QMetaObject::invokeMethod(const_cast<EventListModel *>(this), [this] {
                missingPosted_ = false;
                emit const_cast<EventListModel *>(this)->recordMissing();
            }, Qt::QueuedConnection);
        }
        return nullptr;
    }
    if (cache_.size() >= kCachedTexts)
        cache_.clear();
    return &cache_.emplace(id, *text).first->second;
}

QString EventListModel::typeName(uint32_t type)
{
    switch (type) {
    case TypeError: return text(IDS_TYPE_ERROR);
    case TypeWarning: return text(IDS_TYPE_WARNING);
    case TypeInfo: return text(IDS_TYPE_INFO);
    case TypeDebug: return text(IDS_TYPE_DEBUG);
    default: return {};
    }
}

QString EventListModel::unknownEventText(uint32_t id)
{
    return text(IDS_UNKNOWN_EVENT).replace(QLatin1String("%ld"), QString::number(id));
}

QString EventListModel::fieldText(const RecordText &record, int field, bool wholeData) const
{
    switch (field) {
    case FieldTime: return record.time;
    case FieldDate: return record.date;
    case FieldType: return typeName(record.type);
    case FieldSource: return record.source;
    case FieldEvent: return QString::number(record.event);
    case FieldData: {
        if (wholeData)
            return record.message;
        const auto end = std::find_if(record.message.begin(), record.message.end(),
                                      [](QChar c) { return c == u'\r' || c == u'\n'; });
        return record.message.left(int(end - record.message.begin()));
    }
    default: return {};
    }
}

QString EventListModel::textLine(int row) const
{
    const RecordText *record = recordText(row);
    if (!record)
        return unknownEventText(idAt(row));
    QString line;
    for (const Column &column : columns_) {
        line += fieldText(*record, column.field, true).leftJustified(fieldInfo(column.field).characters);
        line += QLatin1Char(' ');
    }
    return line;
}

QVariant EventListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= int(columns_.size()))
        return {};
    const int row = index.row();
    switch (role) {
    case IdRole: return QVariant::fromValue(idAt(row));
    case Qt::DisplayRole:
    case TypeRole:
    case UnknownRole:
    case FullTextRole: {
        const RecordText *record = recordText(row);
        if (role == UnknownRole)
            return record == nullptr;
        if (!record)
            return role == Qt::DisplayRole && index.column() == 0 ? QVariant(unknownEventText(idAt(row))) : QVariant();
        if (role == TypeRole)
            return QVariant::fromValue(record->type);
        if (role == FullTextRole)
            return record->message;
        return fieldText(*record, columns_[std::size_t(index.column())].field, false);
    }
    default: return {};
    }
}

QVariant EventListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= int(columns_.size()))
        return {};
    if (role == Qt::DisplayRole)
        return fieldTitle(columns_[std::size_t(section)].field);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

void EventListModel::setColumns(const Columns &columns)
{
    beginResetModel();
    columns_ = columns;
    endResetModel();
}

void EventListModel::setColumnWidth(int column, int width)
{
    if (column >= 0 && column < int(columns_.size()))
        columns_[std::size_t(column)].width = width;
}

bool EventListModel::setSortOrder(SortOrder order)
{
    // The View menu's orders also end an order by another field.
    if (order == order_ && sortField_ < 0)
        return false;
    order_ = order;
    sortField_ = -1;
    sorted_.clear();
    fullFill(doc_->logState());
    return true;
}

void EventListModel::setShownSources(std::vector<uint32_t> sources)
{
    std::sort(sources.begin(), sources.end());
    sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
    shownSources_ = std::move(sources);
}

bool EventListModel::passes(uint32_t type, uint32_t source) const
{
    return (type & typeFilter_) != 0 && std::binary_search(shownSources_.begin(), shownSources_.end(), source);
}

bool EventListModel::passes(uint32_t type, uint32_t source, uint32_t timeWritten) const
{
    return passes(type, source)
        && (timeRange_.empty() || timeRange_.contains(timeWritten, uint32_t(QDateTime::currentSecsSinceEpoch())));
}

void EventListModel::removeAll()
{
    if (ids_.empty())
        return;
    beginResetModel();
    ids_.clear();
    sorted_.clear();
    cache_.clear();
    total_ = 0;
    endResetModel();
}

void EventListModel::fullFill(const LogState &state)
{
    BusyScope busy(doc_->prompter());
    beginResetModel();
    ids_.clear();
    sorted_.clear();
    cache_.clear();
    total_ = 0;
    EventLog *log = doc_->log();
    RecordBuffer record;
    // Only the records of the state the document keeps are listed: a record
    // written after that state was read comes with the next change check.
    if (log && order_ == SortOrder::NewestFirst) {
        for (bool ok = log->readNewest(record); ok; ok = log->readOlder(record)) {
            const uint32_t id = record.id();
            const bool inState = inWrappedRange(id, state.oldest, state.newest);
            total_ += inState;
            if (inState && passes(record.type(), record.source(), record.timeWritten()))
                ids_.push_front(id);
            if (id == state.oldest)
                break;
        }
    } else if (log) {
        for (bool ok = log->readOldest(record); ok; ok = log->readNewer(record)) {
            const uint32_t id = record.id();
            const bool inState = inWrappedRange(id, state.oldest, state.newest);
            total_ += inState;
            if (inState && passes(record.type(), record.source(), record.timeWritten()))
                ids_.push_back(id);
            if (id == state.newest)
                break;
        }
    }
    if (sortField_ >= 0)
        computeSorted();
    endResetModel();
    emit filled();
}

void EventListModel::incrementalUpdate(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    BusyScope busy(doc_->prompter());
    cache_.clear();
    // Rows in field order move anywhere: the list is rebuilt in one reset.
    const bool fieldSorted = sortField_ >= 0;
    if (fieldSorted)
        beginResetModel();
    auto dropAll = [&] {
        if (fieldSorted) {
            ids_.clear();
            total_ = 0;
        } else {
            removeAll();
        }
    };
    if (a == 0 && b == 0) {
        dropAll();
    } else if (a != c) {
        if (inWrappedRange(a, c, d)) {
            // Rows of overwritten records go from the end that holds the oldest.
            total_ -= std::min<std::size_t>(total_, uint32_t(a - c));
            std::size_t gone = 0;
            while (gone < ids_.size() && inWrappedRange(ids_[gone], c, a - 1))
                ++gone;
            if (gone > 0) {
                const int n = int(ids_.size());
                const int k = int(gone);
                if (!fieldSorted && order_ == SortOrder::NewestFirst)
                    beginRemoveRows({}, n - k, n - 1);
                else if (!fieldSorted)
                    beginRemoveRows({}, 0, k - 1);
                ids_.erase(ids_.begin(), ids_.begin() + std::ptrdiff_t(gone));
                if (!fieldSorted)
                    endRemoveRows();
            }
        } else {
            dropAll();
        }
    }

    EventLog *log = doc_->log();
    if (b != d && log) {
        RecordBuffer record;
        bool ok;
        if (a == 0 && c == 0 && d == 0)
            ok = log->readRecord(0, record);
        else if (inWrappedRange(d, a, b))
            ok = log->readRecord(d, record) && log->readNewer(record);
        else
            ok = log->readRecord(a, record);
        std::vector<uint32_t> fresh;
        for (; ok; ok = log->readNewer(record)) {
            ++total_;
            if (passes(record.type(), record.source(), record.timeWritten()))
                fresh.push_back(record.id());
            // Records written after the state was read come with the next check.
            if (record.id() == b)
                break;
        }
        if (!fresh.empty()) {
            const int n = int(ids_.size());
            const int k = int(fresh.size());
            if (!fieldSorted && order_ == SortOrder::NewestFirst)
                beginInsertRows({}, 0, k - 1);
            else if (!fieldSorted)
                beginInsertRows({}, n, n + k - 1);
            ids_.insert(ids_.end(), fresh.begin(), fresh.end());
            if (!fieldSorted)
                endInsertRows();
        }
    }
    if (fieldSorted) {
        computeSorted();
        endResetModel();
    }
    emit updatedIncrementally();
}

void EventListModel::onDocumentUpdate(QObject *sender, int hint, const UpdateHint &object)
{
    if (sender == this)
        return;
    switch (hint) {
    case HintClosed: removeAll(); break;
    case HintRefill: fullFill(object.state); break;
    case HintIncremental:
        incrementalUpdate(object.state.oldest, object.state.newest, object.old.oldest, object.old.newest);
        break;
    default: break;
    }
}

} // namespace qntrail

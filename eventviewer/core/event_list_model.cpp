#include "eventviewer/core/event_list_model.h"

#include <algorithm>

#include <QCursor>
#include <QGuiApplication>

#include "eventviewer/core/resources.h"

namespace qntrail {

namespace {
// Shows the wait cursor for the life of the object.
class WaitCursor {
public:
    WaitCursor()
    {
        if (qGuiApp)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (qGuiApp)
            QGuiApplication::restoreOverrideCursor();
    }
};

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

uint32_t EventListModel::idAt(int row) const
{
    const std::size_t n = ids_.size();
    return order_ == SortOrder::NewestFirst ? ids_[n - 1 - std::size_t(row)] : ids_[std::size_t(row)];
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
    if (order == order_)
        return false;
    order_ = order;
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

void EventListModel::removeAll()
{
    if (ids_.empty())
        return;
    beginResetModel();
    ids_.clear();
    cache_.clear();
    endResetModel();
}

void EventListModel::fullFill(const LogState &state)
{
    WaitCursor wait;
    beginResetModel();
    ids_.clear();
    cache_.clear();
    EventLog *log = doc_->log();
    RecordBuffer record;
    // Only the records of the state the document keeps are listed: a record
    // written after that state was read comes with the next change check.
    if (log && order_ == SortOrder::NewestFirst) {
        for (bool ok = log->readNewest(record); ok; ok = log->readOlder(record)) {
            const uint32_t id = record.id();
            if (inWrappedRange(id, state.oldest, state.newest) && passes(record.type(), record.source()))
                ids_.push_front(id);
            if (id == state.oldest)
                break;
        }
    } else if (log) {
        for (bool ok = log->readOldest(record); ok; ok = log->readNewer(record)) {
            const uint32_t id = record.id();
            if (inWrappedRange(id, state.oldest, state.newest) && passes(record.type(), record.source()))
                ids_.push_back(id);
            if (id == state.newest)
                break;
        }
    }
    endResetModel();
    emit filled();
}

void EventListModel::incrementalUpdate(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    WaitCursor wait;
    cache_.clear();
    if (a == 0 && b == 0) {
        removeAll();
    } else if (a != c) {
        if (inWrappedRange(a, c, d)) {
            // Rows of overwritten records go from the end that holds the oldest.
            std::size_t gone = 0;
            while (gone < ids_.size() && inWrappedRange(ids_[gone], c, a - 1))
                ++gone;
            if (gone > 0) {
                const int n = int(ids_.size());
                const int k = int(gone);
                if (order_ == SortOrder::NewestFirst)
                    beginRemoveRows({}, n - k, n - 1);
                else
                    beginRemoveRows({}, 0, k - 1);
                ids_.erase(ids_.begin(), ids_.begin() + std::ptrdiff_t(gone));
                endRemoveRows();
            }
        } else {
            removeAll();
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
            if (passes(record.type(), record.source()))
                fresh.push_back(record.id());
            // Records written after the state was read come with the next check.
            if (record.id() == b)
                break;
        }
        if (!fresh.empty()) {
            const int n = int(ids_.size());
            const int k = int(fresh.size());
            if (order_ == SortOrder::NewestFirst)
                beginInsertRows({}, 0, k - 1);
            else
                beginInsertRows({}, n, n + k - 1);
            ids_.insert(ids_.end(), fresh.begin(), fresh.end());
            endInsertRows();
        }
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

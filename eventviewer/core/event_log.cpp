#include "eventviewer/core/event_log.h"

#include "kavtec/journal32.h"

namespace qntrail {

static_assert(RecordBuffer::kSize == QN_RECORD_SIZE);
static_assert(offsetof(QNEventRecord, id) == 8 && offsetof(QNEventRecord, source) == 20
              && offsetof(QNEventRecord, type) == 28);

namespace {
QNHANDLE handleOf(void *handle) { return static_cast<QNHANDLE>(handle); }

constexpr uint32_t kMaxSources = 100;

// Source names by index, then each registration; with a handle the log's own.
bool readSourcesOf(QNHANDLE log, std::vector<SourceEntry> &out)
{
    out.clear();
    for (uint32_t index = 0; index < kMaxSources; ++index) {
        char name[QN_SOURCE_NAME_SIZE] = {};
        const int32_t found = log ? QNEnumLogSource(log, index, name, sizeof name)
                                  : QNEnumSource(index, name, sizeof name);
        if (found != QN_OK)
            break;
        if (std::string_view(name) == "Parameters")
            continue;
        QNSourceRegistration reg{};
        const int32_t read = log ? QNGetLogSource(log, name, QN_SOURCE_ALL, &reg)
                                 : QNGetSource(name, QN_SOURCE_ALL, &reg);
        if (read != QN_OK) {
            out.clear();
            return false;
        }
        reg.messageFile[sizeof reg.messageFile - 1] = '\0';
        out.push_back({name, reg.number, reg.logged, reg.viewed, reg.messageFile});
    }
    return true;
}
} // namespace

std::unique_ptr<EventLog> EventLog::open(const std::string &path)
{
    QNHANDLE handle = nullptr;
    if (QNOpenLog(path.empty() ? nullptr : path.c_str(), &handle) != QN_OK || !handle)
        return nullptr;
    return std::unique_ptr<EventLog>(new EventLog(handle));
}

EventLog::~EventLog() { QNCloseLog(handleOf(handle_)); }

bool EventLog::state(LogState &out) const
{
    uint32_t values[3] = {};
    if (QNGetLogState(handleOf(handle_), values) != QN_OK)
        return false;
    out = {values[0], values[1], values[2]};
    return true;
}

bool EventLog::readNewest(RecordBuffer &r) const
{
    return QNReadNewest(handleOf(handle_), r.bytes.data(), RecordBuffer::kSize) == QN_OK;
}

bool EventLog::readOldest(RecordBuffer &r) const
{
    return QNReadOldest(handleOf(handle_), r.bytes.data(), RecordBuffer::kSize) == QN_OK;
}

bool EventLog::readOlder(RecordBuffer &r) const
{
    return QNReadOlder(handleOf(handle_), r.bytes.data(), RecordBuffer::kSize) == QN_OK;
}

bool EventLog::readNewer(RecordBuffer &r) const
{
    return QNReadNewer(handleOf(handle_), r.bytes.data(), RecordBuffer::kSize) == QN_OK;
}

bool EventLog::readRecord(uint32_t id, RecordBuffer &r) const
{
    return QNReadRecord(handleOf(handle_), id, r.bytes.data(), RecordBuffer::kSize) == QN_OK;
}

bool EventLog::format(const RecordBuffer &record, RecordText &out) const
{
    static_assert(sizeof(QNEventText) == 4096);
    auto *text = reinterpret_cast<QNEventText *>(text_.data());
    if (QNFormatRecord(handleOf(handle_), record.bytes.data(), text, QN_TEXT_SIZE) != QN_OK)
        return false;
    out.type = text->type;
    out.event = text->event;
    out.timeWritten = record.timeWritten();
    out.date = QString::fromUtf8(text->date ? text->date : "");
    out.time = QString::fromUtf8(text->time ? text->time : "");
    out.source = QString::fromUtf8(text->source ? text->source : "");
    out.message = QString::fromUtf8(text->message ? text->message : "");
    return true;
}

bool EventLog::clear() { return QNClearLog(handleOf(handle_)) == QN_OK; }

bool EventLog::canClear() const { return QNCanClear(handleOf(handle_)) != 0; }

bool EventLog::readSources(std::vector<SourceEntry> &out) const { return readSourcesOf(handleOf(handle_), out); }

namespace {
QNSourceRegistration registrationOf(const SourceEntry &entry)
{
    QNSourceRegistration reg{};
    reg.number = entry.number;
    reg.logged = entry.logged;
    reg.viewed = entry.viewed;
    entry.messageFile.copy(reg.messageFile, sizeof reg.messageFile - 1);
    return reg;
}
} // namespace

bool EventLog::writeSource(const SourceEntry &entry, uint32_t mask)
{
    const QNSourceRegistration reg = registrationOf(entry);
    return QNSetLogSource(handleOf(handle_), entry.name.c_str(), mask, &reg) == QN_OK;
}

bool EventLog::getSetting(uint32_t number, uint32_t &value) const
{
    uint32_t size = 0;
    return QNGetLogSetting(handleOf(handle_), number, &value, sizeof value, &size) == QN_OK && size == 4;
}

bool EventLog::setSetting(uint32_t number, uint32_t value)
{
    return QNSetLogSetting(handleOf(handle_), number, &value, sizeof value) == QN_OK;
}

namespace journal {
bool readSources(std::vector<SourceEntry> &out) { return readSourcesOf(nullptr, out); }

bool writeSource(const SourceEntry &entry, uint32_t mask)
{
    const QNSourceRegistration reg = registrationOf(entry);
    return QNSetSource(entry.name.c_str(), mask, &reg) == QN_OK;
}
} // namespace journal

} // namespace qntrail

// The C interface: argument checks, handles and buffers; the work is done
// by LogFile and TextFormatter.
#include "platform/journal32/handles.h"
#include "platform/journal32/identifiers.h"
#include "platform/journal32/paths.h"

#include <cstring>
#include <pthread.h>
#include <unistd.h>
#include <unordered_map>

using namespace kavtec::journal;

namespace kavtec::journal {

namespace {

std::mutex handlesMutex;
std::unordered_map<QNLog *, std::shared_ptr<QNLog>> &liveHandles()
{
    static auto *handles = new std::unordered_map<QNLog *, std::shared_ptr<QNLog>>;
    return *handles;
}

void copyRegistration(const QNSourceRegistration &from, uint32_t mask, QNSourceRegistration &to)
{
    if (mask & QN_SOURCE_NUMBER)
        to.number = from.number;
    if (mask & QN_SOURCE_LOGGED)
        to.logged = from.logged;
    if (mask & QN_SOURCE_VIEWED)
        to.viewed = from.viewed;
    if (mask & QN_SOURCE_MESSAGE_FILE)
        std::memcpy(to.messageFile, from.messageFile, sizeof to.messageFile);
}

// A child of fork() must not use its parent's connection: forget it (the
// parent still owns the descriptors) and open afresh on first use.
void forgetDefaultInChild()
{
    DefaultLog &d = defaultLog();
    new (&d.mutex) std::mutex;
    (void)d.file.release();
    d.path.clear();
    d.pid = 0;
}

} // namespace

DefaultLog &defaultLog()
{
    // Never destroyed: reports may come from other libraries' exit handlers.
    static DefaultLog *d = [] {
        pthread_atfork(nullptr, nullptr, forgetDefaultInChild);
        return new DefaultLog;
    }();
    return *d;
}

int32_t openDefaultLocked(DefaultLog &d, bool forReport)
{
    std::string path = defaultLogPath();
    int pid = int(::getpid());
    if (d.file && d.path == path && d.pid == pid)
        return QN_OK;
    if (d.pid != pid)
        (void)d.file.release(); // inherited across a fork we did not see
    d.file.reset();
    auto now = std::chrono::steady_clock::now();
    if (forReport && d.path == path && d.pid == pid && d.lastOpenError != QN_OK && now < d.retryAfter)
        return d.lastOpenError;
    d.path = path;
    d.pid = pid;
    d.lastOpenError = LogFile::open(path, defaultRegistrations(), d.file);
    d.retryAfter = now + std::chrono::seconds(1);
    return d.lastOpenError;
}

std::shared_ptr<QNLog> findHandle(QNHANDLE handle)
{
    if (!handle)
        return nullptr;
    std::lock_guard lock(handlesMutex);
    auto it = liveHandles().find(handle);
    return it == liveHandles().end() ? nullptr : it->second;
}

} // namespace kavtec::journal

namespace {

int32_t readInto(QNHANDLE handle, LogFile::Step step, const void *current, uint32_t id, void *buffer,
                 uint32_t size)
{
    return guarded([&]() -> int32_t {
        auto log = findHandle(handle);
        if (!log)
            return QN_ERROR_INVALID_HANDLE;
        if (!buffer)
            return QN_ERROR_INVALID_PARAMETER;
        if (size < QN_RECORD_SIZE)
            return QN_ERROR_INSUFFICIENT_BUFFER;
        std::lock_guard lock(log->mutex);
        uint64_t seq = 0;
        if (step == LogFile::Step::Older || step == LogFile::Step::Newer) {
            std::memcpy(&id, static_cast<const uint8_t *>(current) + offsetof(QNEventRecord, id), sizeof id);
            seq = log->file->seqOf(id);
            if (seq == 0)
                return QN_ERROR_NO_MORE_RECORDS;
        } else if (step == LogFile::Step::Exact) {
            seq = log->file->seqOf(id);
            if (seq == 0)
                return QN_ERROR_NOT_FOUND;
        }
        const QNEventRecord *record = nullptr;
        uint64_t found = 0;
        int32_t rc = log->file->read(step, seq, record, found);
        if (rc == QN_OK)
            std::memcpy(buffer, record, record->length);
        return rc;
    });
}

template <typename F>
int32_t onHandle(QNHANDLE handle, F &&f)
{
    return guarded([&]() -> int32_t {
        auto log = findHandle(handle);
        if (!log)
            return QN_ERROR_INVALID_HANDLE;
        std::lock_guard lock(log->mutex);
        return f(*log);
    });
}

int32_t enumSource(LogFile &file, uint32_t index, char *name, uint32_t size)
{
    std::vector<Registration> sources;
    int32_t rc = file.listSources(sources);
    if (rc != QN_OK)
        return rc;
    if (index >= sources.size())
        return QN_ERROR_NO_MORE_RECORDS;
    const std::string &n = sources[index].name;
    if (n.size() + 1 > size)
        return QN_ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(name, n.c_str(), n.size() + 1);
    return QN_OK;
}

int32_t getSource(LogFile &file, const char *name, uint32_t mask, QNSourceRegistration *reg)
{
    Registration r;
    int32_t rc = file.getSource(name, r);
    if (rc == QN_OK)
        copyRegistration(r.fields, mask, *reg);
    return rc;
}

int32_t getSetting(LogFile &file, uint32_t setting, void *buffer, uint32_t *sizeOut)
{
    uint32_t value = 0;
    int32_t rc = file.getSetting(setting, value);
    if (rc == QN_OK) {
        std::memcpy(buffer, &value, sizeof value);
        if (sizeOut)
            *sizeOut = sizeof value;
    }
    return rc;
}

} // namespace

extern "C" {

JOURNAL32_API const char *QNErrorText(int32_t code) noexcept
{
    switch (code) {
    case QN_OK: return "The operation completed successfully.";
    case QN_ERROR_NOT_FOUND: return "The log, source or record was not found.";
    case QN_ERROR_ACCESS_DENIED: return "Access to the event log is denied.";
    case QN_ERROR_INVALID_HANDLE: return "The event log handle is not valid.";
    case QN_ERROR_OUT_OF_MEMORY: return "Not enough memory.";
    case QN_ERROR_BAD_LOG: return "The file is damaged or is not an event log.";
    case QN_ERROR_WRITE_FAULT: return "The event log could not be written.";
    case QN_ERROR_READ_FAULT: return "The event log could not be read.";
    case QN_ERROR_NO_MORE_RECORDS: return "There are no more records.";
    case QN_ERROR_NOT_SUPPORTED: return "The setting is not supported.";
    case QN_ERROR_INVALID_PARAMETER: return "A parameter is not valid.";
    case QN_ERROR_INSUFFICIENT_BUFFER: return "The buffer is too small.";
    case QN_ERROR_BUSY: return "The event log is busy.";
    default: return "Unknown error.";
    }
}

JOURNAL32_API int32_t QNOpenLog(const char *path, QNHANDLE *handle) noexcept
{
    return guarded([&]() -> int32_t {
        if (!handle)
            return QN_ERROR_INVALID_PARAMETER;
        *handle = nullptr;
        std::string file = path && *path ? std::string(path) : defaultLogPath();
        auto log = std::make_shared<QNLog>();
        int32_t rc = LogFile::open(file, defaultRegistrations(), log->file);
        if (rc != QN_OK)
            return rc;
        std::lock_guard lock(handlesMutex);
        liveHandles().emplace(log.get(), log);
        *handle = log.get();
        return QN_OK;
    });
}

JOURNAL32_API int32_t QNCloseLog(QNHANDLE handle) noexcept
{
    return guarded([&]() -> int32_t {
        if (!handle)
            return QN_OK;
        std::shared_ptr<QNLog> log;
        {
            std::lock_guard lock(handlesMutex);
            auto it = liveHandles().find(handle);
            if (it == liveHandles().end())
                return QN_ERROR_INVALID_HANDLE;
            log = std::move(it->second);
            liveHandles().erase(it);
        }
        std::lock_guard lock(log->mutex); // waits for a call still running on it
        return QN_OK;
    });
}

JOURNAL32_API const char *QNLogPath(QNHANDLE handle) noexcept
{
    auto log = findHandle(handle);
    return log ? log->file->path().c_str() : nullptr;
}

JOURNAL32_API int32_t QNDefaultLogPath(char *buffer, uint32_t size) noexcept
{
    return guarded([&]() -> int32_t {
        if (!buffer)
            return QN_ERROR_INVALID_PARAMETER;
        std::string path = defaultLogPath();
        if (path.size() + 1 > size)
            return QN_ERROR_INSUFFICIENT_BUFFER;
        std::memcpy(buffer, path.c_str(), path.size() + 1);
        return QN_OK;
    });
}

JOURNAL32_API int32_t QNGetLogState(QNHANDLE handle, uint32_t state[3]) noexcept
{
    return onHandle(handle, [&](QNLog &log) -> int32_t {
        if (!state)
            return QN_ERROR_INVALID_PARAMETER;
        Extent e;
        int32_t rc = log.file->extent(e);
        if (rc != QN_OK)
            return rc;
        state[0] = e.newest ? uint32_t(e.newest - e.oldest + 1) : 0;
        state[1] = idOfSeq(e.oldest);
        state[2] = idOfSeq(e.newest);
        return QN_OK;
    });
}

JOURNAL32_API int32_t QNReadNewest(QNHANDLE handle, void *buffer, uint32_t size) noexcept
{
    return readInto(handle, LogFile::Step::Newest, nullptr, 0, buffer, size);
}

JOURNAL32_API int32_t QNReadOldest(QNHANDLE handle, void *buffer, uint32_t size) noexcept
{
    return readInto(handle, LogFile::Step::Oldest, nullptr, 0, buffer, size);
}

JOURNAL32_API int32_t QNReadOlder(QNHANDLE handle, void *buffer, uint32_t size) noexcept
{
    return readInto(handle, LogFile::Step::Older, buffer, 0, buffer, size);
}

JOURNAL32_API int32_t QNReadNewer(QNHANDLE handle, void *buffer, uint32_t size) noexcept
{
    return readInto(handle, LogFile::Step::Newer, buffer, 0, buffer, size);
}

JOURNAL32_API int32_t QNReadRecord(QNHANDLE handle, uint32_t id, void *buffer, uint32_t size) noexcept
{
    return readInto(handle, LogFile::Step::Exact, nullptr, id, buffer, size);
}

JOURNAL32_API int32_t QNFormatRecord(QNHANDLE handle, const void *record, void *text, uint32_t size) noexcept
{
    return onHandle(handle, [&](QNLog &log) -> int32_t {
        if (!record || !text)
            return QN_ERROR_INVALID_PARAMETER;
        if (size < QN_TEXT_SIZE)
            return QN_ERROR_INSUFFICIENT_BUFFER;
        // The arguments are read from a copy, so a text buffer that
        // overlaps the record cannot spoil them while it is written.
        QNEventRecord copy;
        std::memcpy(&copy, record, QN_RECORD_HEADER_SIZE);
        if (copy.dataSize <= QN_RECORD_DATA_SIZE)
            std::memcpy(copy.data, static_cast<const uint8_t *>(record) + QN_RECORD_HEADER_SIZE, copy.dataSize);
        std::vector<Argument> &args = log.arguments;
        if (!wellFormedRecord(&copy, QN_RECORD_SIZE, &args))
            return QN_ERROR_BAD_LOG;
        log.formatter.format(copy, args, log.file->cachedSources(), *static_cast<QNEventText *>(text));
        return QN_OK;
    });
}

JOURNAL32_API int32_t QNClearLog(QNHANDLE handle) noexcept
{
    return onHandle(handle, [&](QNLog &log) { return log.file->clear(); });
}

JOURNAL32_API int32_t QNCanClear(QNHANDLE handle) noexcept
{
    auto log = findHandle(handle);
    return log && log->file->writable() ? 1 : 0;
}

JOURNAL32_API int32_t QNEnumLogSource(QNHANDLE handle, uint32_t index, char *name, uint32_t size) noexcept
{
    if (!name)
        return QN_ERROR_INVALID_PARAMETER;
    return onHandle(handle, [&](QNLog &log) { return enumSource(*log.file, index, name, size); });
}

JOURNAL32_API int32_t QNGetLogSource(QNHANDLE handle, const char *name, uint32_t mask, QNSourceRegistration *reg) noexcept
{
    if (!name || !reg)
        return QN_ERROR_INVALID_PARAMETER;
    return onHandle(handle, [&](QNLog &log) { return getSource(*log.file, name, mask, reg); });
}

JOURNAL32_API int32_t QNSetLogSource(QNHANDLE handle, const char *name, uint32_t mask,
                                     const QNSourceRegistration *reg) noexcept
{
    if (!name || !reg)
        return QN_ERROR_INVALID_PARAMETER;
    return onHandle(handle, [&](QNLog &log) { return log.file->setSource(name, mask, *reg); });
}

JOURNAL32_API int32_t QNGetLogSetting(QNHANDLE handle, uint32_t setting, void *buffer, uint32_t size,
                                      uint32_t *sizeOut) noexcept
{
    if (!buffer)
        return QN_ERROR_INVALID_PARAMETER;
    if (size < 4)
        return QN_ERROR_INSUFFICIENT_BUFFER;
    return onHandle(handle, [&](QNLog &log) { return getSetting(*log.file, setting, buffer, sizeOut); });
}

JOURNAL32_API int32_t QNSetLogSetting(QNHANDLE handle, uint32_t setting, const void *buffer, uint32_t size) noexcept
{
    if (!buffer || size != 4)
        return QN_ERROR_INVALID_PARAMETER;
    uint32_t value;
    std::memcpy(&value, buffer, sizeof value);
    return onHandle(handle, [&](QNLog &log) { return log.file->setSetting(setting, value); });
}

JOURNAL32_API int32_t QNEnumSource(uint32_t index, char *name, uint32_t size) noexcept
{
    if (!name)
        return QN_ERROR_INVALID_PARAMETER;
    return guarded([&] { return withDefaultLog(false, [&](LogFile &f) { return enumSource(f, index, name, size); }); });
}

JOURNAL32_API int32_t QNGetSource(const char *name, uint32_t mask, QNSourceRegistration *reg) noexcept
{
    if (!name || !reg)
        return QN_ERROR_INVALID_PARAMETER;
    return guarded([&] { return withDefaultLog(false, [&](LogFile &f) { return getSource(f, name, mask, reg); }); });
}

JOURNAL32_API int32_t QNSetSource(const char *name, uint32_t mask, const QNSourceRegistration *reg) noexcept
{
    if (!name || !reg)
        return QN_ERROR_INVALID_PARAMETER;
    return guarded([&] { return withDefaultLog(false, [&](LogFile &f) { return f.setSource(name, mask, *reg); }); });
}

JOURNAL32_API int32_t QNGetSetting(uint32_t setting, void *buffer, uint32_t size, uint32_t *sizeOut) noexcept
{
    if (!buffer)
        return QN_ERROR_INVALID_PARAMETER;
    if (size < 4)
        return QN_ERROR_INSUFFICIENT_BUFFER;
    return guarded([&] {
        return withDefaultLog(false, [&](LogFile &f) { return getSetting(f, setting, buffer, sizeOut); });
    });
}

JOURNAL32_API int32_t QNSetSetting(uint32_t setting, const void *buffer, uint32_t size) noexcept
{
    if (!buffer || size != 4)
        return QN_ERROR_INVALID_PARAMETER;
    uint32_t value;
    std::memcpy(&value, buffer, sizeof value);
    return guarded([&] { return withDefaultLog(false, [&](LogFile &f) { return f.setSetting(setting, value); }); });
}

JOURNAL32_API int32_t QNAnnounceSource(const char *name) noexcept
{
    if (!name)
        return QN_ERROR_INVALID_PARAMETER;
    return guarded([&] {
        return withDefaultLog(false, [&](LogFile &f) {
            Registration r;
            return f.getSource(name, r);
        });
    });
}

JOURNAL32_API int32_t QNReleaseSource(uint32_t) noexcept
{
    return QN_OK;
}

} // extern "C"

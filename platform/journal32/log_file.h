// One event-log file: an SQLite database of records, source registrations
// and settings. Not thread-safe by itself; the C interface serializes the
// calls on one handle.
//
// Layout: table "qel_info" marks the file as ours (format, version) and
// keeps base_seq, the sequence number before the first record of an empty
// log. "records" holds one row per record: seq (identifiers derive from it,
// see identifiers.h), start and size (the record's place in the log's byte
// bound: start grows by each record's size, so the bytes in use are the
// newest record's end less the oldest one's start), the header fields and
// the encoded arguments. "sources" holds registrations, "settings" the
// numbered settings.
#pragma once

#include "platform/journal32/pending_queue.h"
#include "platform/journal32/record_codec.h"

#include <kavtec/journal32.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kavtec::journal {

struct Registration {
    std::string name;
    QNSourceRegistration fields{};
};

struct Extent {
    uint64_t oldest = 0; // sequence numbers; 0, 0 when empty
    uint64_t newest = 0;
};

class LogFile {
public:
    // Opens path, creating it with its folder when missing and this process
    // may; a new file gets the registrations in defaults.
    static int32_t open(const std::string &path, const std::vector<Registration> &defaults,
                        std::unique_ptr<LogFile> &out);
    ~LogFile();
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    const std::string &path() const { return path_; }
    bool writable() const { return writable_; }

    // Appends one record (dropped at writing when the logged types or the
    // source's logged flag say so). Waits for other writers until deadline
    // at most; QN_ERROR_BUSY then, with the record still queued for the
    // next writer.
    int32_t append(uint32_t source, uint32_t event, uint32_t type, const EncodedArguments &args,
                   std::chrono::steady_clock::time_point deadline);

    int32_t extent(Extent &out);

    enum class Step { Newest, Oldest, Older, Newer, Exact };
    // Finds the record Newest/Oldest, or the one Older/Newer than seq, or
    // seq itself; out points at it (its first out->length bytes are set)
    // until the next call.
    int32_t read(Step step, uint64_t seq, const QNEventRecord *&out, uint64_t &seqOut);
    // The sequence number of an identifier, or 0 when the log has no such record.
    uint64_t seqOf(uint32_t id);

    int32_t clear();

    int32_t getSetting(uint32_t number, uint32_t &value);
    int32_t setSetting(uint32_t number, uint32_t value);

    int32_t listSources(std::vector<Registration> &out);
    int32_t getSource(const std::string &name, Registration &out);
    int32_t setSource(const std::string &name, uint32_t mask, const QNSourceRegistration &fields);
    // Registrations, refreshed at most once a second (for formatting).
    const std::vector<Registration> &cachedSources();

private:
    LogFile() = default;
    class Statement;
    class Transaction;

    int32_t connect(bool create, const std::vector<Registration> &defaults);
    int32_t createSchema(const std::vector<Registration> &defaults);
    void narrowLockFile();
    // The `SELECT count(*) FROM sqlite_master` of a first look: SQLite's code.
    int countTables(int &tables);
    // Reopens the file read-only as one that does not change (no -wal, no
    // locks): for a reader of a log that lost its -wal and -shm files.
    int32_t reopenImmutable();
    sqlite3_stmt *prepare(const char *sql);
    int32_t code(int sqliteResult, int32_t otherwise) const;
    bool takeTurn(std::chrono::steady_clock::time_point deadline);
    void releaseTurn();
    // Gives a taken write turn back when the scope ends.
    struct HeldTurn {
        LogFile &log;
        ~HeldTurn() { log.releaseTurn(); }
    };
    int32_t evict(uint64_t threshold, const Extent &e);
    // Inside a write transaction: the records that pass the filters, with
    // the oldest removed as the bound requires.
    int32_t writeRecords(std::span<const PendingRecord> records);
    // With the write turn held: writes every queued record, then own (when
    // given), in one transaction.
    int32_t drainQueue(const PendingRecord *own);
    int32_t readSetting(uint32_t number, uint32_t &value);
    int32_t fetch(const char *sql, int64_t key, int limit, bool descending);
    static int busyHandler(void *self, int count);

    std::string path_;
    bool writable_ = false;
    sqlite3 *db_ = nullptr;
    int lockFd_ = -1;
    std::optional<PendingQueue> queue_;
    std::chrono::steady_clock::time_point deadline_;
    std::unordered_map<const char *, sqlite3_stmt *> statements_;

    // Recently read records, contiguous in sequence, ascending. Records
    // never change once written; only removal (eviction, clearing) can make
    // a cached one stale, so the cache is trusted for a short while.
    struct Cached {
        uint64_t seq;
        QNEventRecord record;
    };
    std::vector<Cached> cache_;
    std::chrono::steady_clock::time_point cacheTime_;
    uint64_t reference_ = 0; // a sequence number seen lately, for seqOf

    std::vector<Registration> sources_;
    std::chrono::steady_clock::time_point sourcesTime_;
    bool sourcesLoaded_ = false;
};

} // namespace kavtec::journal

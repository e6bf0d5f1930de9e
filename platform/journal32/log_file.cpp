/*
 * Keeps an event log in an SQLite database and shares it between processes. open() connects,
 * creates the tables in a new file and refuses a foreign one. append() writes under a lock file;
 * with a shared queue, drainQueue() stores the reports other processes left there along with its
 * own, through writeRecords() in one transaction. Reads go through fetch(), which fills a
 * short-lived cache of consecutive records that read() serves from. deadline_ bounds the wait for
 * a busy database and must be set before the first statement of a call. Nothing here guards
 * against two threads, so callers must do that.
 */
#include "platform/journal32/log_file.h"
#include "platform/journal32/coarse_clock.h"
#include "platform/journal32/identifiers.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kavtec::journal {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kFormatName = "kavtec-event-log";
constexpr int kFormatVersion = 1;
constexpr uint32_t kDefaultBufferSize = 512u * 1024u;
constexpr uint32_t kDefaultLoggedTypes = QN_TYPE_ERROR | QN_TYPE_WARNING | QN_TYPE_INFORMATION;
constexpr uint32_t kMinBufferSize = 32768u;
constexpr uint32_t kMaxBufferSize = 1u << 30;
constexpr int kBatch = 256;
// How long read records are trusted without asking the file again.
constexpr auto kCacheLife = std::chrono::milliseconds(200);
constexpr auto kSourcesLife = std::chrono::seconds(1);
// Readers and administrative writes wait this long for a busy log.
constexpr auto kReadPatience = std::chrono::seconds(10);

// start is the number of bytes accounted before a record, so start + size is the start of the next
// one and eviction can measure the log without adding sizes up. Source names compare without ASCII
// case, so two spellings of one name cannot both be registered.
constexpr const char *kSchema =
    "CREATE TABLE qel_info(name TEXT PRIMARY KEY, value NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE records(seq INTEGER PRIMARY KEY, start INTEGER NOT NULL, size INTEGER NOT NULL,"
    " time INTEGER NOT NULL, source INTEGER NOT NULL, event INTEGER NOT NULL, type INTEGER NOT NULL,"
    " pid INTEGER NOT NULL, argc INTEGER NOT NULL, args BLOB NOT NULL);"
    "CREATE TABLE sources(name TEXT PRIMARY KEY COLLATE NOCASE, number INTEGER NOT NULL,"
    " logged INTEGER NOT NULL, viewed INTEGER NOT NULL, message_file TEXT NOT NULL);"
    "CREATE TABLE settings(number INTEGER PRIMARY KEY, value INTEGER NOT NULL);";

// fetch() reads these by position, from 0 for seq to 7 for args; a change of order here must be
// made there as well.
constexpr const char *kRecordColumns = "seq, time, source, event, type, pid, argc, args";

std::string parentDir(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates the missing folders from the top down, by calling itself for the parent first. The
// recursion ends at a path that exists, at the latest "/" or ".".
bool makeDirs(const std::string &dir)
{
    struct stat st;
    if (dir.empty() || ::stat(dir.c_str(), &st) == 0)
        return true;
    std::string parent = parentDir(dir);
    if (parent != dir && !makeDirs(parent))
        return false;
    if (::mkdir(dir.c_str(), 0755) != 0)
        return errno == EEXIST;
    ::chmod(dir.c_str(), 0755); // users read the log: the umask must not hide it
    return true;
}

bool mayWriteFolder(const std::string &path)
{
    return ::access(parentDir(path).c_str(), W_OK | X_OK) == 0;
}

// A name must leave room for a terminator in QN_SOURCE_NAME_SIZE bytes, hold no control characters
// and not be "Parameters" in any case. The cast matters where char is signed: bytes from 0x80 up,
// as in UTF-8 text, would be negative and count as below 0x20.
bool validName(const std::string &name)
{
    if (name.empty() || name.size() >= QN_SOURCE_NAME_SIZE || strcasecmp(name.c_str(), "Parameters") == 0)
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

bool validSetting(uint32_t number, uint32_t value)
{
    switch (number) {
    case QN_SETTING_BUFFER_SIZE:
        return value >= kMinBufferSize && value <= kMaxBufferSize && (value & (value - 1)) == 0;
    case QN_SETTING_LOGGED_TYPES:
        return (value & ~QN_TYPE_ALL) == 0;
    case QN_SETTING_NEXT_ID:
        return value != 0;
    default:
        return false;
    }
}

} // namespace

// A prepared statement from the connection's cache, reset when it goes out
// of scope so that it holds no read lock afterwards.
class LogFile::Statement {
public:
    // Two live Statements with the same SQL would share one sqlite3_stmt, and the first to end
    // would reset the other. A scope must therefore end before the same text is used again.
    Statement(LogFile &log, const char *sql) : stmt_(log.prepare(sql)) {}
    ~Statement()
    {
        if (stmt_) {
            // Bindings outlive a reset, so they are cleared too; otherwise the next user of the
            // cached statement would start with these values.
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return stmt_ != nullptr; }
    void bind(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
    void bind(int i, const std::string &s) { sqlite3_bind_text(stmt_, i, s.c_str(), int(s.size()), SQLITE_TRANSIENT); }
    void bindBlob(int i, const std::vector<uint8_t> &b)
    {
        // An empty vector may have a null data(), and binding a null pointer stores NULL, which
        // the args column refuses. A valid address with length 0 stores an empty blob.
        static const uint8_t empty = 0;
        sqlite3_bind_blob(stmt_, i, b.empty() ? &empty : b.data(), int(b.size()), SQLITE_TRANSIENT);
    }
    // A statement that could not be prepared answers SQLITE_ERROR here, so callers that check the
    // result of step() need no separate ok().
    int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    std::string text(int col) const
    {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, col));
        return p ? std::string(p, size_t(sqlite3_column_bytes(stmt_, col))) : std::string();
    }
    // The span points into SQLite's memory and is valid until the next step or reset of this
    // statement; copy what must last longer.
    std::span<const uint8_t> blob(int col) const
    {
        const auto *p = static_cast<const uint8_t *>(sqlite3_column_blob(stmt_, col));
        return p ? std::span(p, size_t(sqlite3_column_bytes(stmt_, col))) : std::span<const uint8_t>();
    }

private:
    sqlite3_stmt *stmt_;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when not committed.
class LogFile::Transaction {
public:
    explicit Transaction(LogFile &log) : log_(log)
    {
        // IMMEDIATE takes the write lock at the start. A plain BEGIN would take it at the first
        // write, which can fail after reads if another connection has written since.
        rc_ = sqlite3_exec(log_.db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
    ~Transaction()
    {
        if (rc_ == SQLITE_OK && !done_)
            sqlite3_exec(log_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    int began() const { return rc_; }
    int commit()
    {
        done_ = true;
        int rc = sqlite3_exec(log_.db_, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            // A commit that could not get its lock leaves the transaction
            // open; end it so the connection stays usable.
            if (!sqlite3_get_autocommit(log_.db_))
                sqlite3_exec(log_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        return rc;
    }

private:
    LogFile &log_;
    int rc_;
    bool done_ = false;
};

int32_t LogFile::open(const std::string &path, const std::vector<Registration> &defaults,
                      std::unique_ptr<LogFile> &out)
{
    out.reset();
    if (path.empty())
        return QN_ERROR_INVALID_PARAMETER;
    std::unique_ptr<LogFile> log(new LogFile);
    log->path_ = path;
    struct stat st;
    bool create = false;
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return QN_ERROR_BAD_LOG;
        // Both are needed: a writable file in a folder where SQLite's companion files and the lock
        // file cannot be made is opened for reading only.
        log->writable_ = ::access(path.c_str(), W_OK) == 0 && mayWriteFolder(path);
    } else {
        if (errno != ENOENT)
            return errno == EACCES ? QN_ERROR_ACCESS_DENIED : QN_ERROR_NOT_FOUND;
        if (!makeDirs(parentDir(path)) || !mayWriteFolder(path))
            return QN_ERROR_NOT_FOUND;
        create = true;
        log->writable_ = true;
    }
    int32_t rc = log->connect(create, defaults);
    if (rc != QN_OK)
        return rc;
    out = std::move(log);
    return QN_OK;
}

// The statements go first, since sqlite3_close() refuses to close a connection that still has
// unfinalized ones. The checks cover a LogFile whose connect() failed halfway, where db_ may be
// null and lockFd_ negative.
LogFile::~LogFile()
{
    for (auto &entry : statements_)
        sqlite3_finalize(entry.second);
    if (db_)
        sqlite3_close(db_);
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

// SQLite calls this when it meets a lock; 1 means try again, 0 gives the caller SQLITE_BUSY. The
// limit is read from the LogFile, so a stale deadline_ would make a call give up at once.
int LogFile::busyHandler(void *self, int count)
{
    auto *log = static_cast<LogFile *>(self);
    thread_local std::minstd_rand jitter(static_cast<unsigned>(::getpid()) * 7919u + 17u);
    if (Clock::now() >= log->deadline_)
        return 0;
    // A transaction takes tens of microseconds: poll finely at first.
    int ceilingUs = std::min(20 << std::min(count, 8), 2000);
    // The ceiling doubles from 20 us and stops at 2000: count 0 sleeps 6 to 20 us, count 3 41 to
    // 160, count 7 and later 501 to 2000. The random part keeps waiting processes from trying in
    // step.
    std::uniform_int_distribution<int> pick(ceilingUs / 4 + 1, ceilingUs);
    std::this_thread::sleep_for(std::chrono::microseconds(pick(jitter)));
    return 1;
}

// The low byte is the primary result code; extended codes carry detail above it. What has no entry
// here, such as an I/O error or a full disk, becomes otherwise, with which the caller says whether
// it was reading or writing.
int32_t LogFile::code(int sqliteResult, int32_t otherwise) const
{
    switch (sqliteResult & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return QN_OK;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
        return QN_ERROR_BAD_LOG;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QN_ERROR_BUSY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QN_ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM:
        return QN_ERROR_OUT_OF_MEMORY;
    case SQLITE_CANTOPEN:
        return QN_ERROR_NOT_FOUND;
    default:
        return otherwise;
    }
}

// Null when SQLite rejects the text, for instance because a table does not exist. That failure is
// not cached, so a later call prepares it again. The cache owns the statements until the
// destructor or reopenImmutable() finalizes them.
sqlite3_stmt *LogFile::prepare(const char *sql)
{
    auto it = statements_.find(sql);
    if (it != statements_.end())
        return it->second;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        return nullptr;
    // A statement the cache could not take is finalized here: one left
    // behind would keep the connection from closing.
    try {
        statements_.emplace(sql, stmt);
    } catch (...) {
        sqlite3_finalize(stmt);
        throw;
    }
    return stmt;
}

int32_t LogFile::connect(bool create, const std::vector<Registration> &defaults)
{
    // NOMUTEX leaves out SQLite's own locking of the connection, so one thread at a time may use
    // this object; QNLog::mutex and DefaultLog::mutex see to that.
    int flags = SQLITE_OPEN_NOMUTEX | (writable_ ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
    if (create)
        flags |= SQLITE_OPEN_CREATE;
    int rc = sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK)
        return code(rc, QN_ERROR_READ_FAULT);
    if (create)
        ::chmod(path_.c_str(), 0644); // readable by the users who view it, whatever the umask
    sqlite3_extended_result_codes(db_, 0);
    sqlite3_busy_handler(db_, busyHandler, this);
    deadline_ = Clock::now() + kReadPatience;

    if (writable_) {
        // Writers take turns on a lock file beside the log, so a report
        // waits in the kernel's queue instead of polling SQLite's lock.
        // (A separate file: closing a descriptor of the database itself
        // would drop this process's SQLite locks on it.) Only writers may
        // open it: anyone who could would also hold its lock.
        std::string lockPath = path_ + "-lock";
        // Without the lock file there are no turns to take, so the log falls back to reading only.
        // O_NOFOLLOW makes the open fail on a symbolic link of that name.
        lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lockFd_ < 0)
            writable_ = false;
        else
            narrowLockFile();
        // Write-ahead logging: a reader works on a snapshot and holds no
        // lock a commit must wait for, so however long a reader (any user
        // may read the log) keeps a transaction open, writers go on. The
        // -wal and -shm files stay when the last writer closes, with the
        // log's own mode, so that users who may not write the folder can
        // still read. Each commit is written to the operating system but
        // not forced to the disk: a killed writer loses nothing, and a log
        // is not worth an fsync per event (a power cut may lose the last
        // events).
        int persist = 1;
        sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; PRAGMA journal_size_limit=1048576",
                     nullptr, nullptr, nullptr);
        if (lockFd_ >= 0)
            if (auto q = PendingQueue::attach(lockFd_))
                queue_.emplace(std::move(*q));
    }

    // Is this a log of ours, a new file, or something else?
    int tables = -1;
    rc = countTables(tables);
    struct stat shm;
    if (rc != SQLITE_ROW && !writable_ && ::stat((path_ + "-shm").c_str(), &shm) != 0) {
        // A log whose -wal and -shm files are gone (a copy restored alone)
        // cannot be read by one who may not make them; with no -wal file
        // the database file holds every record.
        if (int32_t reopened = reopenImmutable(); reopened != QN_OK)
            return reopened;
        rc = countTables(tables);
    }
    if (rc != SQLITE_ROW)
        return code(rc, QN_ERROR_BAD_LOG);
    if (tables == 0) {
        if (!writable_)
            return QN_ERROR_BAD_LOG;
        int32_t made = createSchema(defaults);
        if (made != QN_OK)
            return made;
    }
    Statement q(*this, "SELECT value FROM qel_info WHERE name = 'format'");
    if (!q.ok() || q.step() != SQLITE_ROW || q.text(0) != kFormatName)
        return QN_ERROR_BAD_LOG;
    {
        Statement v(*this, "SELECT value FROM qel_info WHERE name = 'version'");
        if (!v.ok() || v.step() != SQLITE_ROW || v.integer(0) != kFormatVersion)
            return QN_ERROR_BAD_LOG;
    }
    // Reports that a writer left queued (it gave up waiting, or died) are
    // written by the next writer that comes along.
    if (queue_ && queue_->appended() > queue_->committedHint() && ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
        // The lock was tried once without waiting, and the result of drainQueue() is ignored: the
        // log is usable either way, and reports that were not written stay queued.
        HeldTurn turn{*this};
        drainQueue(nullptr);
    }
    return QN_OK;
}

int LogFile::countTables(int &tables)
{
    Statement q(*this, "SELECT count(*) FROM sqlite_master");
    int rc = q.ok() ? q.step() : sqlite3_errcode(db_);
    if (rc == SQLITE_ROW)
        tables = int(q.integer(0));
    return rc;
}

// Opens the database again by URI with immutable=1, which makes SQLite read the file without locks
// and without -wal and -shm files. SQLite then takes the file as unchanging, so connect() tries
// this just for a reader that finds no -shm file.
int32_t LogFile::reopenImmutable()
{
    for (auto &entry : statements_)
        sqlite3_finalize(entry.second);
    statements_.clear();
    sqlite3_close(db_);
    db_ = nullptr;
    static const char digits[] = "0123456789ABCDEF";
    std::string uri = "file:";
    // Characters with a meaning in a URI, and those outside printable ASCII, are written as % and
    // two hex digits, or the name would be cut or misread: "/logs/a b#1" becomes
    // "/logs/a%20b%231".
    for (unsigned char c : path_) {
        if (c == '%' || c == '?' || c == '#' || c <= 0x20 || c >= 0x7F) {
            uri += '%';
            uri += digits[c >> 4];
            uri += digits[c & 15];
        } else {
            uri += char(c);
        }
    }
    uri += "?immutable=1";
    int rc = sqlite3_open_v2(uri.c_str(), &db_, SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK)
        return code(rc, QN_ERROR_READ_FAULT);
    sqlite3_extended_result_codes(db_, 0);
    sqlite3_busy_handler(db_, busyHandler, this);
    return QN_OK;
}

void LogFile::narrowLockFile()
{
    // The writers of the log are its owner and, when the log is group
    // writable, its group: the lock file gives no one else access.
    struct stat log{}, lock{};
    // A lock file that belongs to another user is left as it is, since changing the mode is for
    // the owner. A log of mode 0664 gives 0660, one of 0644 gives 0600.
    if (::stat(path_.c_str(), &log) != 0 || ::fstat(lockFd_, &lock) != 0 || lock.st_uid != ::geteuid())
        return;
    const mode_t wanted = (log.st_mode & S_IWGRP) ? 0660 : 0600;
    if ((lock.st_mode & 07777) != wanted)
        ::fchmod(lockFd_, wanted);
}

// Runs inside a turn and a transaction, so other processes see either no tables or the complete
// log with its settings and sources. turn is declared before t and so outlives it: the lock is
// still held while a rollback runs.
int32_t LogFile::createSchema(const std::vector<Registration> &defaults)
{
    deadline_ = Clock::now() + kReadPatience;
    if (!takeTurn(deadline_))
        return QN_ERROR_BUSY;
    HeldTurn turn{*this};
    Transaction t(*this);
    if (t.began() != SQLITE_OK)
        return code(t.began(), QN_ERROR_WRITE_FAULT);
    {
        // Another process may have made it while we waited.
        Statement q(*this, "SELECT count(*) FROM sqlite_master");
        if (q.step() != SQLITE_ROW)
            return QN_ERROR_BAD_LOG;
        if (q.integer(0) != 0)
            return QN_OK;
    }
    int rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return code(rc, QN_ERROR_WRITE_FAULT);
    // base_seq is the number after which an empty log goes on counting; 0 gives the first record
    // sequence number 1.
    std::string fill = "INSERT INTO qel_info VALUES('format','" + std::string(kFormatName) + "'),('version'," +
                       std::to_string(kFormatVersion) + "),('base_seq',0);"
                       "INSERT INTO settings VALUES(" + std::to_string(QN_SETTING_BUFFER_SIZE) + "," +
                       std::to_string(kDefaultBufferSize) + "),(" + std::to_string(QN_SETTING_LOGGED_TYPES) +
                       "," + std::to_string(kDefaultLoggedTypes) + ");";
    rc = sqlite3_exec(db_, fill.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return code(rc, QN_ERROR_WRITE_FAULT);
    for (const Registration &r : defaults) {
        Statement ins(*this, "INSERT OR IGNORE INTO sources VALUES(?1, ?2, ?3, ?4, ?5)");
        ins.bind(1, r.name);
        ins.bind(2, int64_t(r.fields.number));
        ins.bind(3, r.fields.logged ? 1 : 0);
        ins.bind(4, r.fields.viewed ? 1 : 0);
        ins.bind(5, std::string(r.fields.messageFile, strnlen(r.fields.messageFile, sizeof r.fields.messageFile)));
        if (ins.step() != SQLITE_DONE)
            return code(sqlite3_errcode(db_), QN_ERROR_WRITE_FAULT);
    }
    rc = t.commit();
    // Statements prepared before the tables existed must see the new schema.
    return code(rc, QN_ERROR_WRITE_FAULT);
}

// Gets the exclusive lock on the lock file or gives up at deadline; false also stands for a
// missing lock file or an error of flock(). The lock is tried before the clock is read, so a
// deadline already past still allows one try.
bool LogFile::takeTurn(Clock::time_point deadline)
{
    if (lockFd_ < 0)
        return false;
    thread_local std::minstd_rand jitter(static_cast<unsigned>(::getpid()) * 31u + 7u);
    for (int round = 0;; ++round) {
        // Read before the lock is tried: if the holder finishes between the failed flock() and the
        // wait, the value has moved on from seen and waitForChange() does not sleep through it.
        uint32_t seen = queue_ ? queue_->generation() : 0;
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        auto now = Clock::now();
        if (now >= deadline)
            return false;
        if (queue_) {
            // Woken when the holder ends its turn.
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
            // At most 2 ms at a time, so a holder that died without waking anyone is noticed soon;
            // the kernel drops its lock when its descriptors are closed.
            queue_->waitForChange(seen, std::min(left, std::chrono::microseconds(2000)));
            continue;
        }
        int ceilingUs = std::min(10 << std::min(round, 7), 1000);
        std::uniform_int_distribution<int> pick(ceilingUs / 4 + 1, ceilingUs);
        std::this_thread::sleep_for(std::chrono::microseconds(pick(jitter)));
    }
}

void LogFile::releaseTurn()
{
    // Unlocked first and woken after, so that a writer that wakes does not find the lock still
    // held by this turn.
    if (lockFd_ >= 0)
        ::flock(lockFd_, LOCK_UN);
    if (queue_)
        queue_->wakeAll();
}

int32_t LogFile::readSetting(uint32_t number, uint32_t &value)
{
    Statement q(*this, "SELECT value FROM settings WHERE number = ?1");
    q.bind(1, number);
    int rc = q.step();
    if (rc == SQLITE_ROW) {
        value = static_cast<uint32_t>(q.integer(0));
        return QN_OK;
    }
    if (rc != SQLITE_DONE)
        return code(rc, QN_ERROR_READ_FAULT);
    value = number == QN_SETTING_BUFFER_SIZE ? kDefaultBufferSize : kDefaultLoggedTypes;
    return QN_OK;
}

int32_t LogFile::evict(uint64_t threshold, const Extent &e)
{
    // Records before the first one whose start is at or past threshold go.
    // Sequence numbers are contiguous from oldest to newest and start grows
    // with them, so the cut is found by halving.
    uint64_t lo = e.oldest, hi = e.newest + 1; // answer in [lo, hi]
    // With seq 10 to 14 starting at 0, 100, 200, 300 and 400 and threshold 250: mid 12 starts at
    // 200, so lo becomes 13; mid 14 gives hi 14 and mid 13 gives hi 13. Records 10 to 12 are
    // deleted. If even the newest starts too early, lo ends at newest + 1 and the log is emptied.
    while (lo < hi) {
        uint64_t mid = lo + (hi - lo) / 2;
        Statement q(*this, "SELECT start FROM records WHERE seq = ?1");
        q.bind(1, int64_t(mid));
        int rc = q.step();
        if (rc == SQLITE_ROW && uint64_t(q.integer(0)) >= threshold)
            hi = mid;
        else if (rc == SQLITE_ROW || rc == SQLITE_DONE)
            lo = mid + 1;
        else
            return code(rc, QN_ERROR_WRITE_FAULT);
    }
    if (lo == e.oldest)
        return QN_OK;
    Statement del(*this, "DELETE FROM records WHERE seq < ?1");
    del.bind(1, int64_t(lo));
    int rc = del.step();
    return rc == SQLITE_DONE ? QN_OK : code(rc, QN_ERROR_WRITE_FAULT);
}

// Must run inside the caller's transaction: it stores records in order and stops at the first
// failure, and the caller's rollback then takes back those already stored. Records that are
// filtered out use up no sequence number.
int32_t LogFile::writeRecords(std::span<const PendingRecord> records)
{
    uint32_t loggedTypes = 0, bound = 0;
    int32_t rc = readSetting(QN_SETTING_LOGGED_TYPES, loggedTypes);
    if (rc == QN_OK)
        rc = readSetting(QN_SETTING_BUFFER_SIZE, bound);
    if (rc != QN_OK)
        return rc;
    std::unordered_map<uint32_t, bool> sourceLogged;
    auto logged = [&](uint32_t source) -> int32_t {
        auto it = sourceLogged.find(source);
        if (it != sourceLogged.end())
            return it->second ? 1 : 0;
        // Several names may share one number, and max() is 1 if one of them has logging on. For a
        // number nobody registered it is NULL, which counts as on.
        Statement q(*this, "SELECT max(logged) FROM sources WHERE number = ?1");
        q.bind(1, source);
        if (q.step() != SQLITE_ROW)
            return -1;
        // Kept unless every registration of this number has logging off.
        bool on = q.isNull(0) || q.integer(0) != 0;
        sourceLogged.emplace(source, on);
        return on ? 1 : 0;
    };

    Extent e;
    uint64_t end = 0, oldestStart = 0;
    {
        Statement q(*this, "SELECT seq, start + size FROM records ORDER BY seq DESC LIMIT 1");
        int s = q.step();
        if (s == SQLITE_ROW) {
            e.newest = uint64_t(q.integer(0));
            end = uint64_t(q.integer(1));
        } else if (s != SQLITE_DONE) {
            return code(s, QN_ERROR_WRITE_FAULT);
        }
    }
    uint64_t seq;
    if (e.newest) {
        seq = e.newest + 1;
        Statement q(*this, "SELECT seq, start FROM records ORDER BY seq LIMIT 1");
        if (q.step() != SQLITE_ROW)
            return code(sqlite3_errcode(db_), QN_ERROR_WRITE_FAULT);
        e.oldest = uint64_t(q.integer(0));
        oldestStart = uint64_t(q.integer(1));
    } else {
        // An empty log takes up the numbering where base_seq says it stopped, so identifiers go on
        // after a clear.
        Statement q(*this, "SELECT value FROM qel_info WHERE name = 'base_seq'");
        if (q.step() != SQLITE_ROW)
            return QN_ERROR_BAD_LOG;
        seq = uint64_t(q.integer(0)) + 1;
    }

    std::vector<Argument> decoded;
    for (const PendingRecord &r : records) {
        if ((r.type & loggedTypes) == 0)
            continue;
        // Queued by another process: only what reads back whole is stored.
        if (!decodeArguments(r.args, r.argCount, decoded))
            continue;
        int on = logged(r.source);
        if (on < 0)
            return code(sqlite3_errcode(db_), QN_ERROR_WRITE_FAULT);
        if (!on)
            continue;
        uint32_t size = accountedSize(uint32_t(r.args.size()));
        // The bytes from the oldest start to the new end must fit in bound. With bound 524288, end
        // 524200 and size 200, the new end is 524400, so records starting before 112 go; if the
        // oldest starts at 112 or later, nothing is evicted.
        if (e.newest && end + size > bound && oldestStart < end + size - bound) {
            rc = evict(end + size - bound, e);
            if (rc != QN_OK)
                return rc;
            Statement q(*this, "SELECT seq, start FROM records ORDER BY seq LIMIT 1");
            int s = q.step();
            if (s == SQLITE_ROW) {
                e.oldest = uint64_t(q.integer(0));
                oldestStart = uint64_t(q.integer(1));
            } else if (s == SQLITE_DONE) {
                e = {};
                end = 0; // an empty log counts its bytes from 0 again
            } else {
                return code(s, QN_ERROR_WRITE_FAULT);
            }
        }
        Statement ins(*this, "INSERT INTO records VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
        ins.bind(1, int64_t(seq));
        ins.bind(2, int64_t(end));
        ins.bind(3, size);
        ins.bind(4, r.time);
        ins.bind(5, r.source);
        ins.bind(6, r.event);
        ins.bind(7, r.type);
        ins.bind(8, r.pid);
        ins.bind(9, r.argCount);
        ins.bindBlob(10, r.args);
        if (ins.step() != SQLITE_DONE)
            return code(sqlite3_errcode(db_), QN_ERROR_WRITE_FAULT);
        if (!e.newest) {
            e.oldest = seq;
            oldestStart = end;
        }
        e.newest = seq;
        reference_ = seq;
        end += size;
        ++seq;
    }
    return QN_OK;
}

// Writes what is queued, then own if given, in one transaction; the caller must hold the turn. The
// last ticket written is stored as queue_done along with the records, so a writer killed midway
// leaves both or neither, and the next one knows where to go on.
int32_t LogFile::drainQueue(const PendingRecord *own)
{
    Transaction t(*this);
    if (t.began() != SQLITE_OK)
        return code(t.began(), QN_ERROR_WRITE_FAULT);
    int64_t epoch = 0;
    uint64_t done = 0;
    {
        Statement q(*this, "SELECT (SELECT value FROM qel_info WHERE name = 'queue_epoch'),"
                           " (SELECT value FROM qel_info WHERE name = 'queue_done')");
        if (q.step() != SQLITE_ROW)
            return code(sqlite3_errcode(db_), QN_ERROR_WRITE_FAULT);
        epoch = q.integer(0);
        done = uint64_t(q.integer(1));
    }
    int64_t ours = int64_t(queue_->epoch());
    // A queue this log has not seen yet (a new lock file): trust its hint.
    uint64_t floor = epoch == ours ? done : queue_->committedHint();
    std::vector<PendingRecord> pending;
    if (queue_->appended() > floor)
        pending = queue_->pendingAfter(floor, SIZE_MAX);
    if (pending.empty() && !own) {
        // Publishes the number read from the database, in case a writer committed but died before
        // it set the hint. The transaction changed nothing and is rolled back on return.
        queue_->setCommittedHint(floor);
        return QN_OK;
    }
    // Reports queued before this one go first.
    if (own)
        pending.push_back(*own);
    int32_t rc = writeRecords(pending);
    if (rc != QN_OK)
        return rc;
    uint64_t last = floor;
    // own comes last in the list but was not given a ticket by the queue, so the highest ticket is
    // searched for instead of read from the back: queued reports 8 and 9 followed by own give 9.
    for (const PendingRecord &r : pending)
        last = std::max(last, r.ticket);
    // Writers that queued while these were written join this transaction:
    // with several reporters at once, that is what keeps transactions full.
    for (int round = 0; round < 4 && queue_->appended() > last; ++round) {
        pending = queue_->pendingAfter(last, SIZE_MAX);
        if (pending.empty())
            break;
        rc = writeRecords(pending);
        if (rc != QN_OK)
            return rc;
        last = pending.back().ticket;
    }
    if (last != floor) {
        Statement u(*this, "INSERT OR REPLACE INTO qel_info VALUES('queue_epoch', ?1), ('queue_done', ?2)");
        u.bind(1, ours);
        u.bind(2, int64_t(last));
        if (u.step() != SQLITE_DONE)
            return code(sqlite3_errcode(db_), QN_ERROR_WRITE_FAULT);
    }
    int c = t.commit();
    if (c != SQLITE_OK)
        return code(c, QN_ERROR_WRITE_FAULT);
    // Only after the commit: append() takes a hint at or past its ticket as proof that its report
    // was dealt with.
    queue_->setCommittedHint(last);
    return QN_OK;
}

// With a queue, the report is written at once if the lock is free; otherwise it is queued, and
// this call waits for another writer or becomes the writer itself. QN_OK means that the report was
// dealt with, which includes one dropped because its type or source is not logged.
int32_t LogFile::append(uint32_t source, uint32_t event, uint32_t type, const EncodedArguments &args,
                        Clock::time_point deadline)
{
    if (!writable_)
        return QN_ERROR_ACCESS_DENIED;
    PendingRecord record;
    record.source = source;
    record.event = event;
    record.type = type;
    record.pid = uint32_t(::getpid());
    record.time = int64_t(::time(nullptr));
    record.argCount = args.count;
    record.args = args.bytes;
    deadline_ = deadline;

    // QN_ERROR_BUSY says the record waits in the queue; a record that is
    // neither written nor queued is lost, and that is never called busy.
    const auto lost = [](int32_t rc) { return rc == QN_ERROR_BUSY || rc == QN_OK ? QN_ERROR_WRITE_FAULT : rc; };
    if (!queue_) {
        if (!takeTurn(deadline))
            return QN_ERROR_WRITE_FAULT;
        HeldTurn turn{*this};
        Transaction t(*this);
        if (t.began() != SQLITE_OK)
            return lost(code(t.began(), QN_ERROR_WRITE_FAULT));
        int32_t rc = writeRecords(std::span(&record, 1));
        return rc != QN_OK ? lost(rc) : (rc = code(t.commit(), QN_ERROR_WRITE_FAULT)) == QN_OK ? QN_OK : lost(rc);
    }

    // Nobody else writing: write it at once, after what others queued.
    uint64_t ticket = 0;
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
        // The lambda ends the turn before its result is looked at, so this call no longer holds
        // the lock while the report is queued and waited for.
        const int32_t rc = [&] {
            HeldTurn turn{*this};
            return drainQueue(&record);
        }();
        if (rc == QN_OK)
            return QN_OK;
        // Not written this time: it waits in the queue like any other and
        // is tried again below, else by the next writer.
    }
    while ((ticket = queue_->push(record)) == 0) {
        // Full (or its lock held too long): write what is pending, then
        // queue again.
        if (Clock::now() >= deadline || !takeTurn(deadline))
            return QN_ERROR_WRITE_FAULT;
        const int32_t rc = [&] {
            HeldTurn turn{*this};
            return drainQueue(nullptr);
        }();
        if (rc != QN_OK)
            return lost(rc);
    }
    for (;;) {
        uint32_t seen = queue_->generation();
        if (queue_->committedHint() >= ticket)
            return QN_OK;
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
            const int32_t rc = [&] {
                HeldTurn turn{*this};
                return drainQueue(nullptr);
            }();
            if (rc != QN_OK)
                return QN_ERROR_BUSY; // still queued, for the next writer
            continue;
        }
        // Still queued when we give up: the next writer writes it.
        auto now = Clock::now();
        if (now >= deadline)
            return QN_ERROR_BUSY;
        // Woken when the writer in front ends its turn; the time-out covers
        // a writer that died holding it.
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        queue_->waitForChange(seen, std::min(left, std::chrono::microseconds(2000)));
    }
}

// Both ends come from one statement and so from one snapshot; two queries could straddle another
// process's eviction. An empty table gives NULLs, and out stays 0, 0.
int32_t LogFile::extent(Extent &out)
{
    out = {};
    deadline_ = Clock::now() + kReadPatience;
    Statement q(*this, "SELECT (SELECT min(seq) FROM records), (SELECT max(seq) FROM records)");
    int rc = q.step();
    if (rc != SQLITE_ROW)
        return code(rc, QN_ERROR_READ_FAULT);
    if (!q.isNull(0) && !q.isNull(1)) {
        out.oldest = uint64_t(q.integer(0));
        out.newest = uint64_t(q.integer(1));
        reference_ = out.newest;
    }
    // Records this handle holds that the log no longer has are not served
    // after the caller has seen the new state.
    if (!cache_.empty() && (out.newest == 0 || out.oldest > cache_.front().seq || out.newest < cache_.back().seq))
        cache_.clear();
    return QN_OK;
}

// An id alone is ambiguous once identifiers have wrapped, so it is resolved near reference_, a
// sequence number this object met earlier. With reference_ 0xFFFFFFFF + 2, which has id 2, id 5
// gives 0xFFFFFFFF + 5. The result need not exist in the log; read() finds that out.
uint64_t LogFile::seqOf(uint32_t id)
{
    if (id == 0)
        return 0;
    if (reference_ == 0) {
        Extent e;
        if (extent(e) != QN_OK || e.newest == 0)
            return 0;
    }
    return seqOfId(id, reference_);
}

// Replaces the cache with up to limit rows, in ascending seq whatever the order of the query,
// because read() finds a record by its distance from the front. On a failure the cache is left
// empty, so no half-read batch is served.
int32_t LogFile::fetch(const char *sql, int64_t key, int limit, bool descending)
{
    cache_.clear();
    deadline_ = Clock::now() + kReadPatience;
    Statement q(*this, sql);
    q.bind(1, key);
    q.bind(2, limit);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        Cached &c = cache_.emplace_back();
        c.seq = uint64_t(q.integer(0));
        QNEventRecord &r = c.record;
        std::span<const uint8_t> args = q.blob(7);
        if (args.size() > QN_RECORD_DATA_SIZE || q.integer(6) < 0 || q.integer(6) > QN_MAX_ARGS) {
            cache_.clear();
            return QN_ERROR_BAD_LOG;
        }
        // Bytes after the arguments stay unset: callers get `length` bytes.
        r.length = uint32_t(QN_RECORD_HEADER_SIZE + args.size());
        r.magic = QN_RECORD_MAGIC;
        r.id = idOfSeq(c.seq);
        r.timeWritten = uint32_t(q.integer(1));
        r.source = uint32_t(q.integer(2));
        r.event = uint32_t(q.integer(3));
        r.type = uint32_t(q.integer(4));
        r.processId = uint32_t(q.integer(5));
        r.argCount = uint32_t(q.integer(6));
        r.dataSize = uint32_t(args.size());
        if (!args.empty())
            std::memcpy(r.data, args.data(), args.size());
    }
    if (rc != SQLITE_DONE) {
        cache_.clear();
        return code(rc, QN_ERROR_READ_FAULT);
    }
    if (descending)
        std::reverse(cache_.begin(), cache_.end());
    cacheTime_ = coarseNow();
    if (!cache_.empty())
        reference_ = cache_.back().seq;
    return QN_OK;
}

// out points into cache_ and lasts until the next call that refills or clears it. Older and Newer
// look for the nearest record below or above seq, so they still work when the record seq itself
// has been evicted.
int32_t LogFile::read(Step step, uint64_t seq, const QNEventRecord *&out, uint64_t &seqOut)
{
    static const std::string older = std::string("SELECT ") + kRecordColumns +
                                     " FROM records WHERE seq < ?1 ORDER BY seq DESC LIMIT ?2";
    static const std::string newer = std::string("SELECT ") + kRecordColumns +
                                     " FROM records WHERE seq > ?1 ORDER BY seq LIMIT ?2";
    static const std::string around = std::string("SELECT ") + kRecordColumns +
                                      " FROM records WHERE seq >= ?1 ORDER BY seq LIMIT ?2";
    // Which sequence number is wanted, when it is known without asking.
    uint64_t wanted = 0;
    if (step == Step::Older && seq > 1)
        wanted = seq - 1;
    else if (step == Step::Newer)
        wanted = seq + 1;
    else if (step == Step::Exact)
        wanted = seq;
    bool fresh = !cache_.empty() && coarseNow() - cacheTime_ < kCacheLife;
    // A record within the cached range is taken by index, which works because sequence numbers
    // have no gaps: with 300 at the front, 310 is at index 10. Newest and Oldest leave wanted at 0
    // and ask the file each time, since the ends may have moved.
    if (wanted && fresh && wanted >= cache_.front().seq && wanted <= cache_.back().seq) {
        const Cached &c = cache_[wanted - cache_.front().seq];
        out = &c.record;
        seqOut = c.seq;
        return QN_OK;
    }
    int32_t rc;
    switch (step) {
    case Step::Newest:
        rc = fetch(older.c_str(), INT64_MAX, kBatch, true);
        break;
    case Step::Oldest:
        rc = fetch(newer.c_str(), 0, kBatch, false);
        break;
    case Step::Older:
        rc = fetch(older.c_str(), int64_t(seq), kBatch, true);
        break;
    case Step::Newer:
        rc = fetch(newer.c_str(), int64_t(seq), kBatch, false);
        break;
    case Step::Exact:
    default:
    {
        // A window around it: a list that draws its rows asks for their
        // neighbours next.
        uint64_t from = seq > uint64_t(kBatch / 2) ? seq - uint64_t(kBatch / 2) : 0;
        // Seq 1000 fetches 872 to 1127, with the wanted record in the middle; for seq 128 and
        // below the window starts at the beginning.
        rc = fetch(around.c_str(), int64_t(from), kBatch, false);
        if (rc != QN_OK)
            return rc;
        // The record may be gone or not written yet. The number at the index is compared as well,
        // so a gap in the batch cannot pass off another record as the wanted one.
        if (cache_.empty() || seq < cache_.front().seq || seq > cache_.back().seq ||
            cache_[seq - cache_.front().seq].seq != seq) {
            cache_.clear();
            return QN_ERROR_NOT_FOUND;
        }
        const Cached &c = cache_[seq - cache_.front().seq];
        out = &c.record;
        seqOut = c.seq;
        return QN_OK;
    }
    }
    if (rc != QN_OK)
        return rc;
    if (cache_.empty())
        return QN_ERROR_NO_MORE_RECORDS;
    // Newest and Older want the highest of the batch, the others the lowest.
    const Cached &c = (step == Step::Newest || step == Step::Older) ? cache_.back() : cache_.front();
    out = &c.record;
    seqOut = c.seq;
    return QN_OK;
}

int32_t LogFile::clear()
{
    if (!writable_)
        return QN_ERROR_ACCESS_DENIED;
    deadline_ = Clock::now() + kReadPatience;
    if (!takeTurn(deadline_))
        return QN_ERROR_BUSY;
    HeldTurn turn{*this};
    Transaction t(*this);
    if (t.began() != SQLITE_OK)
        return code(t.began(), QN_ERROR_WRITE_FAULT);
    // max() keeps base_seq from going back: it becomes the newest number in the log, or keeps its
    // value when the log was already empty. After a clear with newest 500 the next record is 501.
    // Reports still in the queue are not touched.
    int rc = sqlite3_exec(db_,
                          "UPDATE qel_info SET value = max(value, coalesce((SELECT max(seq) FROM records), 0))"
                          " WHERE name = 'base_seq'; DELETE FROM records;",
                          nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return code(rc, QN_ERROR_WRITE_FAULT);
    cache_.clear();
    return code(t.commit(), QN_ERROR_WRITE_FAULT);
}

int32_t LogFile::getSetting(uint32_t number, uint32_t &value)
{
    deadline_ = Clock::now() + kReadPatience;
    if (number == QN_SETTING_NEXT_ID) {
        // The next id is not stored but worked out: one after the newest record, or after base_seq
        // in an empty log. Newest 41 gives 42.
        Statement q(*this, "SELECT coalesce((SELECT max(seq) FROM records),"
                           " (SELECT value FROM qel_info WHERE name = 'base_seq'))");
        int rc = q.step();
        if (rc != SQLITE_ROW)
            return code(rc, QN_ERROR_READ_FAULT);
        value = idOfSeq(uint64_t(q.integer(0)) + 1);
        return QN_OK;
    }
    if (number != QN_SETTING_BUFFER_SIZE && number != QN_SETTING_LOGGED_TYPES)
        return QN_ERROR_NOT_SUPPORTED;
    return readSetting(number, value);
}

int32_t LogFile::setSetting(uint32_t number, uint32_t value)
{
    if (number != QN_SETTING_BUFFER_SIZE && number != QN_SETTING_LOGGED_TYPES && number != QN_SETTING_NEXT_ID)
        return QN_ERROR_NOT_SUPPORTED;
    if (!validSetting(number, value))
        return QN_ERROR_INVALID_PARAMETER;
    if (!writable_)
        return QN_ERROR_ACCESS_DENIED;
    deadline_ = Clock::now() + kReadPatience;
    if (!takeTurn(deadline_))
        return QN_ERROR_BUSY;
    HeldTurn turn{*this};
    Transaction t(*this);
    if (t.began() != SQLITE_OK)
        return code(t.began(), QN_ERROR_WRITE_FAULT);
    cache_.clear();
    if (number == QN_SETTING_NEXT_ID) {
        Statement q(*this, "SELECT (SELECT count(*) FROM records), (SELECT value FROM qel_info WHERE name = 'base_seq')");
        if (q.step() != SQLITE_ROW)
            return code(sqlite3_errcode(db_), QN_ERROR_READ_FAULT);
        // The numbering may be moved only in an empty log; a jump between records would break the
        // unbroken run of numbers that evict() and read() count on.
        if (q.integer(0) != 0)
            return QN_ERROR_ACCESS_DENIED;
        // base_seq is the number before the next one, hence the - 1. It does not go back, but
        // moves on to the next turn if need be: base 10 and value 5 give 0xFFFFFFFF + 4, so the
        // next record is 0xFFFFFFFF + 5 with id 5.
        uint64_t base = firstSeqWithId(uint64_t(q.integer(1)), value) - 1;
        Statement u(*this, "UPDATE qel_info SET value = ?1 WHERE name = 'base_seq'");
        u.bind(1, int64_t(base));
        if (u.step() != SQLITE_DONE)
            return code(sqlite3_errcode(db_), QN_ERROR_WRITE_FAULT);
        return code(t.commit(), QN_ERROR_WRITE_FAULT);
    }
    {
        Statement u(*this, "INSERT OR REPLACE INTO settings VALUES(?1, ?2)");
        u.bind(1, number);
        u.bind(2, value);
        if (u.step() != SQLITE_DONE)
            return code(sqlite3_errcode(db_), QN_ERROR_WRITE_FAULT);
    }
    // A smaller buffer takes effect at once: with end 100000 and value 65536, records starting
    // before 34464 are deleted in the same transaction as the change.
    if (number == QN_SETTING_BUFFER_SIZE) {
        Extent e;
        uint64_t end = 0;
        {
            Statement q(*this, "SELECT min(seq), max(seq), max(start + size) FROM records");
            if (q.step() != SQLITE_ROW)
                return code(sqlite3_errcode(db_), QN_ERROR_READ_FAULT);
            if (!q.isNull(0)) {
                e.oldest = uint64_t(q.integer(0));
                e.newest = uint64_t(q.integer(1));
                end = uint64_t(q.integer(2));
            }
        }
        if (e.newest && end > value) {
            int32_t rc = evict(end - value, e);
            if (rc != QN_OK)
                return rc;
        }
    }
    return code(t.commit(), QN_ERROR_WRITE_FAULT);
}

int32_t LogFile::listSources(std::vector<Registration> &out)
{
    out.clear();
    deadline_ = Clock::now() + kReadPatience;
    Statement q(*this, "SELECT name, number, logged, viewed, message_file FROM sources ORDER BY name COLLATE NOCASE");
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        Registration r;
        r.name = q.text(0);
        r.fields.number = uint32_t(q.integer(1));
        r.fields.logged = q.integer(2) ? 1 : 0;
        r.fields.viewed = q.integer(3) ? 1 : 0;
        std::string file = q.text(4);
        std::memcpy(r.fields.messageFile, file.data(), std::min(file.size(), sizeof r.fields.messageFile - 1));
        if (validName(r.name))
            out.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE) {
        out.clear();
        return code(rc, QN_ERROR_READ_FAULT);
    }
    sources_ = out;
    sourcesTime_ = coarseNow();
    sourcesLoaded_ = true;
    return QN_OK;
}

// The reference is to sources_ itself, whose content changes at the next reload, so use it before
// calling again. After setSource() the next call reloads whatever the age of the list.
const std::vector<Registration> &LogFile::cachedSources()
{
    if (!sourcesLoaded_ || coarseNow() - sourcesTime_ > kSourcesLife) {
        std::vector<Registration> fresh;
        if (listSources(fresh) != QN_OK) {
            // The time is moved on after a failure too, so a log that cannot be read is not asked
            // again for each record formatted within the next second.
            sourcesTime_ = coarseNow(); // keep what we had; ask again later
            sourcesLoaded_ = true;
        }
    }
    return sources_;
}

// name matches without regard to ASCII case, and out.name is the spelling in the table. out is
// written only when the source is found.
int32_t LogFile::getSource(const std::string &name, Registration &out)
{
    if (!validName(name))
        return QN_ERROR_NOT_FOUND;
    deadline_ = Clock::now() + kReadPatience;
    Statement q(*this, "SELECT name, number, logged, viewed, message_file FROM sources WHERE name = ?1");
    q.bind(1, name);
    int rc = q.step();
    if (rc == SQLITE_DONE)
        return QN_ERROR_NOT_FOUND;
    if (rc != SQLITE_ROW)
        return code(rc, QN_ERROR_READ_FAULT);
    out = {};
    out.name = q.text(0);
    out.fields.number = uint32_t(q.integer(1));
    out.fields.logged = q.integer(2) ? 1 : 0;
    out.fields.viewed = q.integer(3) ? 1 : 0;
    std::string file = q.text(4);
    std::memcpy(out.fields.messageFile, file.data(), std::min(file.size(), sizeof out.fields.messageFile - 1));
    return QN_OK;
}

// Works as read, change and write inside one transaction, so fields outside mask keep their stored
// values even if another process changes the same source at that time. The arguments are checked
// before the turn is taken.
int32_t LogFile::setSource(const std::string &name, uint32_t mask, const QNSourceRegistration &fields)
{
    if (!validName(name) || (mask & ~QN_SOURCE_ALL) != 0)
        return QN_ERROR_INVALID_PARAMETER;
    size_t fileLength = strnlen(fields.messageFile, sizeof fields.messageFile);
    if ((mask & QN_SOURCE_MESSAGE_FILE) && fileLength == sizeof fields.messageFile)
        return QN_ERROR_INVALID_PARAMETER; // not terminated
    if (!writable_)
        return QN_ERROR_ACCESS_DENIED;
    deadline_ = Clock::now() + kReadPatience;
    if (!takeTurn(deadline_))
        return QN_ERROR_BUSY;
    HeldTurn turn{*this};
    Transaction t(*this);
    if (t.began() != SQLITE_OK)
        return code(t.began(), QN_ERROR_WRITE_FAULT);
    Registration current;
    int32_t found = getSource(name, current);
    if (found == QN_ERROR_NOT_FOUND) {
        current = {};
        current.name = name;
        current.fields.logged = 1;
        current.fields.viewed = 1;
        // A new source gets a number above the highest, and at least 1000, unless mask brings one:
        // an empty table gives max(1000, 0), a highest of 1004 gives 1005. The write lock keeps
        // two processes from picking the same one.
        Statement q(*this, "SELECT max(1000, coalesce(max(number) + 1, 0)) FROM sources");
        if (q.step() != SQLITE_ROW)
            return code(sqlite3_errcode(db_), QN_ERROR_READ_FAULT);
        current.fields.number = uint32_t(q.integer(0));
    } else if (found != QN_OK) {
        return found;
    }
    if (mask & QN_SOURCE_NUMBER)
        current.fields.number = fields.number;
    if (mask & QN_SOURCE_LOGGED)
        current.fields.logged = fields.logged ? 1 : 0;
    if (mask & QN_SOURCE_VIEWED)
        current.fields.viewed = fields.viewed ? 1 : 0;
    if (mask & QN_SOURCE_MESSAGE_FILE) {
        std::memset(current.fields.messageFile, 0, sizeof current.fields.messageFile);
        std::memcpy(current.fields.messageFile, fields.messageFile, fileLength);
    }
    {
        // A new name keeps the case it is given; an existing one keeps its own.
        Statement u(*this, "INSERT INTO sources VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(name) DO UPDATE SET"
                           " number = excluded.number, logged = excluded.logged, viewed = excluded.viewed,"
                           " message_file = excluded.message_file");
        u.bind(1, current.name);
        u.bind(2, int64_t(current.fields.number));
        u.bind(3, current.fields.logged);
        u.bind(4, current.fields.viewed);
        u.bind(5, std::string(current.fields.messageFile));
        if (u.step() != SQLITE_DONE)
            return code(sqlite3_errcode(db_), QN_ERROR_WRITE_FAULT);
    }
    // Marks the cached list as stale, so the next cachedSources() reads the table again; if the
    // commit fails, that costs one query and nothing more.
    sourcesLoaded_ = false;
    return code(t.commit(), QN_ERROR_WRITE_FAULT);
}

} // namespace kavtec::journal

// The registry store over one SQLite database file.
//
// Layout: table "registry_info" marks the file as ours (format, version);
// "keys" holds the tree (row 1 is the root, each row names its parent);
// "vals" holds the values of each key, their row id giving the order of
// first writing. Names are unique per parent under NOCASE, so lookups ignore
// ASCII letter case while the stored name keeps the case first written.
//
// Concurrency: a store that other users read (the machine scope) is kept in
// write-ahead-log mode, so that a reader works on a snapshot and no read
// transaction, however long another user holds it, makes a writer wait; its
// -wal and -shm files stay beside it with its mode, so that users who may
// not write the folder can read it. (Should they be missing, a reader reads
// the file alone, which then holds everything.) A private store (the user
// scope) stays in rollback-journal mode, which also works on network home
// folders. Every write begins with BEGIN IMMEDIATE, so two writers never
// deadlock upgrading a read lock, and a busy handler retries with short
// jittered sleeps while another process holds the lock.
#include "platform/registry/registry.h"
#include "platform/registry/key_path.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <unordered_map>

namespace kavtec::reg {

namespace {

// SQLite is opened with the first store, not linked: a process that takes
// its configuration from the saved copy never maps it (its relocations and
// initialisation are a good part of a short program's start).
struct Sqlite {
    decltype(&::sqlite3_bind_blob) bind_blob;
    decltype(&::sqlite3_bind_int64) bind_int64;
    decltype(&::sqlite3_bind_text) bind_text;
    decltype(&::sqlite3_busy_handler) busy_handler;
    decltype(&::sqlite3_changes) changes;
    decltype(&::sqlite3_clear_bindings) clear_bindings;
    decltype(&::sqlite3_close_v2) close_v2;
    decltype(&::sqlite3_column_blob) column_blob;
    decltype(&::sqlite3_column_bytes) column_bytes;
    decltype(&::sqlite3_column_int64) column_int64;
    decltype(&::sqlite3_errmsg) errmsg;
    decltype(&::sqlite3_errstr) errstr;
    decltype(&::sqlite3_exec) exec;
    decltype(&::sqlite3_extended_result_codes) extended_result_codes;
    decltype(&::sqlite3_file_control) file_control;
    decltype(&::sqlite3_finalize) finalize;
    decltype(&::sqlite3_get_autocommit) get_autocommit;
    decltype(&::sqlite3_last_insert_rowid) last_insert_rowid;
    decltype(&::sqlite3_open_v2) open_v2;
    decltype(&::sqlite3_prepare_v2) prepare_v2;
    decltype(&::sqlite3_reset) reset;
    decltype(&::sqlite3_step) step;
};

const Sqlite *loadedSqlite = nullptr;

// The library, or null with the reason in error.
const Sqlite *loadSqlite(std::string &error)
{
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        // Kept open for the life of the process. SQLite's references to
        // its own exports (some 1,500, all bound at load) are looked up in
        // SQLite first: searched for through every object of the program
        // before it, they cost a third of a registry reader's start. The
        // sanitizer runtime refuses that (its interceptors must come first).
#if defined(KAVTEC_SANITIZE_ADDRESS)
        constexpr int kOwnSymbolsFirst = 0;
#else
        constexpr int kOwnSymbolsFirst = RTLD_DEEPBIND;
#endif
        void *handle = ::dlopen(KAVTEC_SQLITE_LIBRARY, RTLD_NOW | RTLD_LOCAL | kOwnSymbolsFirst);
        if (!handle) {
            const char *why = ::dlerror();
            failure = std::string("cannot load SQLite: ") + (why ? why : KAVTEC_SQLITE_LIBRARY);
            return;
        }
        static Sqlite lib;
        bool ok = true;
        auto bind = [&](auto &slot, const char *name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(handle, name));
            ok = ok && slot != nullptr;
        };
        bind(lib.bind_blob, "sqlite3_bind_blob");
        bind(lib.bind_int64, "sqlite3_bind_int64");
        bind(lib.bind_text, "sqlite3_bind_text");
        bind(lib.busy_handler, "sqlite3_busy_handler");
        bind(lib.changes, "sqlite3_changes");
        bind(lib.clear_bindings, "sqlite3_clear_bindings");
        bind(lib.close_v2, "sqlite3_close_v2");
        bind(lib.column_blob, "sqlite3_column_blob");
        bind(lib.column_bytes, "sqlite3_column_bytes");
        bind(lib.column_int64, "sqlite3_column_int64");
        bind(lib.errmsg, "sqlite3_errmsg");
        bind(lib.errstr, "sqlite3_errstr");
        bind(lib.exec, "sqlite3_exec");
        bind(lib.extended_result_codes, "sqlite3_extended_result_codes");
        bind(lib.file_control, "sqlite3_file_control");
        bind(lib.finalize, "sqlite3_finalize");
        bind(lib.get_autocommit, "sqlite3_get_autocommit");
        bind(lib.last_insert_rowid, "sqlite3_last_insert_rowid");
        bind(lib.open_v2, "sqlite3_open_v2");
        bind(lib.prepare_v2, "sqlite3_prepare_v2");
        bind(lib.reset, "sqlite3_reset");
        bind(lib.step, "sqlite3_step");
        if (!ok) {
            failure = std::string("cannot load SQLite: a function is missing from ") + KAVTEC_SQLITE_LIBRARY;
            return;
        }
        loadedSqlite = &lib;
    });
    if (!loadedSqlite)
        error = failure;
    return loadedSqlite;
}

// Only stores exist that were opened after the library was.
const Sqlite &sq() { return *loadedSqlite; }

constexpr const char *kFormatName = "kavtec-registry";
constexpr const char *kFormatVersion = "1";
constexpr int64_t kRootKeyId = 1;
// SQLite's default limit on one blob.
constexpr size_t kMaxValueSize = 1000000000;
// How long a write waits for another process's transaction before failing.
constexpr auto kBusyLimit = std::chrono::seconds(60);

constexpr const char *kSchema =
    "CREATE TABLE registry_info(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "INSERT INTO registry_info VALUES('format','kavtec-registry'),('version','1');"
    "CREATE TABLE keys(id INTEGER PRIMARY KEY, parent INTEGER, name TEXT NOT NULL);"
    "CREATE UNIQUE INDEX keys_by_name ON keys(parent, name COLLATE NOCASE);"
    "INSERT INTO keys(id, parent, name) VALUES(1, NULL, '');"
    "CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL,"
    " type INTEGER NOT NULL, data BLOB NOT NULL);"
    "CREATE UNIQUE INDEX vals_by_name ON vals(key, name COLLATE NOCASE);";

std::string parentDir(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool pathExists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The nearest folder at or above dir that exists.
std::string existingAncestor(std::string dir)
{
    while (!pathExists(dir) && dir != "/" && dir != ".")
        dir = parentDir(dir);
    return dir;
}

bool makeDirs(const std::string &dir, mode_t mode)
{
    if (dir.empty() || pathExists(dir))
        return true;
    std::string parent = parentDir(dir);
    if (parent != dir && !makeDirs(parent, mode))
        return false;
    if (::mkdir(dir.c_str(), mode) != 0)
        return errno == EEXIST;
    // The umask must not narrow it: users read the machine folder, and a
    // folder without our own write bit could not take the journal.
    return ::chmod(dir.c_str(), mode) == 0;
}

// A path as a URI's path: the characters a URI gives a meaning escaped.
std::string uriPath(const std::string &path)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

int busyHandler(void *, int count)
{
    thread_local std::chrono::steady_clock::time_point start;
    thread_local std::minstd_rand jitter(static_cast<unsigned>(::getpid()) * 7919u + 17u);
    auto now = std::chrono::steady_clock::now();
    if (count == 0)
        start = now;
    else if (now - start > kBusyLimit)
        return 0;
    // Short sleeps first (a write takes a few milliseconds), jittered so the
    // waiting processes do not wake in lock-step.
    int ceilingUs = std::min(200 << std::min(count, 6), 10000);
    std::uniform_int_distribution<int> pick(ceilingUs / 4, ceilingUs);
    std::this_thread::sleep_for(std::chrono::microseconds(pick(jitter)));
    return 1;
}

const uint8_t kEmptyBlob = 0;

class SqliteStore;

// A cached prepared statement, reset when it goes out of scope.
class Query {
public:
    Query(sqlite3 *db, std::unordered_map<const char *, sqlite3_stmt *> &cache, const char *sql)
    {
        auto it = cache.find(sql);
        if (it != cache.end()) {
            stmt_ = it->second;
            return;
        }
        rc_ = sq().prepare_v2(db, sql, -1, &stmt_, nullptr);
        if (rc_ == SQLITE_OK)
            cache.emplace(sql, stmt_);
        else
            stmt_ = nullptr;
    }
    ~Query()
    {
        if (stmt_) {
            sq().reset(stmt_);
            sq().clear_bindings(stmt_);
        }
    }
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    int prepareCode() const { return rc_; }
    void bind(int i, int64_t v) { sq().bind_int64(stmt_, i, v); }
    void bind(int i, std::string_view text)
    {
        sq().bind_text(stmt_, i, text.empty() ? "" : text.data(), int(text.size()), SQLITE_TRANSIENT);
    }
    void bindBlob(int i, std::span<const uint8_t> data)
    {
        sq().bind_blob(stmt_, i, data.empty() ? &kEmptyBlob : data.data(), int(data.size()), SQLITE_TRANSIENT);
    }
    int step() { return stmt_ ? sq().step(stmt_) : rc_; }
    int64_t integer(int col) const { return sq().column_int64(stmt_, col); }
    std::string text(int col) const
    {
        const auto *p = static_cast<const char *>(sq().column_blob(stmt_, col));
        int n = sq().column_bytes(stmt_, col);
        return p ? std::string(p, size_t(n)) : std::string();
    }
    std::vector<uint8_t> blob(int col) const
    {
        const auto *p = static_cast<const uint8_t *>(sq().column_blob(stmt_, col));
        int n = sq().column_bytes(stmt_, col);
        return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
    }

private:
    sqlite3_stmt *stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

struct CreateMode {
    mode_t file;
    mode_t dir;
};

class SqliteStore final : public Store {
public:
    SqliteStore(std::string path, CreateMode mode) : path_(std::move(path)), mode_(mode) {}
    ~SqliteStore() override
    {
        snapshot_.reset(); // ends its transaction while the database is still open
        closeDb();
    }

    // Opens the file, or leaves the store empty when the file is absent: a
    // reader never leaves a file behind; the first write creates it.
    Status openFile()
    {
        struct stat st;
        if (::stat(path_.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode))
                return fail(Status::Error, path_ + " is not a regular file");
            return connect(false);
        }
        if (errno != ENOENT)
            return fail(Status::Error, path_ + ": " + std::strerror(errno));
        return Status::Ok; // nothing stored yet
    }

    bool writable() const override
    {
        std::string dir = parentDir(path_);
        if (pathExists(path_))
            // Writing also creates the rollback journal beside the file.
            return ::access(path_.c_str(), W_OK) == 0 && ::access(dir.c_str(), W_OK | X_OK) == 0;
        return ::access(existingAncestor(dir).c_str(), W_OK | X_OK) == 0;
    }

    const std::string &lastError() const override { return error_; }

    bool keyExists(std::string_view key) override
    {
        std::lock_guard lock(mutex_);
        ReadScope read(*this);
        int64_t id;
        return findKey(key, id) == Status::Ok;
    }

    Status getValue(std::string_view key, std::string_view name, Value &out) override
    {
        std::lock_guard lock(mutex_);
        ReadScope read(*this);
        int64_t id;
        if (Status s = findKey(key, id); s != Status::Ok)
            return s;
        if (!validValueName(name, &error_))
            return Status::NotFound;
        if (!db_)
            return notFound("value", name);
        Query q(db_, stmts_, "SELECT name, type, data FROM vals WHERE key = ?1 AND name = ?2 COLLATE NOCASE");
        q.bind(1, id);
        q.bind(2, name);
        int rc = q.step();
        if (rc == SQLITE_DONE)
            return notFound("value", name);
        if (rc != SQLITE_ROW)
            return sqlFail(rc);
        out.name = q.text(0);
        out.type = uint32_t(q.integer(1));
        out.data = q.blob(2);
        return Status::Ok;
    }

    Status listValues(std::string_view key, std::vector<Value> &out) override
    {
        std::lock_guard lock(mutex_);
        ReadScope read(*this);
        out.clear();
        int64_t id;
        if (Status s = findKey(key, id); s != Status::Ok)
            return s;
        if (!db_)
            return Status::Ok;
        Query q(db_, stmts_, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id");
        q.bind(1, id);
        int rc;
        while ((rc = q.step()) == SQLITE_ROW)
            out.push_back(Value{q.text(0), uint32_t(q.integer(1)), q.blob(2)});
        return rc == SQLITE_DONE ? Status::Ok : sqlFail(rc);
    }

    Status listSubkeys(std::string_view key, std::vector<std::string> &out) override
    {
        std::lock_guard lock(mutex_);
        ReadScope read(*this);
        out.clear();
        int64_t id;
        if (Status s = findKey(key, id); s != Status::Ok)
            return s;
        if (!db_)
            return Status::Ok;
        Query q(db_, stmts_, "SELECT name FROM keys WHERE parent = ?1");
        q.bind(1, id);
        int rc;
        while ((rc = q.step()) == SQLITE_ROW)
            out.push_back(q.text(0));
        if (rc != SQLITE_DONE)
            return sqlFail(rc);
        std::sort(out.begin(), out.end(), [](const std::string &a, const std::string &b) { return compareNoCase(a, b) < 0; });
        return Status::Ok;
    }

    Status createKey(std::string_view key) override
    {
        std::vector<std::string> parts;
        if (!splitKeyPath(key, parts, &error_))
            return Status::Error;
        if (parts.empty())
            return fail(Status::Error, "the root key cannot be created");
        return write([&] {
            int64_t id;
            return resolve(parts, true, id);
        });
    }

    Status setValue(std::string_view key, std::string_view name, uint32_t type, std::span<const uint8_t> data) override
    {
        std::vector<std::string> parts;
        if (!splitKeyPath(key, parts, &error_) || !validValueName(name, &error_))
            return Status::Error;
        if (parts.empty())
            return fail(Status::Error, "values cannot be set on the root key");
        if (data.size() > kMaxValueSize)
            return fail(Status::Error, "value data larger than the database's limit of 1,000,000,000 bytes");
        return write([&] {
            int64_t id;
            if (Status s = resolve(parts, true, id); s != Status::Ok)
                return s;
            {
                Query q(db_, stmts_, "UPDATE vals SET type = ?3, data = ?4 WHERE key = ?1 AND name = ?2 COLLATE NOCASE");
                q.bind(1, id);
                q.bind(2, name);
                q.bind(3, int64_t(type));
                q.bindBlob(4, data);
                if (int rc = q.step(); rc != SQLITE_DONE)
                    return sqlFail(rc);
            }
            if (sq().changes(db_) > 0)
                return Status::Ok;
            Query q(db_, stmts_, "INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4)");
            q.bind(1, id);
            q.bind(2, name);
            q.bind(3, int64_t(type));
            q.bindBlob(4, data);
            int rc = q.step();
            return rc == SQLITE_DONE ? Status::Ok : sqlFail(rc);
        });
    }

    Status deleteValue(std::string_view key, std::string_view name) override
    {
        std::vector<std::string> parts;
        if (!splitKeyPath(key, parts, &error_))
            return Status::Error;
        return write([&] {
            int64_t id;
            if (Status s = resolve(parts, false, id); s != Status::Ok)
                return s;
            Query q(db_, stmts_, "DELETE FROM vals WHERE key = ?1 AND name = ?2 COLLATE NOCASE");
            q.bind(1, id);
            q.bind(2, name);
            if (int rc = q.step(); rc != SQLITE_DONE)
                return sqlFail(rc);
            return sq().changes(db_) > 0 ? Status::Ok : notFound("value", name);
        });
    }

    Status deleteKey(std::string_view key) override
    {
        std::vector<std::string> parts;
        if (!splitKeyPath(key, parts, &error_))
            return Status::Error;
        if (parts.empty())
            return fail(Status::Error, "the root key cannot be deleted");
        return write([&] {
            int64_t id;
            if (Status s = resolve(parts, false, id); s != Status::Ok)
                return s;
            static constexpr const char *kSubtree =
                "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) ";
            static const std::string valsSql = std::string(kSubtree) + "DELETE FROM vals WHERE key IN sub";
            static const std::string keysSql = std::string(kSubtree) + "DELETE FROM keys WHERE id IN sub";
            for (const std::string *sql : {&valsSql, &keysSql}) {
                Query q(db_, stmts_, sql->c_str());
                q.bind(1, id);
                if (int rc = q.step(); rc != SQLITE_DONE)
                    return sqlFail(rc);
            }
            return Status::Ok;
        });
    }

    Status transaction(const std::function<Status(Store &)> &body) override
    {
        return write([&] { return body(*this); });
    }

    // A snapshot is one read scope held open across calls.
    void beginSnapshot() override
    {
        std::lock_guard lock(mutex_);
        if (snapshotDepth_++ == 0)
            snapshot_.emplace(*this);
    }

    void endSnapshot() override
    {
        std::lock_guard lock(mutex_);
        if (snapshotDepth_ > 0 && --snapshotDepth_ == 0)
            snapshot_.reset();
    }

private:
    Status fail(Status s, std::string message)
    {
        error_ = std::move(message);
        return s;
    }

    Status notFound(const char *what, std::string_view name)
    {
        error_ = std::string(what) + " \"" + std::string(name) + "\" not found";
        return Status::NotFound;
    }

    Status sqlFail(int rc)
    {
        const char *msg = db_ ? sq().errmsg(db_) : sq().errstr(rc);
        switch (rc & 0xff) {
        case SQLITE_NOTADB:
            return fail(Status::Corrupt, path_ + " is not a registry database (not an SQLite file)");
        case SQLITE_CORRUPT:
            return fail(Status::Corrupt, path_ + " is damaged: " + msg);
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return fail(Status::AccessDenied, path_ + " is not writable by this process");
        case SQLITE_CANTOPEN:
            if (::access(path_.c_str(), R_OK) != 0 && errno == EACCES)
                return fail(Status::AccessDenied, path_ + " is not readable by this process");
            if (!writable())
                return fail(Status::AccessDenied, path_ + " is not writable by this process");
            break;
        default:
            break;
        }
        return fail(Status::Error, path_ + ": " + msg);
    }

    void closeDb()
    {
        for (auto &[sql, stmt] : stmts_)
            sq().finalize(stmt);
        stmts_.clear();
        if (db_)
            sq().close_v2(db_);
        db_ = nullptr;
    }

    Status exec(const char *sql)
    {
        int rc = sq().exec(db_, sql, nullptr, nullptr, nullptr);
        return rc == SQLITE_OK ? Status::Ok : sqlFail(rc);
    }

    Status createFile()
    {
        if (!makeDirs(parentDir(path_), mode_.dir))
            return fail(errno == EACCES || errno == EPERM ? Status::AccessDenied : Status::Error,
                        "cannot create the folder of " + path_ + ": " + std::strerror(errno));
        // Created here rather than by SQLite so that the mode is ours; an
        // empty file is an empty database. SQLite gives its journal the
        // same mode.
        int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_.file);
        if (fd >= 0) {
            // Exactly the scope's mode, whatever the umask.
            int rc = ::fchmod(fd, mode_.file);
            int e = errno;
            ::close(fd);
            if (rc != 0)
                return fail(Status::Error, "cannot set the mode of " + path_ + ": " + std::strerror(e));
        } else if (errno != EEXIST)
            return fail(errno == EACCES || errno == EPERM ? Status::AccessDenied : Status::Error,
                        "cannot create " + path_ + ": " + std::strerror(errno));
        return connect(true);
    }

    bool shared() const { return (mode_.file & 0044) != 0; }

    Status connect(bool mayInitialize)
    {
        const bool mayWrite = mayInitialize || writable();
        int rc = sq().open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        if (rc != SQLITE_OK) {
            Status s = sqlFail(rc);
            closeDb();
            return s;
        }
        sq().extended_result_codes(db_, 1);
        sq().busy_handler(db_, busyHandler, nullptr);
        if (shared() && mayWrite) {
            int persist = 1;
            sq().file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
            // The -wal file is cut back after checkpoints, and emptied when
            // the last connection closes.
            sq().exec(db_, "PRAGMA journal_mode=WAL; PRAGMA journal_size_limit=1048576", nullptr, nullptr, nullptr);
        }
        Status s = checkSchema(mayWrite);
        if (s != Status::Ok && !mayWrite && !pathExists(path_ + "-shm")) {
            // A store in WAL mode whose -wal and -shm files are gone (a copy
            // restored alone) cannot be read by one who may not make them:
            // with no -wal file the database file holds everything.
            closeDb();
            const std::string uri = "file:" + uriPath(path_) + "?immutable=1";
            rc = sq().open_v2(uri.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
            if (rc != SQLITE_OK) {
                Status failed = sqlFail(rc);
                closeDb();
                return failed;
            }
            sq().extended_result_codes(db_, 1);
            s = checkSchema(false);
        }
        if (s != Status::Ok) {
            std::string reason = error_;
            closeDb();
            error_ = reason;
        }
        return s;
    }

    // Whether the file is an empty database (a new file) or one of ours.
    Status checkSchema(bool mayInitialize)
    {
        int64_t tables = 0;
        {
            Query q(db_, stmts_, "SELECT count(*) FROM sqlite_master");
            int rc = q.step();
            if (rc != SQLITE_ROW)
                return sqlFail(rc == SQLITE_OK ? q.prepareCode() : rc);
            tables = q.integer(0);
        }
        if (tables == 0) {
            if (!mayInitialize) {
                closeDb(); // an empty file we may not write: nothing stored yet
                return Status::Ok;
            }
            if (Status s = exec("BEGIN IMMEDIATE"); s != Status::Ok)
                return s;
            Query q(db_, stmts_, "SELECT count(*) FROM sqlite_master");
            int rc = q.step();
            Status s = rc == SQLITE_ROW ? Status::Ok : sqlFail(rc);
            if (s == Status::Ok && q.integer(0) == 0)
                s = exec(kSchema);
            if (s == Status::Ok)
                s = exec("COMMIT");
            if (s != Status::Ok) {
                std::string reason = error_;
                sq().exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                error_ = reason;
                return s;
            }
        }
        std::string format, version;
        {
            Query q(db_, stmts_, "SELECT name, value FROM registry_info WHERE name IN ('format', 'version')");
            if (q.prepareCode() != SQLITE_OK)
                return fail(Status::Corrupt, path_ + " is not a registry database (it has no registry_info table)");
            int rc;
            while ((rc = q.step()) == SQLITE_ROW)
                (q.text(0) == "format" ? format : version) = q.text(1);
            if (rc != SQLITE_DONE)
                return sqlFail(rc);
        }
        if (format != kFormatName)
            return fail(Status::Corrupt, path_ + " is not a registry database (format \"" + format + "\")");
        if (version != kFormatVersion)
            return fail(Status::Corrupt, path_ + " has registry format version \"" + version + "\", this program reads version 1");
        // Every column the store uses must be there.
        for (const char *probe : {"SELECT id, parent, name FROM keys WHERE id = 1",
                                  "SELECT id, key, name, type, data FROM vals LIMIT 0"}) {
            sqlite3_stmt *stmt = nullptr;
            int rc = sq().prepare_v2(db_, probe, -1, &stmt, nullptr);
            if (rc != SQLITE_OK) {
                std::string msg = sq().errmsg(db_);
                return fail(Status::Corrupt, path_ + " has a damaged registry schema: " + msg);
            }
            rc = sq().step(stmt);
            sq().finalize(stmt);
            if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                return sqlFail(rc);
            if (rc == SQLITE_DONE && std::strstr(probe, "keys"))
                return fail(Status::Corrupt, path_ + " has a damaged registry schema: the root key is missing");
        }
        return Status::Ok;
    }

    // Makes sure a database exists before a write.
    Status ensureDatabase()
    {
        if (db_)
            return Status::Ok;
        if (!writable())
            return fail(Status::AccessDenied, path_ + " is not writable by this process");
        return pathExists(path_) ? connect(true) : createFile();
    }

    Status findKey(std::string_view key, int64_t &id)
    {
        std::vector<std::string> parts;
        if (!splitKeyPath(key, parts, &error_))
            return Status::NotFound;
        if (!db_) {
            id = kRootKeyId;
            return parts.empty() ? Status::Ok : notFound("key", key);
        }
        Status s = resolve(parts, false, id);
        if (s == Status::NotFound)
            notFound("key", key);
        return s;
    }

    Status resolve(const std::vector<std::string> &parts, bool create, int64_t &id)
    {
        id = kRootKeyId;
        for (const std::string &part : parts) {
            int rc;
            {
                Query q(db_, stmts_, "SELECT id FROM keys WHERE parent = ?1 AND name = ?2 COLLATE NOCASE");
                q.bind(1, id);
                q.bind(2, part);
                rc = q.step();
                if (rc == SQLITE_ROW) {
                    id = q.integer(0);
                    continue;
                }
            }
            if (rc != SQLITE_DONE)
                return sqlFail(rc);
            if (!create)
                return fail(Status::NotFound, "key \"" + part + "\" not found");
            Query ins(db_, stmts_, "INSERT INTO keys(parent, name) VALUES(?1, ?2)");
            ins.bind(1, id);
            ins.bind(2, part);
            if (int irc = ins.step(); irc != SQLITE_DONE)
                return sqlFail(irc);
            id = sq().last_insert_rowid(db_);
        }
        return Status::Ok;
    }

    // A read of several statements (the path walk, then the values) holds
    // one read lock throughout: it sees one state of the file, and takes
    // the file lock and checks the file for changes once instead of per
    // statement.
    class ReadScope {
    public:
        explicit ReadScope(SqliteStore &store) : store_(store)
        {
            if (store_.db_ && store_.depth_ == 0 && sq().get_autocommit(store_.db_))
                open_ = Query(store_.db_, store_.stmts_, "BEGIN").step() == SQLITE_DONE;
        }
        ~ReadScope()
        {
            if (open_ && !sq().get_autocommit(store_.db_)) {
                if (Query(store_.db_, store_.stmts_, "COMMIT").step() != SQLITE_DONE)
                    sq().exec(store_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
            }
        }
        ReadScope(const ReadScope &) = delete;
        ReadScope &operator=(const ReadScope &) = delete;

    private:
        SqliteStore &store_;
        bool open_ = false;
    };

    // One write: its own transaction, or part of the open one.
    template <typename Op>
    Status write(Op op)
    {
        std::lock_guard lock(mutex_);
        if (Status s = ensureDatabase(); s != Status::Ok)
            return s;
        if (depth_ > 0)
            return op();
        if (!writable())
            return fail(Status::AccessDenied, path_ + " is not writable by this process");
        if (Status s = exec("BEGIN IMMEDIATE"); s != Status::Ok)
            return s;
        // When op throws, the transaction is rolled back before the
        // exception goes on: the connection must not stay inside it, holding
        // the database's write lock and taking every later write into a
        // transaction that nobody commits.
        struct Abandon {
            SqliteStore &store;
            bool armed = true;
            ~Abandon()
            {
                if (!armed)
                    return;
                --store.depth_;
                if (!sq().get_autocommit(store.db_))
                    sq().exec(store.db_, "ROLLBACK", nullptr, nullptr, nullptr);
            }
        };
        ++depth_;
        Abandon abandon{*this};
        Status s = op();
        abandon.armed = false;
        --depth_;
        if (s == Status::Ok)
            s = exec("COMMIT");
        if (s != Status::Ok && !sq().get_autocommit(db_)) {
            std::string reason = error_;
            sq().exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            error_ = reason;
        }
        return s;
    }

    std::string path_;
    CreateMode mode_;
    sqlite3 *db_ = nullptr; // null: no database file yet
    std::string error_;
    int depth_ = 0;
    int snapshotDepth_ = 0;
    std::optional<ReadScope> snapshot_; // held while snapshotDepth_ > 0
    std::recursive_mutex mutex_;
    std::unordered_map<const char *, sqlite3_stmt *> stmts_;
};

Status openWith(const std::string &path, CreateMode mode, std::unique_ptr<Store> &out, std::string *error)
{
    out.reset();
    if (path.empty()) {
        if (error) *error = "no registry path (HOME is not set)";
        return Status::Error;
    }
    std::string why;
    if (!loadSqlite(why)) {
        if (error) *error = why;
        return Status::Error;
    }
    auto store = std::make_unique<SqliteStore>(path, mode);
    Status s = store->openFile();
    if (s != Status::Ok) {
        if (error) *error = store->lastError();
        return s;
    }
    out = std::move(store);
    return Status::Ok;
}

} // namespace

Status Store::open(Scope scope, std::unique_ptr<Store> &out, std::string *error)
{
    // The machine scope is readable by every user; the user scope is private.
    CreateMode mode = scope == Scope::Machine ? CreateMode{0644, 0755} : CreateMode{0600, 0700};
    return openWith(pathOf(scope), mode, out, error);
}

Status Store::openPath(const std::string &path, std::unique_ptr<Store> &out, std::string *error)
{
    return openWith(path, CreateMode{0644, 0755}, out, error);
}

} // namespace kavtec::reg

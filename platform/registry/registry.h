// The registry stand-in: two scopes (machine and user), each one SQLite
// database. Keys form a tree addressed by paths with "\" separators
// ("SOFTWARE\Lumetra\KAVTEC\Realms\EXAMPLE.COM"); key and value names compare
// without regard to case. Values keep their type and raw bytes; values
// enumerate in the order they were first written, subkeys in name order.
// Every write is one transaction; several writes can share one with
// Store::transaction. Write access to the machine scope is write access to
// the machine database file.
//
// A Store is one database connection: open it in the process that uses it
// (never carry one across fork()). Its calls may come from several threads.
//
// Locations: machine $KAVTEC_MACHINE_DIR/registry.db (default /var/lib/kavtec),
// user $KAVTEC_USER_DIR/registry.db (default $XDG_CONFIG_HOME/kavtec, else
// ~/.config/kavtec).
#pragma once

#include "platform/export.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavtec::reg {

enum class Scope { Machine, User };

enum ValueType : uint32_t {
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
};

struct Value {
    std::string name;          // as first written (case kept)
    uint32_t type = REG_SZ;
    std::vector<uint8_t> data; // raw bytes; REG_SZ includes its terminating NUL
};

enum class Status {
    Ok,
    NotFound,     // key or value absent
    AccessDenied, // the scope's database is not writable by this process
    Corrupt,      // the database file is damaged or not a registry
    Error,        // any other failure (message in lastError())
};

class KVPLATFORM_API Store {
public:
    // Opens the scope's database, creating the file (and its folder) when
    // missing and the caller may; when it may not, the store reads as empty
    // and writes give AccessDenied. A damaged file gives Corrupt with a reason.
    // New files: machine 0644 (folder 0755), user 0600 (folder 0700).
    static Status open(Scope scope, std::unique_ptr<Store> &out, std::string *error = nullptr);
    // Opens a database at an explicit path (tests and tools; kvreg itself
    // follows KAVTEC_MACHINE_DIR and KAVTEC_USER_DIR). New files get 0644.
    static Status openPath(const std::string &path, std::unique_ptr<Store> &out, std::string *error = nullptr);
    // The database path of a scope under the current environment.
    static std::string pathOf(Scope scope);

    // Defined in the library, so that the class's vtable and type
    // information exist there only.
    virtual ~Store();

    // May write the database file and create its journal beside it (or,
    // before the file exists, create it).
    virtual bool writable() const = 0;
    virtual const std::string &lastError() const = 0;

    virtual bool keyExists(std::string_view key) = 0;
    virtual Status getValue(std::string_view key, std::string_view name, Value &out) = 0;
    virtual Status listValues(std::string_view key, std::vector<Value> &out) = 0;
    virtual Status listSubkeys(std::string_view key, std::vector<std::string> &out) = 0;

    virtual Status createKey(std::string_view key) = 0; // with its parents
    virtual Status setValue(std::string_view key, std::string_view name, uint32_t type,
                            std::span<const uint8_t> data) = 0; // creates the key
    virtual Status deleteValue(std::string_view key, std::string_view name) = 0;
    virtual Status deleteKey(std::string_view key) = 0; // with everything below it

    // Runs body inside one transaction (writes inside it are not separate
    // transactions); commits when body returns Ok, rolls back otherwise.
    // Readers in other processes see all of it or none of it.
    virtual Status transaction(const std::function<Status(Store &)> &body) = 0;

    // Reads between beginSnapshot and endSnapshot share one read transaction:
    // they see one state of the database and take its lock once. No writes
    // through this store while a snapshot is open. Nests; see ReadSnapshot.
    virtual void beginSnapshot() = 0;
    virtual void endSnapshot() = 0;

    // Convenience forms.
    Status getString(std::string_view key, std::string_view name, std::string &out);  // REG_SZ / REG_EXPAND_SZ only
    Status getDword(std::string_view key, std::string_view name, uint32_t &out);      // REG_DWORD of 4 bytes only
    Status setString(std::string_view key, std::string_view name, std::string_view text, uint32_t type = REG_SZ);
    Status setDword(std::string_view key, std::string_view name, uint32_t value);
};

// Holds a read snapshot of a store for its lifetime.
class ReadSnapshot {
public:
    explicit ReadSnapshot(Store &store) : store_(store) { store_.beginSnapshot(); }
    ~ReadSnapshot() { store_.endSnapshot(); }
    ReadSnapshot(const ReadSnapshot &) = delete;
    ReadSnapshot &operator=(const ReadSnapshot &) = delete;

private:
    Store &store_;
};

} // namespace kavtec::reg

// The registry store against real database files, with real processes for
// concurrency and access rights.
#include "platform/registry/registry.h"
#include "platform_fixture.h"

#include <sqlite3.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <thread>

using namespace kavtec::reg;
using kavtec::test::PlatformTest;
using kavtec::test::Pipe;
using kavtec::test::reap;
using kavtec::test::spawn;

namespace {

// Fixture for tests that mostly drive one store, opened through open(), with valueNames() reducing
// a listing to its names. Where a second process is needed, a test passes a lambda to spawn() and
// reap() returns that lambda's result, so a distinct non-zero number there tells which step
// failed.
class RegistryStore : public PlatformTest {
protected:
    // Uses EXPECT because ASSERT works only in functions returning void. A failed open is
    // therefore recorded with its error text, and the test body still carries on with the returned
    // pointer.
    std::unique_ptr<Store> open(Scope scope = Scope::Machine)
    {
        std::unique_ptr<Store> store;
        std::string error;
        EXPECT_EQ(Store::open(scope, store, &error), Status::Ok) << error;
        return store;
    }

    // Names come back in the order listValues gave them, which the ordering tests rely on. The key
    // must exist: a missing one yields NotFound and fails the test, while an existing key without
    // values gives an empty list.
    static std::vector<std::string> valueNames(Store &store, std::string_view key)
    {
        std::vector<Value> values;
        EXPECT_EQ(store.listValues(key, values), Status::Ok);
        std::vector<std::string> names;
        for (const Value &v : values)
            names.push_back(v.name);
        return names;
    }
};

// Copies the whole view, NULs included. Callers holding embedded or trailing NULs must give
// string_view a length: "text\0" with 5 keeps the terminator, whereas without the length the view
// would stop after 4 bytes.
std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST_F(RegistryStore, NamesIgnoreCaseAndKeepTheCaseFirstWritten)
{
    auto store = open();
    ASSERT_EQ(store->setString("SOFTWARE\\Lumetra", "DefRealm", "A.COM"), Status::Ok);
    // Differs from the first write only in case, so it must replace the data of the existing value
    // and not add a second one. The listing below then shows one value, still spelled DefRealm but
    // holding B.COM.
    ASSERT_EQ(store->setString("software\\LUMETRA", "DEFREALM", "B.COM"), Status::Ok);

    std::vector<Value> values;
    ASSERT_EQ(store->listValues("Software\\lumetra", values), Status::Ok);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "DefRealm");
    std::string text;
    ASSERT_EQ(store->getString("SOFTWARE\\LUMETRA", "defrealm", text), Status::Ok);
    EXPECT_EQ(text, "B.COM");

    std::vector<std::string> subkeys;
    ASSERT_EQ(store->listSubkeys("software", subkeys), Status::Ok);
    EXPECT_EQ(subkeys, std::vector<std::string>{"Lumetra"});
    // One backslash at either end of a path is ignored. An empty name between two backslashes is a
    // different matter and is refused, as the deletion test checks.
    EXPECT_TRUE(store->keyExists("\\SOFTWARE\\LUMETRA\\"));
}

TEST_F(RegistryStore, ValuesKeepWritingOrderAndSubkeysSortByName)
{
    auto store = open();
    for (const char *name : {"zeta", "Alpha", "mid", "beta"})
        ASSERT_EQ(store->setDword("K", name, 1), Status::Ok);
    ASSERT_EQ(store->setDword("K", "ALPHA", 2), Status::Ok); // rewriting keeps its place
    ASSERT_EQ(store->deleteValue("K", "mid"), Status::Ok);
    ASSERT_EQ(store->setDword("K", "mid", 3), Status::Ok); // written anew: goes last
    // Start with zeta, Alpha, mid, beta. Rewriting ALPHA moves nothing and keeps the first
    // spelling; deleting mid leaves zeta, Alpha, beta; setting mid again appends it.
    EXPECT_EQ(valueNames(*store, "K"), (std::vector<std::string>{"zeta", "Alpha", "beta", "mid"}));

    // Letters fold to upper case, so "_" sorts after them.
    for (const char *name : {"b", "_x", "C", "a2", "A1"})
        ASSERT_EQ(store->createKey(std::string("K\\") + name), Status::Ok);
    std::vector<std::string> subkeys;
    ASSERT_EQ(store->listSubkeys("K", subkeys), Status::Ok);
    // Compared as A1, A2, B, C, _X. The underscore is 0x5F, above Z (0x5A) but below a (0x61), so
    // folding to lower case instead would put _x first.
    EXPECT_EQ(subkeys, (std::vector<std::string>{"A1", "a2", "b", "C", "_x"}));
}

TEST_F(RegistryStore, ValuesKeepTypeAndRawBytes)
{
    struct Case {
        uint32_t type;
        std::vector<uint8_t> data;
    };
    // The position in this array becomes the value name, v0 to v6, and the typed reads at the end
    // pick v1, v3, v4 and v5 by number. Inserting a row anywhere but at the end shifts those
    // names.
    const Case cases[] = {
        {REG_SZ, bytes(std::string_view("text\0", 5))},
        {REG_SZ, {}},                                            // no terminator at all
        {REG_EXPAND_SZ, bytes(std::string_view("%HOME%\0", 7))},
        {REG_BINARY, {0x00, 0xff, 0x00, 0x7f}},                  // embedded NULs
        {REG_DWORD, {0x2c, 0x01, 0x00, 0x00}},
        {REG_DWORD, {0x01, 0x02, 0x03}},                         // wrong size kept as written
        {REG_MULTI_SZ, bytes(std::string_view("a\0b\0\0", 5))},
    };
    {
        // This block closes the writing store before the next one opens, so the comparison below
        // can't be answered from state held by the first object.
        auto store = open();
        int i = 0;
        for (const Case &c : cases)
            ASSERT_EQ(store->setValue("T", "v" + std::to_string(i++), c.type, c.data), Status::Ok);
    }
    auto store = open(); // read back through a fresh connection
    int i = 0;
    for (const Case &c : cases) {
        Value v;
        ASSERT_EQ(store->getValue("T", "v" + std::to_string(i++), v), Status::Ok);
        EXPECT_EQ(v.type, c.type) << v.name;
        EXPECT_EQ(v.data, c.data) << v.name;
    }
    uint32_t dword = 0;
    EXPECT_EQ(store->getDword("T", "v4", dword), Status::Ok);
    // Bytes 2c 01 00 00 are read lowest first: 0x2c + 0x01 * 256 = 44 + 256 = 300.
    EXPECT_EQ(dword, 300u);
    EXPECT_NE(store->getDword("T", "v5", dword), Status::Ok) << "a 3-byte dword is not a dword";
    // Filled beforehand so that the check proves getString clears its output for a value without
    // bytes, and does not merely leave it alone.
    std::string text = "stale";
    EXPECT_EQ(store->getString("T", "v1", text), Status::Ok);
    EXPECT_EQ(text, "") << "a string without any bytes is empty";
    EXPECT_NE(store->getString("T", "v3", text), Status::Ok) << "binary is not a string";
}

TEST_F(RegistryStore, DeleteKeyTakesEverythingBelowAndMissingThingsAreNotFound)
{
    auto store = open();
    ASSERT_EQ(store->setString("A\\B\\C", "x", "1"), Status::Ok);
    ASSERT_EQ(store->setString("A\\B", "y", "2"), Status::Ok);
    // A\Bee begins with the text A\B but is its sibling, not its child. Deleting by bare text
    // prefix would take it too; the match has to end at a separator.
    ASSERT_EQ(store->setString("A\\Bee", "z", "3"), Status::Ok);
    ASSERT_EQ(store->deleteKey("a\\b"), Status::Ok);
    EXPECT_FALSE(store->keyExists("A\\B"));
    EXPECT_FALSE(store->keyExists("A\\B\\C"));
    EXPECT_TRUE(store->keyExists("A\\Bee"));
    // A new key of the old name starts empty.
    ASSERT_EQ(store->createKey("A\\B"), Status::Ok);
    // Values left behind by the deletion and found again by path would show up here as the old y.
    EXPECT_TRUE(valueNames(*store, "A\\B").empty());
    std::vector<std::string> subkeys;
    EXPECT_EQ(store->listSubkeys("A\\B", subkeys), Status::Ok);
    EXPECT_TRUE(subkeys.empty());

    Value v;
    // NotFound covers both a missing value in an existing key and, on the next line, a missing
    // key. Callers can't tell the two apart from the status.
    EXPECT_EQ(store->getValue("A\\B", "y", v), Status::NotFound);
    EXPECT_EQ(store->getValue("Nowhere", "y", v), Status::NotFound);
    EXPECT_EQ(store->deleteValue("A\\Bee", "nope"), Status::NotFound);
    EXPECT_EQ(store->deleteKey("Nowhere"), Status::NotFound);
    std::vector<Value> none;
    EXPECT_EQ(store->listValues("Nowhere", none), Status::NotFound);
    // The empty path is refused as a deletion target. For this and the two malformed names below,
    // the test asks only for some failure, not for a particular status.
    EXPECT_NE(store->deleteKey(""), Status::Ok);
    EXPECT_NE(store->setString("A\\\\B", "x", "1"), Status::Ok) << "empty key name inside a path";
    EXPECT_NE(store->setString("A", "line\nbreak", "1"), Status::Ok);
}

TEST_F(RegistryStore, FailedTransactionLeavesNothingAndReadersSeeAllOrNothing)
{
    auto store = open();
    // The statuses of the two writes are ignored on purpose: what undoes them is the Error the
    // body returns, which transaction() also hands back. The key K itself must vanish too, not
    // just its values.
    Status s = store->transaction([](Store &st) {
        st.setString("K", "a", "1");
        st.setString("K\\Sub", "b", "2");
        return Status::Error;
    });
    EXPECT_EQ(s, Status::Error);
    EXPECT_FALSE(store->keyExists("K"));

    // Another process counts the values while this one writes 200 in one
    // transaction, three times: it may only ever see a multiple of 200.
    ASSERT_EQ(store->createKey("K"), Status::Ok);
    Pipe started;
    // The reader opens its own store after the fork and leaves the parent's alone. It polls until
    // it sees all 600 values, or stops early on a failed read or a partial count.
    pid_t reader = spawn([&] {
        std::unique_ptr<Store> mine;
        if (Store::open(Scope::Machine, mine) != Status::Ok)
            return 2;
        started.post();
        for (;;) {
            std::vector<Value> values;
            // K has to exist before this process starts, since listing a missing key gives
            // NotFound and would end the reader with 3 before the first round is written.
            if (mine->listValues("K", values) != Status::Ok)
                return 3;
            // Counts of 0, 200 and 400 pass. A half-written round, say 337 values, leaves 137 and
            // ends the reader with 4.
            if (values.size() % 200 != 0)
                return 4;
            if (values.size() == 600)
                return 0;
        }
    });
    ASSERT_TRUE(started.wait());
    for (int round = 0; round < 3; ++round) {
        // The round number is part of each name, so a round adds 200 new values; reused names
        // would overwrite and the count would stay at 200, never reaching the reader's 600. The
        // first write that fails passes its status out and ends the round.
        ASSERT_EQ(store->transaction([&](Store &st) {
            for (int i = 0; i < 200; ++i)
                if (Status w = st.setDword("K", "r" + std::to_string(round) + "-" + std::to_string(i), i); w != Status::Ok)
                    return w;
            return Status::Ok;
        }), Status::Ok);
    }
    EXPECT_EQ(reap(reader), 0);
}

// Reads inside a snapshot see one state: a write another process makes
// meanwhile does not wait for the snapshot, and is seen only after it ends.
TEST_F(RegistryStore, SnapshotReadsSeeOneStateOfTheDatabase)
{
    auto store = open();
    ASSERT_EQ(store->setString("K", "v", "old"), Status::Ok);
    pid_t writer = -1;
    {
        // The enclosing braces set the snapshot's lifetime: it ends when this object is destroyed,
        // before the last read of the test, which goes through the same store and must see the new
        // value.
        ReadSnapshot snapshot(*store);
        std::string text;
        ASSERT_EQ(store->getString("K", "v", text), Status::Ok);
        // A program of its own: a database connection must not cross fork().
        writer = spawn([] {
            const std::string kvreg = std::string(KAVTEC_BINARY_DIR) + "/platform/kvreg/kvreg";
            ::execl(kvreg.c_str(), "kvreg", "set", "HKLM\\K", "v", "new", static_cast<char *>(nullptr));
            // Reached only if execl fails, since on success it doesn't return. The non-zero result
            // then makes the reap() check below fail, so a missing program can't pass for a
            // completed write.
            return 127;
        });
        EXPECT_EQ(reap(writer), 0); // done while the snapshot is open
        ASSERT_EQ(store->getString("K", "v", text), Status::Ok);
        EXPECT_EQ(text, "old");
        ASSERT_EQ(store->getString("K", "v", text), Status::Ok); // nested reads stay in it
        EXPECT_EQ(text, "old");
    }
    std::string text;
    ASSERT_EQ(store->getString("K", "v", text), Status::Ok);
    EXPECT_EQ(text, "new");
}

TEST_F(RegistryStore, EightProcessesWritingOneKeyLoseNothing)
{
    constexpr int kProcesses = 8, kValues = 1000;
    // All children start together once every one of them is ready.
    Pipe ready, go;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        children.push_back(spawn([&, p] {
            std::unique_ptr<Store> store;
            if (Store::open(Scope::Machine, store) != Status::Ok)
                return 2;
            ready.post();
            // The bounded wait lets a child end with 3 if the parent gives up early, instead of
            // staying blocked on the pipe.
            if (!go.wait(30000))
                return 3;
            for (int i = 0; i < kValues; ++i)
                if (store->setDword("SOFTWARE\\Shared", "p" + std::to_string(p) + "-" + std::to_string(i), uint32_t(i)) != Status::Ok)
                    return 4;
            return 0;
        }));
    }
    // Takes one post from each child before any go is sent. A child posts only after its store is
    // open, so opening is over when the writing begins.
    for (int p = 0; p < kProcesses; ++p)
        ASSERT_TRUE(ready.wait());
    // One post per child, because each child's wait uses one up.
    for (int p = 0; p < kProcesses; ++p)
        go.post();
    for (pid_t child : children)
        EXPECT_EQ(reap(child), 0);

    // Opened only after the children have been reaped, so this connection was never carried across
    // a fork.
    auto store = open();
    std::vector<Value> values;
    ASSERT_EQ(store->listValues("SOFTWARE\\Shared", values), Status::Ok);
    EXPECT_EQ(values.size(), size_t(kProcesses * kValues));
    // Each process's values stay in the order it wrote them.
    std::vector<int> next(kProcesses, 0);
    for (const Value &v : values) {
        // Reads a single digit, so p3-17 gives 3. This holds for at most ten processes; beyond
        // that the name would need real parsing.
        int p = v.name[1] - '0';
        // Values of different processes may interleave freely, but within one process the numbers
        // must run without gaps. If p3-17 were lost, p3-18 would arrive while 17 is expected.
        EXPECT_EQ(v.name, "p" + std::to_string(p) + "-" + std::to_string(next[p]));
        ++next[p];
    }
}

TEST_F(RegistryStore, ThreadsMayShareOneStore)
{
    auto store = open();
    std::vector<std::thread> threads;
    // The threads count failures here and the main thread checks the total after joining, because
    // an ASSERT inside a thread would leave only that thread's lambda.
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i) {
                std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
                uint32_t back = 0;
                // The name contains the thread number, so no other thread writes this value and
                // the read must return exactly what was just stored.
                if (store->setDword("K", name, uint32_t(i)) != Status::Ok || store->getDword("K", name, back) != Status::Ok || back != uint32_t(i))
                    ++failures;
                // Runs for i = 0, 50, 100, 150 and 200, mixing transactions with the other
                // threads' plain calls on the same store. It writes into a subkey, so K itself
                // still ends with 4 * 250 = 1000 values.
                if (i % 50 == 0 && store->transaction([&](Store &st) { return st.setDword("K\\T" + std::to_string(t), "n", uint32_t(i)); }) != Status::Ok)
                    ++failures;
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(valueNames(*store, "K").size(), 1000u);
}

// A child that may not write the database: "nobody" when we are root
// (root writes anything), else ourselves with the write bits taken away.
int runWithoutWriteAccess(const std::function<int()> &body)
{
    return reap(spawn([&] {
        // 90 lies outside the small codes the bodies return, so a failed change of user is not
        // mistaken for a failed check.
        if (::geteuid() == 0 && !kavtec::test::becomeNobody())
            return 90;
        return body();
    }));
}

TEST_F(RegistryStore, WritesWithoutAccessAreDeniedAndReadsStillWork)
{
    {
        auto store = open();
        ASSERT_EQ(store->setString("SOFTWARE", "Kept", "yes"), Status::Ok);
    }
    std::string dir = root() + "/machine";
    ASSERT_EQ(::chmod(Store::pathOf(Scope::Machine).c_str(), 0444), 0);
    // The folder is closed to writing as well as the file, because SQLite creates its side files
    // next to the database. The read and search bits stay, so the store can still be reached.
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    EXPECT_EQ(runWithoutWriteAccess([] {
        std::unique_ptr<Store> store;
        if (Store::open(Scope::Machine, store) != Status::Ok)
            return 1;
        if (store->writable())
            return 2;
        std::string text;
        if (store->getString("SOFTWARE", "Kept", text) != Status::Ok || text != "yes")
            return 3;
        // The status must be AccessDenied, not a general error, so that callers can tell missing
        // rights from a broken store.
        if (store->setString("SOFTWARE", "New", "no") != Status::AccessDenied)
            return 4;
        if (store->deleteKey("SOFTWARE") != Status::AccessDenied)
            return 5;
        // Even a transaction whose body writes nothing is refused on a store that isn't writable.
        return store->transaction([](Store &) { return Status::Ok; }) == Status::AccessDenied ? 0 : 6;
    }), 0);
    ::chmod(dir.c_str(), 0755);

    // No database yet, in a folder we may not create it in: an empty store.
    std::string user = root() + "/locked";
    // Mode 0555 keeps the kavtec folder below from being created. The environment variable is set
    // before the spawn, so the child inherits it.
    ASSERT_EQ(::mkdir(user.c_str(), 0555), 0);
    ::setenv("KAVTEC_USER_DIR", (user + "/kavtec").c_str(), 1);
    EXPECT_EQ(runWithoutWriteAccess([] {
        std::unique_ptr<Store> store;
        if (Store::open(Scope::User, store) != Status::Ok)
            return 1;
        Value v;
        if (store->writable() || store->getValue("A", "b", v) != Status::NotFound || store->keyExists("A"))
            return 2;
        return store->setString("A", "b", "c") == Status::AccessDenied ? 0 : 3;
    }), 0);
}

// Opening and reading a scope that has no database leaves none behind; the
// first write makes it. A database we may not read says so.
TEST_F(RegistryStore, ReadsNeverCreateTheFileAndUnreadableFilesSaySo)
{
    const std::string path = Store::pathOf(Scope::Machine);
    {
        auto store = open();
        std::string text;
        EXPECT_EQ(store->getString("SOFTWARE", "Kept", text), Status::NotFound);
        EXPECT_FALSE(store->keyExists("SOFTWARE"));
        EXPECT_FALSE(std::filesystem::exists(path));
        ASSERT_EQ(store->setString("SOFTWARE", "Kept", "yes"), Status::Ok);
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    // Leaves access to the owner only. Run as root, the child becomes nobody and is kept out; run
    // as an ordinary user, the child still owns the file, and the access() test ends it early with
    // success.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(runWithoutWriteAccess([&] {
        if (::access(path.c_str(), R_OK) == 0)
            return 0; // no user here that the mode keeps out
        std::unique_ptr<Store> store;
        std::string error;
        if (Store::open(Scope::Machine, store, &error) != Status::AccessDenied)
            return 1;
        return error == path + " is not readable by this process" ? 0 : 2;
    }), 0);
}

TEST_F(RegistryStore, NewFilesGetTheirScopesMode)
{
    // Neither a permissive nor a narrow umask changes them: users must read
    // the machine scope, and its owner must still write a new file.
    for (mode_t mask : {mode_t(0), mode_t(077), mode_t(0277)}) {
        SCOPED_TRACE(mask);
        // The tag is the mask in decimal, so 077 gives machine-63. Separate folders per mask make
        // sure each round creates its files anew and doesn't inspect the modes of an earlier one.
        std::string tag = std::to_string(mask);
        ::setenv("KAVTEC_MACHINE_DIR", (root() + "/machine-" + tag + "/kavtec").c_str(), 1);
        ::setenv("KAVTEC_USER_DIR", (root() + "/user-" + tag + "/kavtec").c_str(), 1);
        ::umask(mask);
        // Creating a key is what brings the file into being, as opening alone makes none. The
        // temporary store closes at the end of the statement.
        open(Scope::Machine)->createKey("A");
        open(Scope::User)->createKey("A");
        ::umask(022);
        struct Expect {
            std::string path;
            mode_t mode;
        };
        // Two folder levels are listed per scope because neither exists beforehand: the parent
        // made along the way must get the scope's mode too.
        const Expect expected[] = {
            {Store::pathOf(Scope::Machine), 0644},
            {root() + "/machine-" + tag + "/kavtec", 0755},
            {root() + "/machine-" + tag, 0755},
            {Store::pathOf(Scope::User), 0600},
            {root() + "/user-" + tag + "/kavtec", 0700},
            {root() + "/user-" + tag, 0700},
        };
        for (const Expect &e : expected) {
            struct stat st;
            ASSERT_EQ(::stat(e.path.c_str(), &st), 0) << e.path;
            EXPECT_EQ(st.st_mode & 0777, e.mode) << e.path;
        }
    }
}

// Changes the file through a plain SQLite connection, past the store's own checks. sqlite3_open
// creates a missing file, which the "other database" case depends on.
void sqlite(const std::string &path, const char *sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

TEST_F(RegistryStore, DamagedFilesAreCorruptWithAReason)
{
    struct Case {
        const char *what;
        // Receives the path of a closed database, or of a file that doesn't exist yet, and leaves
        // it in the state to be tested. The reason below need only occur somewhere in the error
        // text.
        std::function<void(const std::string &)> damage;
        const char *reason;
    };
    const Case cases[] = {
        {"text file", [](const std::string &p) { std::ofstream(p) << "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n"; }, "not an SQLite file"},
        {"other database", [](const std::string &p) { sqlite(p, "CREATE TABLE t(x)"); }, "no registry_info"},
        {"other format", [](const std::string &p) { sqlite(p, "UPDATE registry_info SET value='x' WHERE name='format'"); }, "format"},
        {"newer version", [](const std::string &p) { sqlite(p, "UPDATE registry_info SET value='2' WHERE name='version'"); }, "version"},
        {"missing column", [](const std::string &p) { sqlite(p, "ALTER TABLE vals DROP COLUMN type"); }, "schema"},
        {"missing root", [](const std::string &p) { sqlite(p, "DELETE FROM keys WHERE id=1"); }, "root"},
        {"garbage header", [](const std::string &p) {
             // Opened without O_TRUNC, so only the first 9 bytes change and the rest stays a real
             // database. They fall within the 16-byte signature that starts an SQLite file.
             int fd = ::open(p.c_str(), O_WRONLY);
             (void)!::pwrite(fd, "\x13\x37garbage", 9, 0);
             ::close(fd);
         }, "not an SQLite file"},
    };
    for (const Case &c : cases) {
        std::string path = root() + "/" + c.what + ".db";
        {
            std::unique_ptr<Store> store;
            // The first two are not registries to begin with.
            if (&c - cases >= 2) {
                ASSERT_EQ(Store::openPath(path, store), Status::Ok);
                ASSERT_EQ(store->setString("A", "b", "c"), Status::Ok);
            }
        }
        c.damage(path);
        std::unique_ptr<Store> store;
        std::string error;
        EXPECT_EQ(Store::openPath(path, store, &error), Status::Corrupt) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        // A failed open leaves the caller's pointer null, so there is no half-opened store to use
        // by mistake.
        EXPECT_EQ(store, nullptr);
    }
}

TEST_F(RegistryStore, DamagedPagesReportCorruptOnRead)
{
    std::string path = root() + "/torn.db";
    {
        std::unique_ptr<Store> store;
        ASSERT_EQ(Store::openPath(path, store), Status::Ok);
        // 200 values of 3000 bytes make 600,000 bytes of data, so the file reaches well past the
        // stretch overwritten below, bytes 40,960 to 122,880. The start of the file, with its
        // header, is untouched.
        std::vector<uint8_t> big(3000, 0xab);
        ASSERT_EQ(store->transaction([&](Store &st) {
            for (int i = 0; i < 200; ++i)
                st.setValue("Big", "v" + std::to_string(i), REG_BINARY, big);
            return Status::Ok;
        }), Status::Ok);
    }
    // Overwrite pages in the middle of the file with noise.
    int fd = ::open(path.c_str(), O_WRONLY);
    std::vector<char> noise(4096 * 20, '\x5a');
    ASSERT_EQ(::pwrite(fd, noise.data(), noise.size(), 4096 * 10), ssize_t(noise.size()));
    ::close(fd);

    std::unique_ptr<Store> store;
    Status s = Store::openPath(path, store);
    // The damage may be noticed while opening or only when the pages are read. Either is accepted,
    // as long as the status is Corrupt and the listing does not come back as if whole.
    if (s == Status::Ok) {
        std::vector<Value> values;
        s = store->listValues("Big", values);
    }
    EXPECT_EQ(s, Status::Corrupt);
}

TEST_F(RegistryStore, PathsFollowTheEnvironment)
{
    struct Case {
        const char *machine, *user, *xdgConfig, *home;
        const char *machinePath, *userPath;
    };
    // From top to bottom: the program's own variables win; without them the user path follows
    // XDG_CONFIG_HOME, then HOME. An empty variable counts as unset, and a relative
    // XDG_CONFIG_HOME is passed over. The machine path ignores both XDG_CONFIG_HOME and HOME.
    const Case cases[] = {
        {"/m", "/u", "/x", "/h", "/m/registry.db", "/u/registry.db"},
        {nullptr, nullptr, "/x", "/h", "/var/lib/kavtec/registry.db", "/x/kavtec/registry.db"},
        {"", "", "", "/h", "/var/lib/kavtec/registry.db", "/h/.config/kavtec/registry.db"},
        {nullptr, nullptr, "relative", "/h", "/var/lib/kavtec/registry.db", "/h/.config/kavtec/registry.db"},
    };
    // Null means unset, which setenv can't express, so it goes to unsetenv; an empty string stays
    // a variable set to nothing. Overwriting is needed because the previous case left its values
    // behind.
    auto set = [](const char *name, const char *v) { v ? ::setenv(name, v, 1) : ::unsetenv(name); };
    for (const Case &c : cases) {
        set("KAVTEC_MACHINE_DIR", c.machine);
        set("KAVTEC_USER_DIR", c.user);
        set("XDG_CONFIG_HOME", c.xdgConfig);
        set("HOME", c.home);
        // The environment changes between cases within one process, so pathOf must work the path
        // out on each call and not remember an earlier answer.
        EXPECT_EQ(Store::pathOf(Scope::Machine), c.machinePath);
        EXPECT_EQ(Store::pathOf(Scope::User), c.userPath);
    }
}

} // namespace

// Another user reading the machine registry: it holds no lock a writer must
// wait for, however long its read transaction, and reads the store even
// when it may not write the folder.
#include "platform/registry/registry.h"
#include "platform_fixture.h"

#include <sqlite3.h>

#include <chrono>

using namespace kavtec::reg;
using kavtec::test::Pipe;
using kavtec::test::PlatformTest;
using kavtec::test::reap;
using kavtec::test::spawn;

namespace {

class RegistryReaders : public PlatformTest {
protected:
    // The machine folder as root keeps it: readable by all, writable by root.
    std::string machineStore()
    {
        std::unique_ptr<Store> store;
        EXPECT_EQ(Store::open(Scope::Machine, store), Status::Ok);
        EXPECT_EQ(store->setString("SOFTWARE\\Lumetra\\ChronoSet", "Primary Server Address", "a.example"), Status::Ok);
        return root() + "/machine/registry.db";
    }
};

TEST_F(RegistryReaders, ALongReadTransactionDelaysNoWrite)
{
    KAVTEC_SKIP_UNLESS_ROOT();
    const std::string path = machineStore();
    Pipe holding, done;
    pid_t reader = spawn([&] {
        if (!kavtec::test::becomeNobody())
            return 10;
        sqlite3 *db = nullptr;
        sqlite3_stmt *q = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
            || sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(db, "SELECT count(*) FROM vals", -1, &q, nullptr) != SQLITE_OK
            || sqlite3_step(q) != SQLITE_ROW)
            return 11;
        holding.post();
        done.wait(90000);
        sqlite3_finalize(q);
        sqlite3_close(db);
        return 0;
    });
    ASSERT_TRUE(holding.wait());
    std::unique_ptr<Store> store;
    ASSERT_EQ(Store::open(Scope::Machine, store), Status::Ok);
    auto started = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < 20; ++i)
        ASSERT_EQ(store->setDword("SOFTWARE\\Lumetra\\ChronoSet", "Set Time Mask", i), Status::Ok) << i;
    // Without the snapshot reads, each write waited out the reader (up to a minute).
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    done.post();
    EXPECT_EQ(reap(reader), 0);
}

TEST_F(RegistryReaders, AUserReadsTheStoreWithAndWithoutItsSideFiles)
{
    KAVTEC_SKIP_UNLESS_ROOT();
    const std::string path = machineStore();
    auto readAsNobody = [&] {
        pid_t child = spawn([&] {
            if (!kavtec::test::becomeNobody())
                return 10;
            std::unique_ptr<Store> store;
            std::string error, text;
            if (Store::open(Scope::Machine, store, &error) != Status::Ok)
                return 11;
            if (store->writable())
                return 12;
            if (store->getString("SOFTWARE\\Lumetra\\ChronoSet", "Primary Server Address", text) != Status::Ok)
                return 13;
            return text == "a.example" ? 0 : 14;
        });
        return reap(child);
    };
    EXPECT_EQ(readAsNobody(), 0);
    // A store restored without its -wal and -shm files.
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    EXPECT_EQ(readAsNobody(), 0);
}

} // namespace

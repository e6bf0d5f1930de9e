// Another user on the machine may read the log, and nothing more: it can
// neither hold the writers' lock nor, by keeping a read transaction open,
// make a report wait or be lost.
#include "journal/journal_fixture.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>

using namespace kavtec::test;

namespace {

class OtherUser : public JournalTest {
protected:
    // A log root writes, in a folder only root may write.
    std::string rootsLog()
    {
        const std::string dir = root() + "/machine";
        EXPECT_EQ(::mkdir(dir.c_str(), 0755), 0);
        const std::string path = dir + "/qnevent.qel";
        QNHANDLE log = open(path);
        QNEventArg first = {QN_ARG_INT32, 0, nullptr};
        EXPECT_EQ(QNReportEventArgs(log, 45, 1000, QN_TYPE_INFORMATION, 1, &first), QN_OK);
        QNCloseLog(log);
        return path;
    }
};

TEST_F(OtherUser, CannotTakeTheWritersLock)
{
    KAVTEC_SKIP_UNLESS_ROOT();
    const std::string path = rootsLog();
    struct stat st{};
    ASSERT_EQ(::stat((path + "-lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A lock file an older version left open to all is narrowed.
    ASSERT_EQ(::chmod((path + "-lock").c_str(), 0644), 0);
    QNCloseLog(open(path));
    ASSERT_EQ(::stat((path + "-lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    pid_t child = spawn([&] {
        if (!becomeNobody())
            return 10;
        if (::open((path + "-lock").c_str(), O_RDONLY | O_CLOEXEC) >= 0)
            return 11; // it could flock it
        // Reading needs no lock file.
        QNHANDLE h = nullptr;
        if (QNOpenLog(path.c_str(), &h) != QN_OK)
            return 12;
        QNEventRecord r;
        if (QNReadNewest(h, &r, sizeof r) != QN_OK)
            return 13;
        QNCloseLog(h);
        return 0;
    });
    EXPECT_EQ(reap(child), 0);
}

// Users who may not write the folder read the log through the -wal and
// -shm files the writers leave; a copy restored without them still reads.
TEST_F(OtherUser, ReadsWithAndWithoutTheSideFiles)
{
    KAVTEC_SKIP_UNLESS_ROOT();
    const std::string path = rootsLog();
    auto readAsNobody = [&] {
        return reap(spawn([&] {
            if (!becomeNobody())
                return 10;
            QNHANDLE h = nullptr;
            if (QNOpenLog(path.c_str(), &h) != QN_OK)
                return 11;
            QNEventRecord r;
            int rc = QNReadNewest(h, &r, sizeof r) == QN_OK && r.event == 1000 ? 0 : 12;
            QNCloseLog(h);
            return rc;
        }));
    };
    struct stat st{};
    EXPECT_EQ(::stat((path + "-shm").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(readAsNobody(), 0);
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    EXPECT_EQ(readAsNobody(), 0);
}

// The reader is the other user's own SQLite connection, holding a read
// transaction for as long as it likes.
TEST_F(OtherUser, AReaderHoldingATransactionDelaysNoReport)
{
    KAVTEC_SKIP_UNLESS_ROOT();
    const std::string path = rootsLog();
    Pipe holding, done;
    pid_t child = spawn([&] {
        if (!becomeNobody())
            return 10;
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            return 11;
        sqlite3_stmt *q = nullptr;
        if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK
            || sqlite3_prepare_v2(db, "SELECT count(*) FROM records", -1, &q, nullptr) != SQLITE_OK
            || sqlite3_step(q) != SQLITE_ROW || sqlite3_column_int(q, 0) != 1)
            return 12;
        holding.post();
        done.wait(30000); // the snapshot stays open meanwhile
        sqlite3_finalize(q);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return 0;
    });
    ASSERT_TRUE(holding.wait());

    QNHANDLE log = open(path);
    auto started = std::chrono::steady_clock::now();
    for (int i = 1; i <= 50; ++i) {
        QNEventArg n = {QN_ARG_INT32, i, nullptr};
        ASSERT_EQ(QNReportEventArgs(log, 45, 1000, QN_TYPE_INFORMATION, 1, &n), QN_OK) << i;
    }
    // Each report would otherwise wait out its second and stay unwritten.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    std::vector<QNEventRecord> all = readAll(log);
    ASSERT_EQ(all.size(), 51u);
    EXPECT_EQ(intArg(all.back(), 0), 50);
    QNCloseLog(log);
    done.post();
    EXPECT_EQ(reap(child), 0);
}

} // namespace

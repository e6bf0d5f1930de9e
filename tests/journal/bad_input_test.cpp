// Files that are not logs, damaged logs, bad handles and buffers, and
// arguments too long for a record: a clear code or a safe text, never a crash.
#include "journal/journal_fixture.h"

#include <fstream>
#include <sqlite3.h>

using namespace kavtec::test;

namespace {

class BadInput : public JournalTest {
protected:
    void write(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }
};

TEST_F(BadInput, AFileThatIsNoLogIsRefused)
{
    struct Case {
        const char *what;
        std::function<void(const std::string &)> make;
    };
    const Case cases[] = {
        {"text", [&](const std::string &p) { write(p, "QNC 1\n1=not a log\n"); }},
        {"random bytes", [&](const std::string &p) { write(p, std::string(8192, '\x5a')); }},
        {"another SQLite database",
         [&](const std::string &p) {
             sqlite3 *db = nullptr;
             sqlite3_open(p.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
        {"a folder", [&](const std::string &p) { ::mkdir(p.c_str(), 0755); }},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string path = logPath(("bad" + std::to_string(n++) + ".qel").c_str());
        c.make(path);
        QNHANDLE h = reinterpret_cast<QNHANDLE>(1);
        EXPECT_EQ(QNOpenLog(path.c_str(), &h), QN_ERROR_BAD_LOG) << c.what;
        EXPECT_EQ(h, nullptr) << c.what;
    }
    QNHANDLE h = nullptr;
    EXPECT_EQ(QNOpenLog((root() + "/no/such/folder/x.qel").c_str(), &h), QN_OK)
        << "a missing file is created with its folder";
    QNCloseLog(h);
}

TEST_F(BadInput, ADamagedLogGivesCodesNotCrashes)
{
    std::string path = logPath();
    QNHANDLE log = open(path);
    for (int i = 0; i < 400; ++i)
        QNReportEvent(45, 1000, QN_TYPE_INFORMATION, QN_ARG_TEXT, "a server", QN_ARG_INT32, i, 0);
    // The default log got those; fill this one too.
    QNEventArg arg = {QN_ARG_TEXT, 0, "a server with a name long enough to fill pages"};
    for (int i = 0; i < 400; ++i)
        QNReportEventArgs(log, 45, 1000, QN_TYPE_INFORMATION, 1, &arg);
    QNCloseLog(log);

    // Overwrite pages in the middle of the file with garbage.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4096 * 3);
    f << std::string(4096 * 4, '\xA5');
    f.close();

    QNHANDLE h = nullptr;
    int32_t rc = QNOpenLog(path.c_str(), &h);
    if (rc != QN_OK) {
        EXPECT_EQ(rc, QN_ERROR_BAD_LOG);
        return;
    }
    QNEventRecord r;
    int reads = 0;
    for (rc = QNReadNewest(h, &r, sizeof r); rc == QN_OK && reads < 1000; rc = QNReadOlder(h, &r, sizeof r))
        ++reads;
    EXPECT_TRUE(rc == QN_ERROR_BAD_LOG || rc == QN_ERROR_NO_MORE_RECORDS) << rc;
    uint32_t state[3];
    rc = QNGetLogState(h, state);
    EXPECT_TRUE(rc == QN_OK || rc == QN_ERROR_BAD_LOG) << rc;
    QNCloseLog(h);
}

// Whatever the file holds, "Parameters" is never a source.
TEST_F(BadInput, AParametersRowInTheStoreIsNoSource)
{
    QNHANDLE log = open(logPath());
    QNCloseLog(log);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(logPath().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "INSERT INTO sources VALUES('Parameters', 7, 1, 1, '')", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    log = open(logPath());
    std::vector<std::string> names;
    char name[QN_SOURCE_NAME_SIZE];
    for (uint32_t i = 0; QNEnumLogSource(log, i, name, sizeof name) == QN_OK; ++i)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"ChronoSet", "Localization"}));
    QNSourceRegistration reg{};
    EXPECT_EQ(QNGetLogSource(log, "Parameters", QN_SOURCE_ALL, &reg), QN_ERROR_NOT_FOUND);
    QNCloseLog(log);
}

TEST_F(BadInput, HandlesAndBuffersAreChecked)
{
    QNEventRecord r{};
    QNEventText t;
    uint32_t state[3];
    QNHANDLE bogus = reinterpret_cast<QNHANDLE>(&r);
    EXPECT_EQ(QNGetLogState(nullptr, state), QN_ERROR_INVALID_HANDLE);
    EXPECT_EQ(QNGetLogState(bogus, state), QN_ERROR_INVALID_HANDLE);
    EXPECT_EQ(QNReadNewest(bogus, &r, sizeof r), QN_ERROR_INVALID_HANDLE);
    EXPECT_EQ(QNFormatRecord(bogus, &r, &t, sizeof t), QN_ERROR_INVALID_HANDLE);
    EXPECT_EQ(QNClearLog(bogus), QN_ERROR_INVALID_HANDLE);
    EXPECT_EQ(QNCanClear(bogus), 0);
    EXPECT_EQ(QNCloseLog(bogus), QN_ERROR_INVALID_HANDLE);

    QNHANDLE log = open(logPath());
    EXPECT_EQ(QNFormatRecord(log, &r, &t, sizeof t), QN_ERROR_BAD_LOG) << "a buffer that holds no record";
    QNReportEventArgs(log, 45, 1007, QN_TYPE_WARNING, 0, nullptr);
    ASSERT_EQ(QNReadNewest(log, &r, sizeof r), QN_OK);
    EXPECT_EQ(QNFormatRecord(log, &r, &t, 100), QN_ERROR_INSUFFICIENT_BUFFER);
    QNEventRecord forged = r;
    forged.dataSize = 600;
    EXPECT_EQ(QNFormatRecord(log, &forged, &t, sizeof t), QN_ERROR_BAD_LOG);
    forged = r;
    forged.argCount = 3; // more arguments than the data holds
    EXPECT_EQ(QNFormatRecord(log, &forged, &t, sizeof t), QN_ERROR_BAD_LOG);
    char name[4];
    EXPECT_EQ(QNEnumLogSource(log, 0, name, sizeof name), QN_ERROR_INSUFFICIENT_BUFFER);
    QNCloseLog(log);
}

TEST_F(BadInput, OverLongArgumentsAreCutToFitTheRecord)
{
    QNHANDLE log = open(logPath());
    std::string huge(100000, 'h');
    std::string invalid = "caf\xC3\xA9 \xFF\xFE end";
    std::vector<QNEventArg> args = {{QN_ARG_TEXT, 0, huge.c_str()}, {QN_ARG_INT32, -7, nullptr},
                                    {QN_ARG_TEXT, 0, invalid.c_str()}};
    for (int i = 0; i < 40; ++i)
        args.push_back({QN_ARG_INT32, i, nullptr});
    ASSERT_EQ(QNReportEventArgs(log, 45, 1000, QN_TYPE_INFORMATION, uint32_t(args.size()), args.data()), QN_OK);
    QNEventRecord r;
    ASSERT_EQ(QNReadNewest(log, &r, sizeof r), QN_OK);
    EXPECT_EQ(r.argCount, uint32_t(QN_MAX_ARGS));
    EXPECT_LE(r.dataSize, uint32_t(QN_RECORD_DATA_SIZE));
    std::string text = message(log, r);
    EXPECT_EQ(text.rfind("Clock set from 'hh", 0), 0u) << text;
    EXPECT_NE(text.find("...', corrected by -7 msec."), std::string::npos) << text;

    // The invalid bytes of the third argument became '?'.
    std::string data(reinterpret_cast<const char *>(r.data), r.dataSize);
    EXPECT_NE(data.find("caf\xC3\xA9 ?? end"), std::string::npos);
    QNCloseLog(log);
}

} // namespace

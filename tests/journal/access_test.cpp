// Who may do what with a log, and how a report behaves when it cannot be
// written at once.
#include "journal/journal_fixture.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>

using namespace kavtec::test;

namespace {

class Access : public JournalTest {};

// The viewer run by an ordinary user on a log that root writes.
TEST_F(Access, AUserWhoMayNotWriteReadsTheLogAndLosesReportsSilently)
{
    KAVTEC_SKIP_UNLESS_ROOT();
    ASSERT_EQ(::mkdir((root() + "/machine").c_str(), 0755), 0);
    // The log names its sources' catalogs by path: the child reads copies in
    // its own tree, whatever the modes of the folders above the checkout.
    std::filesystem::copy(KAVTEC_SOURCE_DIR "/share/kavtec/messages", root() + "/messages");
    struct MessageDir {
        std::string saved = std::getenv("KAVTEC_MESSAGE_DIR") ? std::getenv("KAVTEC_MESSAGE_DIR") : "";
        explicit MessageDir(const std::string &dir) { ::setenv("KAVTEC_MESSAGE_DIR", dir.c_str(), 1); }
        ~MessageDir() { saved.empty() ? ::unsetenv("KAVTEC_MESSAGE_DIR") : ::setenv("KAVTEC_MESSAGE_DIR", saved.c_str(), 1); }
    } messageDir(root() + "/messages");
    QNHANDLE log = open(root() + "/machine/qnevent.qel");
    QNReportEvent(45, 1003, QN_TYPE_WARNING, QN_ARG_TEXT, "time.example", 0);
    QNReportEvent(45, 1007, QN_TYPE_WARNING, 0);
    QNCloseLog(log);

    pid_t child = spawn([&] {
        if (!becomeNobody())
            return 10;
        QNHANDLE h = nullptr;
        if (QNOpenLog(nullptr, &h) != QN_OK)
            return 11;
        uint32_t state[3];
        if (QNGetLogState(h, state) != QN_OK || state[0] != 2)
            return 12;
        QNEventRecord r;
        if (QNReadOldest(h, &r, sizeof r) != QN_OK ||
            message(h, r) != "Could not resolve 'time.example' to an IP address.\r\n")
            return 13;
        if (QNCanClear(h) != 0 || QNClearLog(h) != QN_ERROR_ACCESS_DENIED)
            return 14;
        uint32_t types = QN_TYPE_ALL;
        if (QNSetSetting(QN_SETTING_LOGGED_TYPES, &types, 4) != QN_ERROR_ACCESS_DENIED)
            return 15;
        QNSourceRegistration reg{};
        if (QNSetSource("Mine", QN_SOURCE_ALL, &reg) != QN_ERROR_ACCESS_DENIED)
            return 16;
        if (QNReportEvent(45, 1005, QN_TYPE_ERROR, 0) != 0)
            return 17;
        if (QNGetLogState(h, state) != QN_OK || state[0] != 2)
            return 18;
        char name[QN_SOURCE_NAME_SIZE];
        if (QNEnumSource(0, name, sizeof name) != QN_OK)
            return 19;
        QNCloseLog(h);
        return 0;
    });
    EXPECT_EQ(reap(child), 0);
}

// Another writer holds the log: the report returns within about a second
// and is written by the next writer, in its place.
TEST_F(Access, AReportThatCannotWaitStaysQueuedForTheNextWriter)
{
    QNHANDLE log = open(logPath());
    int lock = ::open((logPath() + "-lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    QNEventArg first = {QN_ARG_INT32, 1, nullptr};
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(QNReportEventArgs(log, 45, 1000, QN_TYPE_INFORMATION, 1, &first), QN_ERROR_BUSY);
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_LT(waited, std::chrono::seconds(3));
    uint32_t state[3];
    ASSERT_EQ(QNGetLogState(log, state), QN_OK);
    EXPECT_EQ(state[0], 0u);

    ::flock(lock, LOCK_UN);
    ::close(lock);
    QNEventArg second = {QN_ARG_INT32, 2, nullptr};
    EXPECT_EQ(QNReportEventArgs(log, 45, 1000, QN_TYPE_INFORMATION, 1, &second), QN_OK);
    std::vector<QNEventRecord> all = readAll(log);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(intArg(all[0], 0), 1);
    EXPECT_EQ(intArg(all[1], 0), 2);
    QNCloseLog(log);
}

// A writer outside the turn-taking (any SQLite connection that may write
// the file) holds a write transaction: the report cannot be written in
// time, is queued and said so, and the next writer writes it. Nothing
// called queued may be lost.
TEST_F(Access, AReportThatCouldNotBeCommittedIsQueuedNotLost)
{
    QNHANDLE log = open(logPath());
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(logPath().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    QNEventArg first = {QN_ARG_INT32, 1, nullptr};
    EXPECT_EQ(QNReportEventArgs(log, 45, 1000, QN_TYPE_INFORMATION, 1, &first), QN_ERROR_BUSY);

    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    QNEventArg second = {QN_ARG_INT32, 2, nullptr};
    EXPECT_EQ(QNReportEventArgs(log, 45, 1000, QN_TYPE_INFORMATION, 1, &second), QN_OK);
    std::vector<QNEventRecord> all = readAll(log);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(intArg(all[0], 0), 1);
    EXPECT_EQ(intArg(all[1], 0), 2);
    QNCloseLog(log);
}

// A program may register its own module as the message file (the applet
// registers liblcs.so); the catalog beside it with the extension ".qnc"
// holds the texts.
TEST_F(Access, ACatalogBesideTheRegisteredModuleGivesTheTexts)
{
    QNHANDLE log = open(logPath());
    std::ofstream(root() + "/libapp.qnc") << "QNC 1\n7=Disk %1 is %2% full.\\r\\n\n";
    QNSourceRegistration reg{};
    reg.number = 2001;
    std::string module = root() + "/libapp.so";
    std::strcpy(reg.messageFile, module.c_str());
    ASSERT_EQ(QNSetLogSource(log, "App", QN_SOURCE_NUMBER | QN_SOURCE_MESSAGE_FILE, &reg), QN_OK);
    QNEventArg args[2] = {{QN_ARG_TEXT, 0, "/dev/sda"}, {QN_ARG_INT32, 93, nullptr}};
    ASSERT_EQ(QNReportEventArgs(log, 2001, 7, QN_TYPE_WARNING, 2, args), QN_OK);
    QNEventRecord r;
    ASSERT_EQ(QNReadNewest(log, &r, sizeof r), QN_OK);
    QNEventText t;
    ASSERT_EQ(QNFormatRecord(log, &r, &t, sizeof t), QN_OK);
    EXPECT_STREQ(t.message, "Disk /dev/sda is 93% full.\r\n");
    EXPECT_STREQ(t.source, "App");
    QNCloseLog(log);
}

} // namespace

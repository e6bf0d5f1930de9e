// Forwarding to the system log, received by the test itself: in a child
// with a private mount namespace, /dev (and for journald, /run) are fresh
// folders where the test's own datagram sockets are /dev/log and journald's
// socket. Needs root for the namespace; skipped elsewhere.
#include "journal_fixture.h"

#include "platform/registry/registry.h"

#include <fstream>
#include <map>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>

using namespace kavtec;
using namespace kavtec::test;

namespace {

// A datagram socket bound at path; -1 on failure.
int receiverAt(const std::string &path)
{
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return -1;
    return fd;
}

// The datagrams queued at the socket. Forwarding sends before the report
// returns, so everything forwarded is there already.
std::vector<std::string> drain(int fd)
{
    std::vector<std::string> got;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return got;
        char buffer[8192];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0)
            return got;
        got.emplace_back(buffer, size_t(n));
    }
}

// The child's status when the machine allows no mount namespace (a
// container without the capability): the test is skipped.
constexpr int kNoNamespace = 77;

// Makes this process's /dev a fresh folder that keeps the devices a program
// needs, and (journal) /run a fresh folder with journald's socket folder.
bool privateDevAndRun(const std::string &scratch, bool journal)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        ::_exit(kNoNamespace);
    std::string old = scratch + "/old-dev";
    ::mkdir(old.c_str(), 0755);
    if (::mount("/dev", old.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0
        || ::mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0)
        return false;
    for (const char *device : {"null", "zero", "urandom", "random"}) {
        std::string at = std::string("/dev/") + device;
        ::close(::open(at.c_str(), O_CREAT | O_WRONLY, 0666));
        if (::mount((old + "/" + device).c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return false;
    }
    if (journal) {
        if (::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)
            return false;
        ::mkdir("/run/systemd", 0755);
        ::mkdir("/run/systemd/journal", 0755);
    }
    return true;
}

} // namespace

// Skips the test when the last child found no mount namespace to make.
#define SKIP_WITHOUT_NAMESPACE() \
    if (noNamespace_)            \
    GTEST_SKIP() << "this machine allows no private mount namespace (unshare(CLONE_NEWNS) fails)"

class SystemLogForwarding : public JournalTest {
protected:
    void SetUp() override
    {
        JournalTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root for a private mount namespace with its own /dev/log";
    }

    bool noNamespace_ = false;

    void setForwarding(uint32_t on)
    {
        std::unique_ptr<reg::Store> store;
        ASSERT_EQ(reg::Store::open(reg::Scope::Machine, store), reg::Status::Ok);
        ASSERT_EQ(store->setDword("SOFTWARE\\Lumetra\\EventLog", "ForwardToSystemLog", on), reg::Status::Ok);
    }

    // In a child: the receiver at /dev/log or journald's socket, then
    // report(); returns what arrived.
    std::vector<std::string> received(bool journal, const std::function<void()> &report)
    {
        const std::string out = root() + "/received";
        pid_t child = spawn([&]() -> int {
            if (!privateDevAndRun(root(), journal))
                return 10;
            int fd = receiverAt(journal ? "/run/systemd/journal/socket" : "/dev/log");
            if (fd < 0)
                return 11;
            report();
            std::ofstream file(out, std::ios::binary);
            for (const std::string &d : drain(fd)) {
                uint32_t n = uint32_t(d.size());
                file.write(reinterpret_cast<const char *>(&n), 4).write(d.data(), std::streamsize(n));
            }
            return 0;
        });
        int status = reap(child);
        if (status == kNoNamespace)
            noNamespace_ = true;
        else
            EXPECT_EQ(status, 0);
        std::vector<std::string> got;
        std::ifstream file(out, std::ios::binary);
        uint32_t n = 0;
        while (file.read(reinterpret_cast<char *>(&n), 4)) {
            std::string d(n, '\0');
            file.read(d.data(), n);
            got.push_back(d);
        }
        return got;
    }
};

// A line from syslog(3): "<PRI>Mmm dd hh:mm:ss IDENT[PID]: MESSAGE". Each
// type has its priority; a type the log does not keep is not forwarded.
TEST_F(SystemLogForwarding, SyslogGetsIdentifierPriorityAndText)
{
    setForwarding(1);
    struct Case {
        uint32_t loggedTypes, type;
        int priority; // -1: not forwarded
    } cases[] = {
        {QN_TYPE_ALL & ~QN_TYPE_DEBUG, QN_TYPE_ERROR, LOG_ERR},
        {QN_TYPE_ALL & ~QN_TYPE_DEBUG, QN_TYPE_WARNING, LOG_WARNING},
        {QN_TYPE_ALL & ~QN_TYPE_DEBUG, QN_TYPE_INFORMATION, LOG_INFO},
        {QN_TYPE_ALL & ~QN_TYPE_DEBUG, QN_TYPE_DEBUG, -1},
        {QN_TYPE_ALL, QN_TYPE_DEBUG, LOG_DEBUG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        QNHANDLE log = open(root() + "/machine/qnevent.qel");
        uint32_t types = c.loggedTypes;
        ASSERT_EQ(QNSetLogSetting(log, QN_SETTING_LOGGED_TYPES, &types, 4), QN_OK);
        QNCloseLog(log);
        auto got = received(false, [&] {
            QNReportEvent(45, 1000, c.type, QN_ARG_TEXT, "10.0.0.5", QN_ARG_INT32, -1500, QN_ARG_END);
        });
        SKIP_WITHOUT_NAMESPACE();
        if (c.priority < 0) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].rfind("<" + std::to_string(LOG_USER | c.priority) + ">", 0), 0u) << got[0];
        size_t ident = got[0].find(" ChronoSet[");
        ASSERT_NE(ident, std::string::npos) << got[0];
        EXPECT_EQ(got[0].substr(got[0].find("]: ", ident) + 3), "Clock set from '10.0.0.5', corrected by -1500 msec.");
    }
}

TEST_F(SystemLogForwarding, JournaldGetsEventAndSourceAsFields)
{
    setForwarding(1);
    auto got = received(true, [] {
        QNReportEvent(45, 1002, QN_TYPE_WARNING, QN_ARG_TEXT, "Operation not permitted", QN_ARG_END);
    });
    SKIP_WITHOUT_NAMESPACE();
    ASSERT_EQ(got.size(), 1u);
    std::istringstream fields(got[0]);
    std::map<std::string, std::string> map;
    for (std::string line; std::getline(fields, line);)
        map[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    EXPECT_EQ(map["MESSAGE"], "Could not set the system clock (Operation not permitted).");
    EXPECT_EQ(map["PRIORITY"], std::to_string(LOG_WARNING));
    EXPECT_EQ(map["SYSLOG_IDENTIFIER"], "ChronoSet");
    EXPECT_EQ(map["QN_EVENT"], "1002");
    EXPECT_EQ(map["QN_SOURCE"], "45");
    EXPECT_EQ(map["SYSLOG_PID"].empty(), false);
}

// Off (absent or 0), or a source whose logging is off: nothing goes out.
TEST_F(SystemLogForwarding, NothingWhenOffOrNotRecorded)
{
    auto report = [] { QNReportEvent(45, 1004, QN_TYPE_ERROR, QN_ARG_TEXT, "a", QN_ARG_END); };
    EXPECT_TRUE(received(false, report).empty());
    SKIP_WITHOUT_NAMESPACE();
    setForwarding(0);
    EXPECT_TRUE(received(false, report).empty());

    setForwarding(1);
    QNHANDLE log = nullptr;
    ASSERT_EQ(QNOpenLog(nullptr, &log), QN_OK);
    QNSourceRegistration off{};
    off.number = 45;
    ASSERT_EQ(QNSetLogSource(log, "ChronoSet", QN_SOURCE_LOGGED, &off), QN_OK);
    QNCloseLog(log);
    EXPECT_TRUE(received(false, report).empty());
}


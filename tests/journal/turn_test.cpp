// The write turn under allocations that throw: whatever point of an append
// throws, the turn (the lock file's exclusive lock) is free afterwards, so
// that other writers are not shut out.
#include "journal/journal_fixture.h"
#include "throwing_new.h"

#include "platform/journal32/log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kavtec::test {
namespace {

using TurnTest = JournalTest;

// Whether another open of the lock file can take the turn now.
bool turnIsFree(const std::string &logPath)
{
    const int fd = ::open((logPath + "-lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

TEST_F(TurnTest, AnAppendThatThrowsGivesTheTurnBack)
{
    const std::string path = logPath();
    std::unique_ptr<journal::LogFile> log;
    ASSERT_EQ(journal::LogFile::open(path, {}, log), QN_OK);
    const QNEventArg arg{};
    const journal::EncodedArguments args = journal::encodeArguments(std::span(&arg, 0));
    for (long n = 0; n < 10000; ++n) {
        SCOPED_TRACE(n);
        thrown = false;
        throwAt = n;
        try {
            log->append(1, 1, QN_TYPE_INFORMATION, args, std::chrono::steady_clock::now() + std::chrono::seconds(5));
        } catch (const std::bad_alloc &) {
        }
        throwAt = -1;
        EXPECT_TRUE(turnIsFree(path));
        if (!thrown)
            return;
    }
    ADD_FAILURE() << "the append never finished";
}

} // namespace
} // namespace kavtec::test

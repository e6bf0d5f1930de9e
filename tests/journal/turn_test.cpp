// The write turn under allocations that throw: whatever point of an append
// throws, the turn (the lock file's exclusive lock) is free afterwards, so
// that other writers are not shut out.
#include "journal/journal_fixture.h"

#include "platform/journal32/log_file.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The n-th operator new from arming on throws std::bad_alloc; -1 = none.
long throwAt = -1;
bool thrown = false;

} // namespace

// Replaces operator new only and forwards to the one it replaces, so that
// every delete still pairs with its own new.
void *operator new(std::size_t size)
{
    if (throwAt >= 0 && throwAt-- == 0) {
        thrown = true;
        throw std::bad_alloc();
    }
    using New = void *(*)(std::size_t);
    static const New next = reinterpret_cast<New>(dlsym(RTLD_NEXT, "_Znwm"));
    return next(size);
}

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

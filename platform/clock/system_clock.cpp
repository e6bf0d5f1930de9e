#include "platform/clock/system_clock.h"
#include "platform/clock/file_time.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

namespace kavtec::clk {

std::string simulatedClockFile()
{
    const char *path = ::getenv("LCS_SIMULATED_CLOCK");
    return path && *path ? path : std::string();
}

int64_t simulatedOffsetMs(const std::string &file)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[64];
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    const char *begin = text;
    const char *end = text + n;
    if (begin < end && *begin == '+')
        ++begin;
    int64_t value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() ? value : 0;
}

bool writeSimulatedOffsetMs(const std::string &file, int64_t offsetMs)
{
    // A new file of a random name, created exclusively (an existing file or
    // link of that name is never opened, let alone followed), then renamed
    // over the old one.
    std::string tmp = file + ".new.XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0644);
    std::string line = std::to_string(offsetMs) + "\n";
    bool ok = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(tmp.c_str(), file.c_str()) == 0)
        return true;
    int saved = errno;
    ::unlink(tmp.c_str());
    errno = saved;
    return false;
}

int64_t realUnixMs()
{
    timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

int64_t nowFileTime()
{
    int64_t ms = realUnixMs();
    std::string file = simulatedClockFile();
    if (!file.empty())
        ms += simulatedOffsetMs(file);
    return fileTimeFromUnixMs(ms);
}

bool setFileTime(int64_t fileTime)
{
    int64_t targetMs = unixMsFromFileTime(fileTime);
    std::string file = simulatedClockFile();
    if (!file.empty())
        return writeSimulatedOffsetMs(file, targetMs - realUnixMs());
    timespec ts;
    ts.tv_sec = time_t(targetMs / 1000 - (targetMs % 1000 < 0));
    ts.tv_nsec = long(((targetMs % 1000) + 1000) % 1000) * 1'000'000;
    return ::clock_settime(CLOCK_REALTIME, &ts) == 0;
}

} // namespace kavtec::clk

// The runtime directory, the per-desktop key and the keyed names built on it.
#include "platform/ipc/ipc.h"
#include "platform/ipc/names.h"

#include <kavtec/kvcrypto.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kavtec::ipc {

namespace {

constexpr size_t kKeySize = 32;

constexpr const char *kKeyFile = "/hmac.key";

std::string hex(const unsigned char *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// Reads the key if the file is ours and whole. 1 read, 0 absent, -1 unusable.
int readKey(const std::string &path, std::array<unsigned char, kKeySize> &key)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT ? 0 : -1;
    struct stat st;
    int result = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size == off_t(kKeySize)
        && ::read(fd, key.data(), kKeySize) == ssize_t(kKeySize))
        result = 1;
    ::close(fd);
    return result;
}

// Writes a fresh key to a temporary file and links it into place; link never
// replaces an existing file, so when two first processes race, both end up
// using the one that was linked first.
bool createKey(const std::string &dir, const std::string &path)
{
    std::array<unsigned char, kKeySize> key;
    size_t got = 0;
    while (got < kKeySize) {
        ssize_t n = ::getrandom(key.data() + got, kKeySize - got, 0);
        if (n < 0 && errno != EINTR)
            return false;
        if (n > 0)
            got += size_t(n);
    }
    std::string tmp = dir + "/.hmac.key.XXXXXX";
    int fd = ::mkstemp(tmp.data()); // mode 0600
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, key.data(), kKeySize) == ssize_t(kKeySize) && ::fsync(fd) == 0;
    ::close(fd);
    explicit_bzero(key.data(), key.size());
    if (ok && ::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST)
        ok = false;
    ::unlink(tmp.c_str());
    return ok;
}

} // namespace

namespace detail {

std::string runDirPath()
{
    const char *xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/kavtec";
    // A service: the folder systemd made for it (RuntimeDirectory=, the
    // first of a list), else for root the system's /run. Under /tmp any
    // user could have made the folder first.
    if (const char *service = std::getenv("RUNTIME_DIRECTORY"); service && service[0] == '/') {
        std::string_view first(service);
        return std::string(first.substr(0, first.find(':')));
    }
    struct stat st;
    if (::geteuid() == 0 && ::stat("/run", &st) == 0 && S_ISDIR(st.st_mode))
        return "/run/kavtec";
    return "/tmp/kavtec-" + std::to_string(::geteuid());
}

std::string componentName(std::string_view name)
{
    std::string out(name);
    for (char &c : out)
        if (c == '/' || c == '\\')
            c = '~';
    return out;
}

std::string runFile(std::string_view name, std::string_view suffix)
{
    std::string dir = runDir();
    if (dir.empty())
        return {};
    return dir + "/" + componentName(name) + std::string(suffix);
}

std::string scopeHash()
{
    // Kept per runtime directory: every name of the desktop carries it.
    // Never freed, so it is there however late it is asked (libraries name
    // objects while they detach at exit).
    struct Cache {
        std::mutex lock;
        std::string dir, hash;
    };
    static Cache *cache = new Cache;
    std::string dir = runDirPath();
    std::lock_guard guard(cache->lock);
    if (!cache->hash.empty() && cache->dir == dir)
        return cache->hash;
    // Keyed with the desktop's random key, so that no other user can know
    // (and make first) the name of an object before it exists. Without a
    // usable runtime directory no lock works either, and the plain hash of
    // its path only keeps names apart.
    std::string keyed = keyedName("scope:" + dir);
    if (!keyed.empty()) {
        cache->hash = keyed.substr(0, 16);
    } else {
        uint8_t digest[32];
        kvSha256(uint32_t(dir.size()), dir.data(), digest);
        return hex(digest, 6);
    }
    cache->dir = std::move(dir);
    return cache->hash;
}

void backoff(int &delayUs)
{
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    delayUs = delayUs * 2 > 2000 ? 2000 : delayUs * 2;
}

bool waitReadable(int fd, int timeoutMs, std::chrono::steady_clock::time_point deadline)
{
    int waitMs = -1;
    if (timeoutMs >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        waitMs = int(left.count());
    }
    pollfd pfd = {fd, POLLIN, 0};
    return ::poll(&pfd, 1, waitMs) >= 0 || errno == EINTR;
}

} // namespace detail

namespace {

// A folder of ours at dir, made 0700 when missing: a real folder (not a
// symbolic link) that belongs to us, narrowed to 0700.
bool ownFolder(const std::string &dir)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 07777) == 0700 || ::chmod(dir.c_str(), 0700) == 0;
}

// The folder used when the one under /tmp is not ours: under the home
// folder, where no other user can make it first.
std::string homeRunDir()
{
    const char *home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return {};
    const std::string cache = std::string(home) + "/.cache";
    if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st;
    if (::stat(cache.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return {};
    return cache + "/kavtec-run";
}

} // namespace

std::string runDir()
{
    std::string dir = detail::runDirPath();
    if (ownFolder(dir))
        return dir;
    // Under /tmp anyone could have made the folder first (or put a link
    // there); that must not lock us out, so we move to the home folder.
    // $XDG_RUNTIME_DIR is ours alone: something wrong there is refused.
    const char *xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && xdg[0] == '/')
        return {};
    std::string fallback = homeRunDir();
    if (!fallback.empty() && ownFolder(fallback))
        return fallback;
    return {};
}

std::string runDirProblem()
{
    if (!runDir().empty())
        return {};
    const std::string dir = detail::runDirPath();
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0) {
        const int error = errno;
        const size_t slash = dir.rfind('/');
        struct stat parent;
        if (slash != std::string::npos && ::stat(dir.substr(0, slash).c_str(), &parent) == 0 &&
            parent.st_uid != ::geteuid())
            return "runtime folder " + dir.substr(0, slash) + " is not yours (owned by uid " +
                   std::to_string(parent.st_uid) + "; XDG_RUNTIME_DIR may be another user's, as su leaves it)";
        return "runtime folder " + dir + ": " + ::strerror(error);
    }
    if (S_ISLNK(st.st_mode))
        return "runtime folder " + dir + " is a symbolic link";
    if (!S_ISDIR(st.st_mode))
        return "runtime folder " + dir + " is not a folder";
    if (st.st_uid != ::geteuid())
        return "runtime folder " + dir + " is not yours (owned by uid " + std::to_string(st.st_uid) +
               "; XDG_RUNTIME_DIR may be another user's, as su leaves it)";
    return "runtime folder " + dir + " cannot be made private (mode 0700)";
}

std::string keyedName(std::string_view secretName)
{
    std::string dir = runDir();
    if (dir.empty())
        return {};
    std::string path = dir + kKeyFile;
    std::array<unsigned char, kKeySize> key;
    int got = readKey(path, key);
    if (got == 0 && createKey(dir, path))
        got = readKey(path, key);
    if (got != 1)
        return {};
    uint8_t mac[32];
    kvHmacSha256(uint32_t(key.size()), key.data(), uint32_t(secretName.size()), secretName.data(), mac);
    explicit_bzero(key.data(), key.size());
    return hex(mac, sizeof mac);
}

} // namespace kavtec::ipc

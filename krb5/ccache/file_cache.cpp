// The file kind of credentials cache: byte-level operations over one file.
//
// The file is open only inside one operation. While an operation has it
// open, other operations may read it but not write it: writers (create and
// read-write opens) take an exclusive lock, readers a shared one. A process
// that finds the file in use waits for it, up to fileLockWait(), and only
// then gives up with 183: several programs on one cache (scripts in
// parallel, the manager beside a terminal, a panel applet listing it) take
// turns instead of failing. Readers never see half a record.
#include "krb5/ccache/ccache.h"
#include "krb5/ccache/content.h"
#include "krb5/ccache/refusal.h"
#include "krb5/ccache/status.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavtec::krb5::ccache {

namespace {

struct FileState {
    int fd = -1;
    int32_t mode = 0;
};

FileState *state(CCache *cache) { return static_cast<FileState *>(cache->open_state); }

std::atomic<int> lockWaitMs{10000};

int64_t nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Polls rather than blocks, so that the wait has its bound. The pauses
// start short (an operation holds the file for well under a millisecond)
// and grow to a few milliseconds.
bool lockFile(int fd, bool exclusive) {
    const int op = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    const int64_t deadline = nowMs() + lockWaitMs.load(std::memory_order_relaxed);
    long pauseUs = 50;
    for (;;) {
        if (flock(fd, op) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (nowMs() >= deadline) return false;
        const timespec pause{0, pauseUs * 1000};
        nanosleep(&pause, nullptr);
        pauseUs = std::min(pauseUs * 2, 4000L);
    }
}

// The cache holds tickets and session keys, and its folder may be shared
// with other users (a configured path under /tmp, say). A name is used only
// when it is a plain file of ours, reached without a symbolic link and
// linked nowhere else; a file of ours that others may read is made ours
// alone again. Anything else is refused with 183, so no other user's file
// is read, written or cut through our cache's name.
bool fileIsOurs(int fd, struct stat &st) {
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) return false;
    return (st.st_mode & 077) == 0 || fchmod(fd, 0600) == 0;
}

// Opens an existing file without following a link at its name; O_NONBLOCK
// keeps a FIFO planted at the name from stalling the open (the check
// refuses it afterwards). It stays set: reads and writes of a regular file,
// the only kind accepted, never return early because of it. O_NOATIME
// spares every read an update of the file's metadata (it is allowed on our
// own files, the only ones used).
int openExisting(const char *name, int access, struct stat &st) {
    const int fd = ::open(name, access | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_NOATIME | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) noteRefusal(systemRefusal(name, errno));
        return -1;
    }
    if (!fileIsOurs(fd, st)) {
        const std::string why = fileRefusal(name, st);
        noteRefusal(why.empty() ? std::string(name) + " cannot be made private (mode 0600)" : why);
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// Opens name for a writer or a reader. Only a writer that creates the cache
// makes a file, and only one that did not exist (0600 whatever the umask);
// the other opens leave a missing file missing and report 187, as for a
// file too short to hold its header.
int32_t openFile(const char *name, int32_t mode, int &fd, struct stat &st) {
    const int access = mode == K5CC_OPEN_READ ? O_RDONLY : O_RDWR;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (mode == K5CC_OPEN_CREATE) {
            fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
            if (fd >= 0) {
                if (fchmod(fd, 0600) == 0 && fstat(fd, &st) == 0) return 0;
                ::close(fd);
                fd = -1;
                return kCantOpenCache;
            }
            if (errno != EEXIST) {
                noteRefusal(systemRefusal(name, errno));
                return kCantOpenCache;
            }
        }
        fd = openExisting(name, access, st);
        if (fd >= 0) return 0;
        if (errno != ENOENT) return kCantOpenCache;
        if (mode != K5CC_OPEN_CREATE) {
            noteRefusal(systemRefusal(name, ENOENT));
            return kCacheAccessError;
        }
    }
    return kCantOpenCache;
}

// The locked descriptor still names the file at name (it was not deleted
// and replaced, by a file or a link, between the open and the lock).
bool sameFile(const struct stat &held, const char *name) {
    struct stat current{};
    return fstatat(AT_FDCWD, name, &current, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == current.st_dev &&
           held.st_ino == current.st_ino;
}

int32_t fileOpen(CCache *cache, int32_t mode) {
    if (cache->open_state != nullptr) return kCantOpenCache;
    if (mode != K5CC_OPEN_CREATE && mode != K5CC_OPEN_READWRITE && mode != K5CC_OPEN_READ) return kBadOpenMode;
    const bool writer = mode != K5CC_OPEN_READ;
    clearRefusal();
    int fd = -1;
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        struct stat held{};
        if (const int32_t rc = openFile(cache->name, mode, fd, held); rc != 0) return rc;
        if (!lockFile(fd, writer)) {
            ::close(fd);
            noteRefusal(std::string(cache->name) + " is in use by another program");
            return kCantOpenCache;
        }
        if (!sameFile(held, cache->name)) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return kCantOpenCache;
    auto *st = new (std::nothrow) FileState{fd, mode};
    if (st == nullptr) {
        ::close(fd);
        return kNoMemory;
    }
    cache->open_state = st;
    if (mode == K5CC_OPEN_CREATE) {
        // Truncate only now that the lock is held, so that creating a cache
        // another process is using never cuts its file.
        RecordBytes header;
        header.u16(cache->version);
        if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0 ||
            cache->ops.write(cache, header.size(), header.bytes().data()) != 0) {
            unlink(cache->name);
            cache->ops.close_storage(cache);
            return kCantCreateCache;
        }
    }
    return 0;
}

int32_t fileCloseStorage(CCache *cache) {
    if (FileState *st = state(cache); st != nullptr) {
        ::close(st->fd);
        delete st;
    }
    cache->open_state = nullptr;
    return 0;
}

// Writes everything or nothing: a write that fails part-way (a full disk, a
// file-size limit) is cut back to the length the file had. SIGXFSZ, which a
// file-size limit raises, is held back for the write and discarded, so the
// limit is reported as a failed write instead of ending the process.
int32_t fileWrite(CCache *cache, uint32_t count, const void *bytes) {
    FileState *st = state(cache);
    if (st == nullptr) return kCacheWriteError;
    struct stat before{};
    const off_t position = lseek(st->fd, 0, SEEK_CUR);
    if (position < 0 || fstat(st->fd, &before) != 0) return kCacheWriteError;

    // Only a finite file-size limit raises the signal.
    struct rlimit limit{};
    const bool limited = getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY;
    sigset_t xfsz, saved, pendingBefore;
    sigemptyset(&xfsz);
    sigaddset(&xfsz, SIGXFSZ);
    if (limited) {
        pthread_sigmask(SIG_BLOCK, &xfsz, &saved);
        sigpending(&pendingBefore);
    }

    const auto *p = static_cast<const uint8_t *>(bytes);
    uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(st->fd, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<uint32_t>(n);
    }

    if (limited) {
        sigset_t pendingAfter;
        sigpending(&pendingAfter);
        if (sigismember(&pendingAfter, SIGXFSZ) && !sigismember(&pendingBefore, SIGXFSZ)) {
            const timespec now{0, 0};
            sigtimedwait(&xfsz, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    }

    if (done == count) return 0;
    struct stat after{};
    if (fstat(st->fd, &after) == 0 && after.st_size > before.st_size) {
        if (ftruncate(st->fd, before.st_size) != 0) { /* nothing more can be done */ }
    }
    lseek(st->fd, position, SEEK_SET);
    return kCacheWriteError;
}

int32_t fileRead(CCache *cache, uint32_t count, void *bytes) {
    FileState *st = state(cache);
    if (st == nullptr) return kCacheReadError;
    auto *p = static_cast<uint8_t *>(bytes);
    uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(st->fd, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return kCacheReadError;
        done += static_cast<uint32_t>(n);
    }
    return 0;
}

int32_t fileSeek(CCache *cache, int32_t offset, int32_t origin) {
    FileState *st = state(cache);
    if (st == nullptr) return -1;
    int whence = SEEK_SET;
    if (origin == K5CC_SEEK_CUR) whence = SEEK_CUR;
    else if (origin == K5CC_SEEK_END) whence = SEEK_END;
    else if (origin != K5CC_SEEK_SET) return -1;
    const off_t at = lseek(st->fd, offset, whence);
    if (at < 0 || at > INT32_MAX) return -1;
    return static_cast<int32_t>(at);
}

int32_t fileCheckVersion(CCache *cache) {
    FileState *st = state(cache);
    if (st == nullptr) return kCacheReadError;
    uint8_t word[2];
    size_t got = 0;
    while (got < 2) {
        const ssize_t n = ::read(st->fd, word + got, 2 - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return kCacheReadError;
        if (n == 0) return kCacheAccessError;
        got += static_cast<size_t>(n);
    }
    const auto version = static_cast<uint16_t>(word[0] | (word[1] << 8));
    return version == cache->version ? 0 : kBadCacheVersion;
}

int32_t fileDestroy(CCache *cache) {
    if (unlink(cache->name) == 0 || errno == ENOENT) return 0;
    return kCantOpenCache;
}

} // namespace

int fileLockWait() { return lockWaitMs.load(std::memory_order_relaxed); }
void setFileLockWait(int milliseconds) { lockWaitMs.store(milliseconds, std::memory_order_relaxed); }

int32_t fileCut(CCache *cache, uint32_t length) {
    FileState *st = state(cache);
    if (st == nullptr || ftruncate(st->fd, length) != 0) return kCacheWriteError;
    return 0;
}

const CCacheOps kFileOps = {
    opInitialize,    fileDestroy, opClose,   opStore,  opRetrieve, opGetPrincipal,
    opStartSeq,      opNextCred,  opEndSeq,  opRemove, fileCheckVersion,
    fileOpen,        fileCloseStorage,       fileWrite, fileRead,  fileSeek,
};

} // namespace kavtec::krb5::ccache

// Named objects of one desktop, found through $RUNDIR ($XDG_RUNTIME_DIR/kavtec,
// else /tmp/kavtec-<uid>, created 0700): two sessions (or two tests) with
// different runtime directories never see each other's objects.
#pragma once

#include "platform/export.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace kavtec::ipc {

// The runtime directory, created 0700 when missing. Empty on failure.
KVPLATFORM_API std::string runDir();
// Why runDir() fails, naming the folder ("runtime folder /run/user/1002/kavtec
// is not yours (owned by uid 1002; ...)"); empty when it does not.
KVPLATFORM_API std::string runDirProblem();

// A name for an object derived from a possibly secret name (a cache name):
// hex of HMAC-SHA-256 under a random per-desktop key kept 0600 in
// $RUNDIR/hmac.key (64 lowercase hex digits). The first process of the
// desktop creates the key; processes racing to create it agree on one.
// Empty on failure.
KVPLATFORM_API std::string keyedName(std::string_view secretName);

// A named semaphore of initial and maximum count 1: a lock that spans
// processes (flock on $RUNDIR/<name>.lock) and is released when its holder
// dies. One object may be shared by the threads of a process.
class KVPLATFORM_API NamedLock {
public:
    explicit NamedLock(std::string name);
    ~NamedLock();
    NamedLock(const NamedLock &) = delete;
    NamedLock &operator=(const NamedLock &) = delete;

    bool valid() const; // the lock file could be opened
    // Waits up to timeoutMs (-1 = forever, 0 = try once); false on time-out.
    bool acquire(int timeoutMs = -1);
    void release(); // only by the thread that acquired it

private:
    std::string name_;
    int fd_ = -1;
    std::timed_mutex threads_;
};

class LockGuard {
public:
    explicit LockGuard(NamedLock &lock, int timeoutMs = -1) : lock_(lock), held_(lock.acquire(timeoutMs)) {}
    ~LockGuard() { if (held_) lock_.release(); }
    LockGuard(const LockGuard &) = delete;
    LockGuard &operator=(const LockGuard &) = delete;
    bool held() const { return held_; }

private:
    NamedLock &lock_;
    bool held_;
};

// "Exists as long as some process holds it": a shared lock on
// $RUNDIR/<name>.presence held for the object's lifetime. The lock belongs to
// the open file (not the process), so exists() also sees holders in the
// calling process, and it ends when the holder dies.
class KVPLATFORM_API Presence {
public:
    explicit Presence(std::string name);
    ~Presence();
    Presence(const Presence &) = delete;
    Presence &operator=(const Presence &) = delete;
    bool valid() const;
    static bool exists(std::string_view name); // some live process holds it

private:
    int fd_ = -1;
};

// Named shared memory: POSIX shm under /kavtec-<uid>-<scope>-<name>, where
// <scope> is a hash of $RUNDIR keyed with the desktop's random key (so no
// other user can name an object before it exists) and "/" or "\" in name
// become "~"; mode 0600.
class KVPLATFORM_API SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(SharedMemory &&other) noexcept;
    SharedMemory &operator=(SharedMemory &&other) noexcept;

    enum class Mode { OpenOrCreate, OpenExisting };
    // Maps size bytes; a new object is zero-filled. *created tells whether
    // the object did not exist before (O_EXCL). An existing object smaller
    // than size is grown, never shrunk; size 0 maps an existing object whole.
    // An object of another user is refused (EACCES) and refusal() says
    // which object and whose. Returns false with errno set on failure. Two processes may open a new object at the same moment:
    // guard its first initialization with a NamedLock.
    bool open(std::string_view name, size_t size, Mode mode = Mode::OpenOrCreate, bool *created = nullptr);
    void close();
    // Grows (or shrinks) the object and remaps it; data() may move.
    bool resize(size_t size);
    // The object's current size in the kernel (another process may have grown it).
    size_t objectSize() const;

    void *data() const { return data_; }
    size_t size() const { return size_; }
    bool isOpen() const { return data_ != nullptr; }

    static std::string objectName(std::string_view name); // the /kavtec-... name
    // The last refusal of an object of another user on this thread, as
    // "shared memory /dev/shm/kavtec-... belongs to uid N"; empty when none.
    static std::string refusal();
    static bool remove(std::string_view name);
    static bool exists(std::string_view name);

private:
    std::string name_;
    int fd_ = -1;
    void *data_ = nullptr;
    size_t size_ = 0;
};

// A named auto-reset event: signal wakes one waiter (or the next wait);
// signals while it is set do not add up. "exists" means a live process holds
// it open; a new event starts unset. A FIFO $RUNDIR/<name>.event carries the
// state.
class KVPLATFORM_API NamedEvent {
public:
    explicit NamedEvent(std::string name); // creates or opens
    ~NamedEvent();
    NamedEvent(const NamedEvent &) = delete;
    NamedEvent &operator=(const NamedEvent &) = delete;
    bool valid() const;
    bool signal();
    bool wait(int timeoutMs); // true when signalled, false on time-out (-1 forever, 0 poll)
    static bool exists(std::string_view name);
    static bool signalByName(std::string_view name); // false when no one holds it

private:
    struct Impl;
    Impl *impl_ = nullptr;
};

// Window messages. A "window handle" is a 32-bit endpoint number chosen by
// the receiver; posting sends one non-blocking datagram to $RUNDIR/wnd-<handle>.
struct WindowMessage {
    uint32_t message;
    uint32_t wParam;
    uint32_t lParam;
};

// Returns false when no endpoint listens on that handle, or its queue is
// full (the call never blocks).
KVPLATFORM_API bool postWindowMessage(uint32_t handle, const WindowMessage &msg);

class KVPLATFORM_API WindowEndpoint {
public:
    // handle 0: choose a free number.
    explicit WindowEndpoint(uint32_t handle = 0);
    ~WindowEndpoint();
    WindowEndpoint(const WindowEndpoint &) = delete;
    WindowEndpoint &operator=(const WindowEndpoint &) = delete;
    bool valid() const;
    uint32_t handle() const { return handle_; }
    int fd() const { return fd_; } // for poll loops / QSocketNotifier
    // Waits up to timeoutMs (-1 forever) for one message.
    bool receive(WindowMessage &out, int timeoutMs);

private:
    uint32_t handle_ = 0;
    int fd_ = -1;
};

} // namespace kavtec::ipc

#include "platform/journal32/pending_queue.h"

#include <cerrno>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <sched.h>
#include <thread>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavtec::journal {

namespace {

constexpr uint32_t kMagic = 0x51514e51; // "QNQQ"
constexpr uint32_t kVersion = 1;
constexpr uint64_t kSlots = 512;

struct Header {
    uint32_t magic;
    uint32_t version;
    uint64_t epoch;
    uint64_t appended;  // tickets handed out
    uint64_t committed; // hint: tickets known written
    uint32_t generation; // bumped at the end of every write turn
    uint8_t reserved[28];
};

struct Slot {
    uint64_t ticket;
    uint32_t source, event, type, pid;
    int64_t time;
    uint32_t argCount, size;
    uint8_t data[QN_RECORD_DATA_SIZE];
};

constexpr size_t kMapSize = sizeof(Header) + kSlots * sizeof(Slot);

Header *header(void *map) { return static_cast<Header *>(map); }
Slot *slots(void *map) { return reinterpret_cast<Slot *>(static_cast<uint8_t *>(map) + sizeof(Header)); }

// The queue's lock: a record lock on the first byte of the lock file, of
// this open file description, so it is released when its holder dies and
// does not meet the write turn (a flock on the same file).
bool lockByte(int fd, short type)
{
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    if (type == F_UNLCK)
        return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
    // Held only while a slot is copied; a holder that is stopped (not dead:
    // death releases it) must not hang every reporter, so give up after a
    // while as a busy log would.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (int round = 0;; ++round) {
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0)
            return true;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (round < 16)
            sched_yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

} // namespace

std::optional<PendingQueue> PendingQueue::attach(int fd)
{
    if (!lockByte(fd, F_WRLCK))
        return std::nullopt;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    bool fresh = ok && size_t(st.st_size) < kMapSize;
    if (fresh)
        ok = ::ftruncate(fd, off_t(kMapSize)) == 0;
    void *map = ok ? ::mmap(nullptr, kMapSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (map != MAP_FAILED) {
        Header *h = header(map);
        if (fresh || h->magic != kMagic || h->version != kVersion) {
            std::memset(h, 0, sizeof *h);
            uint64_t epoch = 0;
            while (epoch == 0 && ::getrandom(&epoch, sizeof epoch, 0) == sizeof epoch) {
            }
            h->epoch = epoch;
            h->version = kVersion;
            h->magic = kMagic;
        }
    }
    lockByte(fd, F_UNLCK);
    if (map == MAP_FAILED)
        return std::nullopt;
    return PendingQueue(fd, map);
}

PendingQueue::PendingQueue(PendingQueue &&other) noexcept : fd_(other.fd_), map_(other.map_)
{
    other.map_ = nullptr;
}

PendingQueue::~PendingQueue()
{
    if (map_)
        ::munmap(map_, kMapSize);
}

bool PendingQueue::lock() { return lockByte(fd_, F_WRLCK); }
void PendingQueue::unlock() { lockByte(fd_, F_UNLCK); }

uint64_t PendingQueue::epoch() const { return header(map_)->epoch; }

uint64_t PendingQueue::appended() const
{
    return __atomic_load_n(&header(map_)->appended, __ATOMIC_ACQUIRE);
}

uint64_t PendingQueue::committedHint() const
{
    return __atomic_load_n(&header(map_)->committed, __ATOMIC_ACQUIRE);
}

void PendingQueue::setCommittedHint(uint64_t ticket)
{
    if (!lock())
        return;
    Header *h = header(map_);
    if (ticket > h->committed && ticket <= h->appended)
        __atomic_store_n(&h->committed, ticket, __ATOMIC_RELEASE);
    unlock();
}

bool PendingQueue::full() const
{
    return appended() - committedHint() >= kSlots;
}

uint64_t PendingQueue::push(const PendingRecord &record)
{
    if (record.args.size() > QN_RECORD_DATA_SIZE || !lock())
        return 0;
    Header *h = header(map_);
    uint64_t ticket = 0;
    if (h->appended - h->committed < kSlots) {
        ticket = h->appended + 1;
        Slot &s = slots(map_)[ticket % kSlots];
        s.source = record.source;
        s.event = record.event;
        s.type = record.type;
        s.pid = record.pid;
        s.time = record.time;
        s.argCount = record.argCount;
        s.size = uint32_t(record.args.size());
        if (!record.args.empty())
            std::memcpy(s.data, record.args.data(), record.args.size());
        s.ticket = ticket;
        // Counted only once whole: a reporter killed while copying leaves
        // nothing half-queued.
        __atomic_store_n(&h->appended, ticket, __ATOMIC_RELEASE);
    }
    unlock();
    return ticket;
}

std::vector<PendingRecord> PendingQueue::pendingAfter(uint64_t after, size_t limit)
{
    std::vector<PendingRecord> out;
    if (!lock())
        return out;
    Header *h = header(map_);
    uint64_t first = after + 1;
    // Tickets older than the ring are gone (their slots were reused after
    // the hint said they were written).
    if (h->appended > kSlots && first <= h->appended - kSlots)
        first = h->appended - kSlots + 1;
    for (uint64_t t = first; t <= h->appended && out.size() < limit; ++t) {
        const Slot &s = slots(map_)[t % kSlots];
        if (s.ticket != t || s.size > QN_RECORD_DATA_SIZE)
            continue;
        PendingRecord r;
        r.ticket = t;
        r.source = s.source;
        r.event = s.event;
        r.type = s.type;
        r.pid = s.pid;
        r.time = s.time;
        r.argCount = s.argCount;
        r.args.assign(s.data, s.data + s.size);
        out.push_back(std::move(r));
    }
    unlock();
    return out;
}

uint32_t PendingQueue::generation() const
{
    return __atomic_load_n(&header(map_)->generation, __ATOMIC_ACQUIRE);
}

void PendingQueue::wakeAll()
{
    uint32_t *word = &header(map_)->generation;
    __atomic_fetch_add(word, 1, __ATOMIC_ACQ_REL);
    ::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void PendingQueue::waitForChange(uint32_t seen, std::chrono::microseconds timeout)
{
    timespec ts{time_t(timeout.count() / 1000000), long(timeout.count() % 1000000) * 1000};
    ::syscall(SYS_futex, &header(map_)->generation, FUTEX_WAIT, seen, &ts, nullptr, 0);
}

} // namespace kavtec::journal

// Reports waiting to be written, shared by every writer of one log.
//
// The queue lives in the log's lock file (path + "-lock"), mapped by each
// writing process. A reporter appends its record under a short lock of the
// queue and then commits: whichever writer holds the log's write turn
// writes every pending record in one transaction. Several processes that
// report at once thus share transactions instead of queueing for one each.
//
// Exactly once: each queued record has a ticket (1, 2, ...); the database
// keeps, in the same transaction as the records, the last ticket written
// and the queue's epoch (a random number the queue got when it was made).
// A writer killed at any point leaves its records either written and
// counted, or still pending for the next writer. The header's committed
// value is only a hint that lets waiters return without the turn.
#pragma once

#include <kavtec/journal32.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace kavtec::journal {

struct PendingRecord {
    uint64_t ticket = 0;
    uint32_t source = 0, event = 0, type = 0, pid = 0;
    int64_t time = 0;
    uint32_t argCount = 0;
    std::vector<uint8_t> args;
};

class PendingQueue {
public:
    // Maps the queue of the lock file fd (read-write), making it when the
    // file is new. nullopt when that fails (the caller writes directly).
    static std::optional<PendingQueue> attach(int fd);
    PendingQueue(PendingQueue &&other) noexcept;
    PendingQueue &operator=(PendingQueue &&) = delete;
    ~PendingQueue();

    uint64_t epoch() const;
    // Appends a record and gives its ticket; 0 when the queue is full.
    uint64_t push(const PendingRecord &record);
    // Records with tickets after `after` (at most `limit`).
    std::vector<PendingRecord> pendingAfter(uint64_t after, size_t limit);
    uint64_t appended() const;
    uint64_t committedHint() const;
    void setCommittedHint(uint64_t ticket);
    bool full() const;

    // Waiting for the write turn: every writer that ends a turn bumps the
    // generation and wakes the waiters, which sleep on it (a futex in the
    // shared mapping) until it moves or `timeout` passes.
    uint32_t generation() const;
    void wakeAll();
    void waitForChange(uint32_t seen, std::chrono::microseconds timeout);

private:
    PendingQueue(int fd, void *map) : fd_(fd), map_(map) {}
    bool lock();
    void unlock();

    int fd_;
    void *map_;
};

} // namespace kavtec::journal

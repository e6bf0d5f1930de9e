// The shared-memory kind of credentials cache. A cache's content (the file
// layout) lives in a named region; a directory and a growing slot table,
// guarded by the table lock, name every cache of the desktop with its
// region's size, length and revision. Each cache has its own lock, held from
// open to close of one operation.
//
// Objects named after a cache (its lock and regions) carry a keyed hash of
// the cache name, never the name itself, since object names are visible to
// every user; the name stays in the slot table, which only this user can
// read. The objects are removed when the last attached process detaches.
#include "krb5/ccache/ccache.h"
#include "krb5/ccache/content.h"
#include "krb5/ccache/memory_layout.h"
#include "krb5/ccache/refusal.h"
#include "krb5/ccache/status.h"
#include "krb5/core/alloc.h"
#include "platform/ipc/ipc.h"

#include <algorithm>
#include <dirent.h>
#include <sys/mman.h>
#include <vector>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace kavtec::krb5::ccache {

namespace {

constexpr const char *kAttachedName = "_tovGeniousUsers"; // held by every attached process
constexpr int32_t kMaxSlots = 1 << 20;

struct Node {
    std::string name; // as kept in the slot
    std::string key;  // keyed hash of the name
    std::unique_ptr<ipc::NamedLock> lock;
    ipc::SharedMemory region;
    int32_t slot = -1;
    uint32_t revision = 0; // of the mapped region; 0 when it must be mapped again
    int users = 0;         // operations of this process using the node now
};

struct OpenState {
    Node *node;
    uint32_t position;
    int32_t mode;
};

std::string tableName(int32_t generation) { return kTablePrefix + std::to_string(generation); }
std::string lockName(const std::string &key) { return "_tovCache-" + key; }
std::string regionName(const std::string &key, const char *revisionText) {
    return "_tovCache-" + key + "-" + std::string(revisionText, strnlen(revisionText, 3));
}
std::string slotName(const MemCacheSlot &slot) { return std::string(slot.name, strnlen(slot.name, 259)); }
std::string cutName(const char *name) { return std::string(name, strnlen(name, 259)); }

void setRevision(MemCacheSlot &slot, uint32_t revision) {
    slot.revision = revision;
    std::snprintf(slot.revisionText, sizeof(slot.revisionText), "%u", revision % 999);
}

// This process's view of the shared structures.
struct Process {
    std::mutex mu; // guards everything below
    bool attached = false;
    std::unique_ptr<ipc::NamedLock> tableLock;
    std::unique_ptr<ipc::Presence> presence;
    ipc::SharedMemory directory;
    ipc::SharedMemory table;
    int32_t generation = 0;
    std::string objectPrefix; // "/kavtec-<uid>-<scope>-", fixed at attach
    std::list<std::unique_ptr<Node>> nodes;

    MemCacheDirectory &dir() { return *static_cast<MemCacheDirectory *>(directory.data()); }
    int32_t slotCount() {
        const auto mapped = static_cast<int32_t>(table.size() / sizeof(MemCacheSlot));
        return std::min(mapped, dir().capacity);
    }
    MemCacheSlot *slot(int32_t index) {
        if (!attached || index < 0 || index >= slotCount()) return nullptr;
        return static_cast<MemCacheSlot *>(table.data()) + index;
    }
    // Every mapped slot; none before attaching.
    std::span<MemCacheSlot> slots() {
        if (!attached) return {};
        return {static_cast<MemCacheSlot *>(table.data()), static_cast<size_t>(std::max(slotCount(), 0))};
    }
};

// Lives until the process ends: detach may run from the library's destructor.
Process &process() {
    static Process *p = new Process;
    return *p;
}

bool directoryValid(const MemCacheDirectory &d) {
    return d.generation >= kFirstGeneration && d.generation < 1000000000 && d.capacity >= 0 &&
           d.capacity <= kMaxSlots && d.usedSlots >= 0 && d.usedSlots <= d.capacity;
}

void setTableName(MemCacheDirectory &d) {
    std::snprintf(d.tableName, sizeof(d.tableName), "%s%d", kTablePrefix, d.generation);
}

// The process lock and the table lock together; on entry the process maps
// the slot table the directory names now, so that it sees growth made by
// other processes.
class TableSection {
public:
    explicit TableSection(Process &p) : p_(p), guard_(p.mu) {
        if (!p.attached) return;
        held_ = p.tableLock->acquire(-1);
        if (held_) ok_ = refresh();
    }
    ~TableSection() {
        if (held_) p_.tableLock->release();
    }
    TableSection(const TableSection &) = delete;
    TableSection &operator=(const TableSection &) = delete;
    bool ok() const { return ok_; }

private:
    bool refresh() {
        MemCacheDirectory &d = p_.dir();
        if (!directoryValid(d)) return false;
        if (d.generation == p_.generation && p_.table.isOpen()) return true;
        ipc::SharedMemory table;
        const size_t size = static_cast<size_t>(std::max(d.capacity, kSlotStep)) * sizeof(MemCacheSlot);
        if (!table.open(tableName(d.generation), size, ipc::SharedMemory::Mode::OpenExisting)) return false;
        p_.table = std::move(table);
        p_.generation = d.generation;
        return true;
    }

    Process &p_;
    std::unique_lock<std::mutex> guard_;
    bool held_ = false;
    bool ok_ = false;
};

// Grows the slot table by count slots (under the table lock).
int32_t growTable(Process &p, int32_t count) {
    MemCacheDirectory &d = p.dir();
    const int32_t capacity = d.capacity + count;
    if (capacity > kMaxSlots) return kCantExpandMemoryCache;
    int32_t generation = d.generation + 1;
    for (int tries = 0; ipc::SharedMemory::exists(tableName(generation)); ++tries, ++generation) {
        if (tries > 1000) return kCantExpandMemoryCache;
    }
    ipc::SharedMemory table;
    bool created = false;
    if (!table.open(tableName(generation), static_cast<size_t>(capacity) * sizeof(MemCacheSlot),
                    ipc::SharedMemory::Mode::OpenOrCreate, &created))
        return kCantExpandMemoryCache;
    if (!created) std::memset(table.data(), 0, table.size());
    std::memcpy(table.data(), p.table.data(), static_cast<size_t>(p.slotCount()) * sizeof(MemCacheSlot));
    const std::string old = tableName(p.generation);
    p.table = std::move(table);
    p.generation = generation;
    d.generation = generation;
    setTableName(d);
    d.state = 2;
    d.capacity = capacity;
    // Processes still mapping the old table keep it until they take the lock.
    ipc::SharedMemory::remove(old);
    return 0;
}

// Finds the slot holding name, or claims one (under the table lock).
int32_t findOrClaimSlot(Process &p, const std::string &name, int32_t mode, int32_t &index, bool &claimed) {
    claimed = false;
    MemCacheDirectory &d = p.dir();
    const std::span<MemCacheSlot> existing = p.slots();
    for (size_t i = 0; i < existing.size(); ++i) {
        if (existing[i].capacity != 0 && slotName(existing[i]) == name) {
            index = static_cast<int32_t>(i);
            return 0;
        }
    }
    if (d.usedSlots == 0 && mode == K5CC_OPEN_READ) return kCantOpenCache;
    if (d.usedSlots >= d.capacity) {
        if (const int32_t rc = growTable(p, kSlotStep); rc != 0) return rc;
    }
    // Growing maps a new table: the slots are looked at afresh.
    const std::span<MemCacheSlot> table = p.slots();
    for (size_t i = 0; i < table.size(); ++i) {
        MemCacheSlot &s = table[i];
        if (s.capacity != 0) continue;
        std::memset(&s, 0, sizeof(s));
        std::memcpy(s.name, name.data(), name.size());
        setRevision(s, 1);
        s.capacity = kRegionStep;
        s.length = 0;
        ++d.usedSlots;
        index = static_cast<int32_t>(i);
        claimed = true;
        return 0;
    }
    return kCantCreateCache;
}

void giveBackSlot(Process &p, int32_t index) {
    if (MemCacheSlot *s = p.slot(index); s != nullptr && s->capacity != 0) {
        std::memset(s, 0, sizeof(*s));
        if (p.dir().usedSlots > 0) --p.dir().usedSlots;
    }
}

// Maps the region of the node's slot under its current revision (under the
// table lock).
bool mapRegion(Process &p, Node &node) {
    MemCacheSlot *s = p.slot(node.slot);
    if (s == nullptr) return false;
    ipc::SharedMemory region;
    if (!region.open(regionName(node.key, s->revisionText), s->capacity, ipc::SharedMemory::Mode::OpenOrCreate))
        return false;
    node.region = std::move(region);
    node.revision = s->revision;
    return true;
}

// Finds this process's node for name or makes one (under the table lock).
int32_t findOrCreateNode(Process &p, const std::string &name, int32_t mode, Node *&out) {
    for (auto &node : p.nodes) {
        MemCacheSlot *s = p.slot(node->slot);
        if (s != nullptr && s->capacity != 0 && slotName(*s) == name && node->name == name) {
            out = node.get();
            return 0;
        }
    }
    int32_t index = -1;
    bool claimed = false;
    if (const int32_t rc = findOrClaimSlot(p, name, mode, index, claimed); rc != 0) return rc;
    auto node = std::make_unique<Node>();
    node->name = name;
    node->key = ipc::keyedName(name);
    node->slot = index;
    bool ok = !node->key.empty();
    if (ok) {
        node->lock = std::make_unique<ipc::NamedLock>(lockName(node->key));
        ok = node->lock->valid() && mapRegion(p, *node);
    }
    if (!ok) {
        if (claimed) giveBackSlot(p, index);
        return kCantCreateCache;
    }
    out = node.get();
    p.nodes.push_back(std::move(node));
    return 0;
}

void eraseNode(Process &p, Node *node) {
    p.nodes.remove_if([node](const std::unique_ptr<Node> &n) { return n.get() == node; });
}

// Takes the cache's lock and makes the node current: the slot may have been
// given back while this process waited, and the region may have been
// replaced by a larger one.
int32_t acquireCache(Process &p, Node &node, int32_t mode) {
    if (!node.lock->acquire(-1)) return kCantOpenCache;
    int32_t rc = 0;
    {
        TableSection section(p);
        if (!section.ok()) {
            rc = kCantOpenCache;
        } else {
            MemCacheSlot *s = p.slot(node.slot);
            if (s == nullptr || s->capacity == 0 || slotName(*s) != node.name) {
                int32_t index = -1;
                bool claimed = false;
                rc = findOrClaimSlot(p, node.name, mode, index, claimed);
                if (rc == 0) {
                    node.slot = index;
                    node.revision = 0;
                    s = p.slot(index);
                }
            }
            if (rc == 0 && (s->revision != node.revision || !node.region.isOpen())) {
                if (!mapRegion(p, node)) rc = kCantOpenCache;
            }
        }
    }
    if (rc != 0) node.lock->release();
    return rc;
}

OpenState *state(CCache *cache) { return static_cast<OpenState *>(cache->open_state); }

// The slot's length and capacity as this process sees them, bounded by the
// mapped region (the slot table is shared and may hold anything).
bool slotSizes(Process &p, const Node &node, uint32_t &length, uint32_t &capacity) {
    std::lock_guard guard(p.mu);
    MemCacheSlot *s = p.slot(node.slot);
    if (s == nullptr) return false;
    capacity = static_cast<uint32_t>(std::min<size_t>(s->capacity, node.region.size()));
    length = std::min(s->length, capacity);
    return true;
}

// Makes the region hold at least size bytes, moving the content to a larger
// region (the next revision) when it does not fit. The length stays as it
// was: what lies beyond it is not content yet.
int32_t reserveRegion(Process &p, Node &node, uint32_t size) {
    uint32_t current = 0, capacity = 0;
    if (!slotSizes(p, node, current, capacity)) return kCacheWriteError;
    if (size <= capacity) return 0;
    if (size > static_cast<uint32_t>(INT32_MAX) - kRegionStep) return kCantExpandMemoryCache;
    // At least twice the old size, so that filling a cache copies its
    // content a number of times that grows with the log of its size, not
    // with the size; still a multiple of the step, as the slot tells others.
    constexpr uint64_t kLargest = static_cast<uint64_t>(INT32_MAX) / kRegionStep * kRegionStep;
    const uint64_t wanted = std::max<uint64_t>(size, uint64_t{capacity} * 2);
    const auto grown = static_cast<uint32_t>(std::min(kLargest, (wanted + kRegionStep - 1) / kRegionStep * kRegionStep));
    uint32_t revision = 0;
    char oldText[4] = {};
    {
        std::lock_guard guard(p.mu);
        MemCacheSlot *s = p.slot(node.slot);
        if (s == nullptr) return kCacheWriteError;
        revision = s->revision + 1;
        std::memcpy(oldText, s->revisionText, 3);
    }
    MemCacheSlot next{};
    setRevision(next, revision);
    ipc::SharedMemory region;
    bool created = false;
    if (!region.open(regionName(node.key, next.revisionText), grown, ipc::SharedMemory::Mode::OpenOrCreate, &created))
        return kCantExpandMemoryCache;
    if (!created) std::memset(region.data(), 0, region.size());
    std::memcpy(region.data(), node.region.data(), current);
    {
        TableSection section(p);
        MemCacheSlot *s = p.slot(node.slot);
        if (!section.ok() || s == nullptr) {
            ipc::SharedMemory::remove(regionName(node.key, next.revisionText));
            return kCantExpandMemoryCache;
        }
        s->capacity = grown;
        setRevision(*s, revision);
    }
    wipe(node.region.data(), node.region.size());
    node.region = std::move(region);
    node.revision = revision;
    ipc::SharedMemory::remove(regionName(node.key, oldText));
    return 0;
}

// Records length as the content's length (under the table lock).
int32_t publishLength(Process &p, Node &node, uint32_t length) {
    TableSection section(p);
    MemCacheSlot *s = p.slot(node.slot);
    if (!section.ok() || s == nullptr) return kCacheWriteError;
    s->length = length;
    return 0;
}

// Sets the content length to length; bytes it adds are zero.
int32_t setLength(Process &p, Node &node, uint32_t length) {
    if (const int32_t rc = reserveRegion(p, node, length); rc != 0) return rc;
    uint32_t current = 0, capacity = 0;
    if (!slotSizes(p, node, current, capacity) || length > capacity) return kCacheWriteError;
    if (length > current) std::memset(static_cast<uint8_t *>(node.region.data()) + current, 0, length - current);
    return publishLength(p, node, length);
}

// Releases the cache; an empty cache gives its slot back. The decision is
// taken while the cache's lock is still held, so that no other process can
// be filling the cache as its slot goes.
void releaseCache(Process &p, Node *node) {
    bool drop = false;
    {
        TableSection section(p);
        --node->users;
        MemCacheSlot *s = p.slot(node->slot);
        if (section.ok() && s != nullptr && s->capacity != 0 && slotName(*s) == node->name && s->length == 0) {
            ipc::SharedMemory::remove(regionName(node->key, s->revisionText));
            giveBackSlot(p, node->slot);
            drop = true;
        }
    }
    node->lock->release();
    if (drop) {
        std::lock_guard guard(p.mu);
        if (node->users == 0) eraseNode(p, node);
    }
}

int32_t memWrite(CCache *cache, uint32_t count, const void *bytes);

int32_t memOpen(CCache *cache, int32_t mode) {
    if (cache->open_state != nullptr) return kCantOpenCache;
    if (mode != K5CC_OPEN_CREATE && mode != K5CC_OPEN_READWRITE && mode != K5CC_OPEN_READ) return kBadOpenMode;
    Process &p = process();
    const std::string name = cutName(cache->name);
    Node *node = nullptr;
    {
        TableSection section(p);
        if (!section.ok()) return kCantOpenCache;
        if (const int32_t rc = findOrCreateNode(p, name, mode, node); rc != 0) return rc;
        ++node->users;
    }
    if (const int32_t rc = acquireCache(p, *node, mode); rc != 0) {
        std::lock_guard guard(p.mu);
        --node->users;
        return rc;
    }
    auto *st = new (std::nothrow) OpenState{node, 0, mode};
    if (st == nullptr) {
        releaseCache(p, node);
        return kNoMemory;
    }
    cache->open_state = st;
    if (mode == K5CC_OPEN_CREATE) {
        // Emptied only once the cache's lock is held, so that a reader in
        // another process never sees the region cleared under it.
        int32_t rc = setLength(p, *node, 0);
        if (rc == 0) {
            wipe(node->region.data(), node->region.size());
            RecordBytes header;
            header.u16(cache->version);
            rc = memWrite(cache, header.size(), header.bytes().data());
        }
        if (rc != 0) {
            cache->open_state = nullptr;
            delete st;
            releaseCache(p, node);
            return rc;
        }
    }
    return 0;
}

int32_t memCloseStorage(CCache *cache) {
    OpenState *st = state(cache);
    if (st == nullptr) return 0;
    releaseCache(process(), st->node);
    delete st;
    cache->open_state = nullptr;
    return 0;
}

int32_t memRead(CCache *cache, uint32_t count, void *bytes) {
    OpenState *st = state(cache);
    if (st == nullptr) return kCacheReadError;
    uint32_t length = 0, capacity = 0;
    if (!slotSizes(process(), *st->node, length, capacity)) return kCacheReadError;
    if (static_cast<uint64_t>(st->position) + count > length) {
        st->position = length;
        return kCacheReadError;
    }
    if (count > 0) std::memcpy(bytes, static_cast<const uint8_t *>(st->node->region.data()) + st->position, count);
    st->position += count;
    return 0;
}

int32_t memWrite(CCache *cache, uint32_t count, const void *bytes) {
    OpenState *st = state(cache);
    if (st == nullptr) return kCacheWriteError;
    Process &p = process();
    const uint64_t end = static_cast<uint64_t>(st->position) + count;
    if (end > static_cast<uint64_t>(INT32_MAX)) return kCantExpandMemoryCache;
    if (const int32_t rc = reserveRegion(p, *st->node, static_cast<uint32_t>(end)); rc != 0) return rc;
    uint32_t length = 0, capacity = 0;
    if (!slotSizes(p, *st->node, length, capacity) || end > capacity) return kCacheWriteError;
    auto *region = static_cast<uint8_t *>(st->node->region.data());
    // The bytes go in before the length covers them, so that a process
    // killed in the middle of the copy leaves no part of a record in the
    // content.
    if (st->position > length) std::memset(region + length, 0, st->position - length);
    if (count > 0) std::memcpy(region + st->position, bytes, count);
    if (end >= length) {
        if (const int32_t rc = publishLength(p, *st->node, static_cast<uint32_t>(end)); rc != 0) return rc;
    }
    st->position = static_cast<uint32_t>(end);
    return 0;
}

int32_t memSeek(CCache *cache, int32_t offset, int32_t origin) {
    OpenState *st = state(cache);
    if (st == nullptr) return -1;
    Process &p = process();
    uint32_t length = 0, capacity = 0;
    if (!slotSizes(p, *st->node, length, capacity)) return -1;
    int64_t target = 0;
    switch (origin) {
    case K5CC_SEEK_SET: target = offset; break;
    case K5CC_SEEK_CUR: target = static_cast<int64_t>(st->position) + offset; break;
    case K5CC_SEEK_END: target = static_cast<int64_t>(length) + offset; break;
    default: return -1;
    }
    if (target < 0) target = 0;
    if (target > INT32_MAX) return -1;
    if (origin == K5CC_SEEK_END && offset > 0) {
        if (setLength(p, *st->node, static_cast<uint32_t>(target)) != 0) return -1;
    }
    st->position = static_cast<uint32_t>(target);
    return static_cast<int32_t>(target);
}

int32_t memCheckVersion(CCache *cache) {
    uint8_t word[2];
    if (const int32_t rc = memRead(cache, 2, word); rc != 0) return rc;
    const auto version = static_cast<uint16_t>(word[0] | (word[1] << 8));
    return version == cache->version ? 0 : kBadCacheVersion;
}

int32_t memDestroy(CCache *cache) {
    if (const int32_t rc = cache->ops.open(cache, K5CC_OPEN_CREATE); rc != 0) return rc;
    return cache->ops.close_storage(cache);
}

// Removes every object of the desktop's memory caches whose system name
// starts with prefix ("/kavtec-<uid>-<scope>-"). The objects are found by
// their prefix rather than named again from the slots: detach may run after
// the process has begun to shut down, when the keyed names can no longer be
// computed; and a region that a crashed process left behind goes as well.
void removeObjects(const std::string &objectPrefix) {
    // Nothing here allocates: it runs while a cache closes, also when memory
    // is short, and a directory left open or an object left behind would
    // outlive the process. An entry unlinked while the listing goes on is
    // one already read.
    const std::string_view prefix = std::string_view(objectPrefix).substr(1); // without the leading "/"
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir("/dev/shm"), closedir);
    if (!dir) return;
    while (const dirent *entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string_view rest = name.substr(prefix.size());
        if (rest.rfind("_tovCache-", 0) == 0 || rest.rfind(kTablePrefix, 0) == 0 || rest == kDirectoryName) {
            char path[sizeof entry->d_name + 1] = "/";
            std::memcpy(path + 1, name.data(), name.size());
            path[name.size() + 1] = '\0';
            shm_unlink(path);
        }
    }
}

// The last attached process is leaving (under the table lock).
void removeAll(Process &p) {
    wipe(p.table.data(), p.table.size());
    removeObjects(p.objectPrefix);
}

} // namespace

int32_t memoryCut(CCache *cache, uint32_t length) {
    OpenState *st = state(cache);
    if (st == nullptr) return kCacheWriteError;
    return setLength(process(), *st->node, length);
}

int32_t memoryHolders() {
    Process &p = process();
    std::lock_guard guard(p.mu);
    if (!p.attached) return 0;
    ipc::LockGuard held(*p.tableLock);
    return held.held() ? p.dir().processes : 0;
}

int32_t memoryAttach() {
    Process &p = process();
    std::lock_guard guard(p.mu);
    if (p.attached) return 0;
    clearRefusal();
    auto tableLock = std::make_unique<ipc::NamedLock>(kTableLockName);
    if (!tableLock->valid()) {
        noteRefusal(ipc::runDirProblem());
        return kNoMemoryCaches;
    }
    ipc::LockGuard held(*tableLock);
    if (!held.held()) return kNoMemoryCaches;
    // Objects that no attached process holds were left by processes that
    // ended without detaching: their caches are gone, as they would be had
    // the last of them detached.
    const std::string objectPrefix = ipc::SharedMemory::objectName("");
    if (!ipc::Presence::exists(kAttachedName)) removeObjects(objectPrefix);
    ipc::SharedMemory directory;
    bool directoryCreated = false;
    if (!directory.open(kDirectoryName, sizeof(MemCacheDirectory), ipc::SharedMemory::Mode::OpenOrCreate,
                        &directoryCreated)) {
        noteRefusal(ipc::SharedMemory::refusal());
        return kNoMemoryCaches;
    }
    auto &d = *static_cast<MemCacheDirectory *>(directory.data());
    if (directoryCreated) {
        std::memset(&d, 0, sizeof(d));
        d.generation = kFirstGeneration;
        setTableName(d);
    }
    if (!directoryValid(d)) return kNoMemoryCaches;
    const int32_t capacity = d.capacity > 0 ? d.capacity : kSlotStep;
    ipc::SharedMemory table;
    bool tableCreated = false;
    if (!table.open(tableName(d.generation), static_cast<size_t>(capacity) * sizeof(MemCacheSlot),
                    ipc::SharedMemory::Mode::OpenOrCreate, &tableCreated)) {
        noteRefusal(ipc::SharedMemory::refusal());
        return kNoMemoryCaches;
    }
    if (tableCreated) {
        // A new table holds no caches, whatever an older directory said.
        if (d.capacity == 0) {
            d.state = 1;
            d.capacity = kSlotStep;
        }
        d.usedSlots = 0;
    }
    auto presence = std::make_unique<ipc::Presence>(kAttachedName);
    ++d.processes;
    p.presence = std::move(presence);
    p.directory = std::move(directory);
    p.table = std::move(table);
    p.generation = d.generation;
    p.objectPrefix = objectPrefix;
    p.tableLock = std::move(tableLock);
    p.attached = true;
    return 0;
}

// Names no object anew (the directory is already mapped), so it works late
// in the process's shutdown too.
void memoryDetach() {
    Process &p = process();
    std::lock_guard guard(p.mu);
    if (!p.attached) return;
    if (p.tableLock->acquire(-1)) {
        MemCacheDirectory &d = p.dir();
        if (d.processes > 0) --d.processes;
        p.presence.reset();
        if (!ipc::Presence::exists(kAttachedName)) removeAll(p);
        p.tableLock->release();
    }
    p.presence.reset();
    p.attached = false;
    p.table.close();
    p.directory.close();
    for (auto &node : p.nodes) node->region.close();
    p.nodes.clear();
    p.tableLock.reset();
    p.generation = 0;
}

const CCacheOps kMemoryOps = {
    opInitialize, memDestroy, opClose,  opStore,  opRetrieve, opGetPrincipal,
    opStartSeq,   opNextCred, opEndSeq, opRemove, memCheckVersion,
    memOpen,      memCloseStorage,      memWrite, memRead,    memSeek,
};

} // namespace kavtec::krb5::ccache

namespace kavtec::krb5 {
void shmCachesDetach() { ccache::memoryDetach(); }
} // namespace kavtec::krb5

extern "C" KVKRB5_API int32_t k5ccMemoryHolders(void) noexcept { return kavtec::krb5::ccache::memoryHolders(); }

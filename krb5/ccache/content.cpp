#include "krb5/ccache/content.h"

#include "krb5/ccache/ccache.h"
#include "krb5/ccache/status.h"
#include "krb5/core/alloc.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace kavtec::krb5::ccache {

namespace {

// Content positions and lengths are 32-bit; keep every record well inside.
constexpr size_t kMaxContent = static_cast<size_t>(std::numeric_limits<int32_t>::max());
constexpr uint32_t kChunk = 4096;

template <class List> size_t listLength(List **list) {
    size_t n = 0;
    if (list != nullptr) {
        while (list[n] != nullptr) ++n;
    }
    return n;
}

} // namespace

// ---- Encoding --------------------------------------------------------------

RecordBytes::~RecordBytes() {
    wipe(data_, capacity_);
    std::free(data_);
}

bool RecordBytes::reserve(size_t more) {
    if (failed_) return false;
    if (more > kMaxContent - size_) {
        failed_ = true;
        return false;
    }
    if (size_ + more <= capacity_) return true;
    size_t capacity = capacity_ == 0 ? 256 : capacity_;
    while (capacity < size_ + more) capacity *= 2;
    // Grow by copying so that no unwiped copy of a key is left behind.
    auto *grown = static_cast<uint8_t *>(std::malloc(capacity));
    if (grown == nullptr) {
        failed_ = true;
        return false;
    }
    if (size_ > 0) std::memcpy(grown, data_, size_);
    wipe(data_, capacity_);
    std::free(data_);
    data_ = grown;
    capacity_ = capacity;
    return true;
}

void RecordBytes::u8(uint8_t value) {
    if (reserve(1)) data_[size_++] = value;
}

void RecordBytes::u16(uint16_t value) {
    if (!reserve(2)) return;
    data_[size_++] = static_cast<uint8_t>(value);
    data_[size_++] = static_cast<uint8_t>(value >> 8);
}

void RecordBytes::i32(int32_t value) {
    if (!reserve(4)) return;
    const auto v = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) data_[size_++] = static_cast<uint8_t>(v >> shift);
}

bool RecordBytes::counted(int32_t length, const void *bytes) {
    if (length < 0 || (length > 0 && bytes == nullptr)) {
        failed_ = true;
        return false;
    }
    i32(length);
    if (length > 0 && reserve(static_cast<size_t>(length))) {
        std::memcpy(data_ + size_, bytes, static_cast<size_t>(length));
        size_ += static_cast<size_t>(length);
    }
    return !failed_;
}

bool RecordBytes::principal(const Principal *p) {
    if (p == nullptr || p->count < 0 || (p->count > 0 && p->components == nullptr)) {
        failed_ = true;
        return false;
    }
    i32(p->name_type);
    i32(p->count);
    counted(p->realm_length, p->realm);
    for (int32_t i = 0; i < p->count; ++i) counted(p->components[i].length, p->components[i].data);
    return !failed_;
}

bool RecordBytes::creds(const Creds *c) {
    if (c == nullptr) {
        failed_ = true;
        return false;
    }
    principal(c->client);
    principal(c->server);
    u16(static_cast<uint16_t>(c->keyblock.keytype));
    if (c->keyblock.length > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) failed_ = true;
    counted(static_cast<int32_t>(c->keyblock.length), c->keyblock.contents);
    i32(c->times.authtime);
    i32(c->times.starttime);
    i32(c->times.endtime);
    i32(c->times.renew_till);
    u8(c->is_skey != 0 ? 1 : 0);
    i32(c->ticket_flags);
    const size_t addresses = listLength(c->addresses);
    i32(static_cast<int32_t>(addresses));
    for (size_t i = 0; i < addresses; ++i) {
        u16(static_cast<uint16_t>(c->addresses[i]->addrtype));
        counted(c->addresses[i]->length, c->addresses[i]->contents);
    }
    const size_t entries = listLength(c->authorization_data);
    i32(static_cast<int32_t>(entries));
    for (size_t i = 0; i < entries; ++i) {
        u16(static_cast<uint16_t>(c->authorization_data[i]->ad_type));
        counted(c->authorization_data[i]->length, c->authorization_data[i]->contents);
    }
    counted(c->ticket.length, c->ticket.data);
    counted(c->second_ticket.length, c->second_ticket.data);
    return !failed_;
}

// ---- Decoding --------------------------------------------------------------

ContentReader::ContentReader(CCache *cache) : cache_(cache) {
    const int32_t here = cache->ops.seek(cache, 0, K5CC_SEEK_CUR);
    const int32_t end = cache->ops.seek(cache, 0, K5CC_SEEK_END);
    if (here < 0 || end < 0 || cache->ops.seek(cache, here, K5CC_SEEK_SET) != here) {
        status_ = kCacheReadError;
        return;
    }
    position_ = bufferStart_ = static_cast<uint32_t>(here);
    end_ = static_cast<uint32_t>(end) < position_ ? position_ : static_cast<uint32_t>(end);
}

ContentReader::ContentReader(std::span<const uint8_t> bytes, uint32_t position)
    : cache_(nullptr), ownsBuffer_(false) {
    // Never written through: a reader of memory has nothing to read more.
    buffer_ = const_cast<uint8_t *>(bytes.data());
    position_ = bufferStart_ = position;
    bufferSize_ = bufferCapacity_ = static_cast<uint32_t>(bytes.size());
    end_ = position + bufferSize_;
}

ContentReader::~ContentReader() {
    if (!ownsBuffer_) return;
    wipe(buffer_, bufferCapacity_);
    std::free(buffer_);
}

// Makes count bytes at the decode position available in the buffer. The
// storage position always sits at the end of the buffered bytes.
int32_t ContentReader::need(uint32_t count) {
    if (status_ != 0) return status_;
    if (count > end_ - position_) return kCacheReadError;
    const uint32_t offset = position_ - bufferStart_;
    const uint32_t available = bufferSize_ - offset;
    if (available >= count) return 0;
    if (cache_ == nullptr) return kCacheReadError;
    // Drop what has been decoded, then read at least the rest of count.
    if (offset > 0) {
        std::memmove(buffer_, buffer_ + offset, available);
        wipe(buffer_ + available, bufferSize_ - available);
        bufferStart_ = position_;
        bufferSize_ = available;
    }
    const uint32_t bufferedEnd = bufferStart_ + bufferSize_;
    uint32_t want = count - available;
    if (want < kChunk) want = std::min(kChunk, end_ - bufferedEnd);
    if (bufferSize_ + want > bufferCapacity_) {
        uint32_t capacity = bufferCapacity_ == 0 ? kChunk : bufferCapacity_;
        while (capacity < bufferSize_ + want) capacity *= 2;
        auto *grown = static_cast<uint8_t *>(std::malloc(capacity));
        if (grown == nullptr) return kNoMemory;
        if (bufferSize_ > 0) std::memcpy(grown, buffer_, bufferSize_);
        wipe(buffer_, bufferCapacity_);
        std::free(buffer_);
        buffer_ = grown;
        bufferCapacity_ = capacity;
    }
    const int32_t rc = cache_->ops.read(cache_, want, buffer_ + bufferSize_);
    if (rc != 0) {
        status_ = rc;
        return rc;
    }
    bufferSize_ += want;
    return 0;
}

int32_t ContentReader::take(void *out, uint32_t count) {
    if (const int32_t rc = need(count); rc != 0) return rc;
    if (count > 0) std::memcpy(out, buffer_ + (position_ - bufferStart_), count);
    position_ += count;
    return 0;
}

int32_t ContentReader::u8(uint8_t &out) { return take(&out, 1); }

int32_t ContentReader::u16(uint16_t &out) {
    uint8_t b[2];
    if (const int32_t rc = take(b, 2); rc != 0) return rc;
    out = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return 0;
}

int32_t ContentReader::i32(int32_t &out) {
    uint8_t b[4];
    if (const int32_t rc = take(b, 4); rc != 0) return rc;
    out = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                               (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
    return 0;
}

int32_t ContentReader::length(int32_t &out) {
    if (const int32_t rc = i32(out); rc != 0) return rc;
    if (out < 0 || static_cast<uint32_t>(out) > end_ - position_) return kCacheReadError;
    return 0;
}

int32_t ContentReader::count(int32_t &out, uint32_t minimumEach) {
    if (const int32_t rc = i32(out); rc != 0) return rc;
    if (out < 0 || static_cast<uint32_t>(out) > (end_ - position_) / minimumEach) return kCacheReadError;
    return 0;
}

int32_t ContentReader::bytes(uint32_t length, uint8_t **out) {
    *out = nullptr;
    if (length > end_ - position_) return kCacheReadError;
    auto *p = static_cast<uint8_t *>(kvMalloc(length));
    if (p == nullptr) return kNoMemory;
    if (const int32_t rc = take(p, length); rc != 0) {
        kvFree(p);
        return rc;
    }
    *out = p;
    return 0;
}

int32_t ContentReader::readPrincipal(Principal **out) {
    *out = nullptr;
    Principal *p = allocZeroed<Principal>();
    if (p == nullptr) return kNoMemory;
    int32_t rc = i32(p->name_type);
    int32_t components = 0;
    if (rc == 0) rc = count(components, 4);
    if (rc == 0 && components > 0) {
        p->components = allocZeroed<Buffer>(static_cast<size_t>(components));
        if (p->components == nullptr) rc = kNoMemory;
    }
    if (rc == 0) p->count = components;
    if (rc == 0) rc = length(p->realm_length);
    if (rc == 0) rc = bytes(static_cast<uint32_t>(p->realm_length), &p->realm);
    for (int32_t i = 0; rc == 0 && i < components; ++i) {
        rc = length(p->components[i].length);
        if (rc == 0) rc = bytes(static_cast<uint32_t>(p->components[i].length), &p->components[i].data);
    }
    if (rc != 0) {
        k5FreePrincipal(p);
        return rc;
    }
    *out = p;
    return 0;
}

// Address lists and authorization data share one layout: a count, then per
// entry a 16-bit type (read back zero-extended), a length and the bytes.
namespace {
int32_t &typeOf(Address &entry) { return entry.addrtype; }
int32_t &typeOf(AuthDataEntry &entry) { return entry.ad_type; }
void freeList(Address **list) { k5FreeAddresses(list); }
void freeList(AuthDataEntry **list) { k5FreeAuthData(list); }
} // namespace

template <class Entry> int32_t ContentReader::readList(Entry ***out, bool nullWhenEmpty) {
    *out = nullptr;
    int32_t n = 0;
    if (const int32_t rc = count(n, 6); rc != 0) return rc;
    if (n == 0 && nullWhenEmpty) return 0;
    Entry **list = allocZeroed<Entry *>(static_cast<size_t>(n) + 1);
    if (list == nullptr) return kNoMemory;
    int32_t rc = 0;
    for (int32_t i = 0; rc == 0 && i < n; ++i) {
        Entry *entry = allocZeroed<Entry>();
        if (entry == nullptr) {
            rc = kNoMemory;
            break;
        }
        list[i] = entry;
        uint16_t type = 0;
        rc = u16(type);
        typeOf(*entry) = type;
        if (rc == 0) rc = length(entry->length);
        if (rc == 0) rc = bytes(static_cast<uint32_t>(entry->length), &entry->contents);
    }
    if (rc != 0) {
        freeList(list);
        return rc;
    }
    *out = list;
    return 0;
}

int32_t ContentReader::readCreds(Creds *out) {
    std::memset(out, 0, sizeof(*out));
    int32_t rc = readPrincipal(&out->client);
    if (rc == 0) rc = readPrincipal(&out->server);
    uint16_t keytype = 0;
    if (rc == 0) rc = u16(keytype);
    out->keyblock.keytype = keytype;
    int32_t keyLength = 0;
    if (rc == 0) rc = length(keyLength);
    if (rc == 0 && keyLength != 0) {
        out->keyblock.length = static_cast<uint32_t>(keyLength);
        rc = bytes(out->keyblock.length, &out->keyblock.contents);
        if (rc != 0) out->keyblock.length = 0;
    }
    if (rc == 0) rc = i32(out->times.authtime);
    if (rc == 0) rc = i32(out->times.starttime);
    if (rc == 0) rc = i32(out->times.endtime);
    if (rc == 0) rc = i32(out->times.renew_till);
    uint8_t isSkey = 0;
    if (rc == 0) rc = u8(isSkey);
    out->is_skey = isSkey;
    if (rc == 0) rc = i32(out->ticket_flags);
    if (rc == 0) rc = readList(&out->addresses, false);
    if (rc == 0) rc = readList(&out->authorization_data, true);
    if (rc == 0) rc = length(out->ticket.length);
    if (rc == 0) rc = bytes(static_cast<uint32_t>(out->ticket.length), &out->ticket.data);
    if (rc == 0) rc = length(out->second_ticket.length);
    if (rc == 0) rc = bytes(static_cast<uint32_t>(out->second_ticket.length), &out->second_ticket.data);
    if (rc != 0) k5FreeCredContents(out);
    return rc;
}

// ---- Walking whole records -----------------------------------------------

namespace {

// A bounds-checked pass over content in memory that accepts exactly the
// records the decoders accept, without building them.
class RecordWalk {
public:
    explicit RecordWalk(std::span<const uint8_t> content) : content_(content) {}
    size_t position() const { return position_; }

    bool principal() {
        int32_t components = 0;
        if (!skip(4) || !i32(components) || components < 0 || !counted()) return false;
        // Every component takes at least its length word, so an absurd
        // count ends at the end of the content.
        for (int32_t i = 0; i < components; ++i)
            if (!counted()) return false;
        return true;
    }

    bool creds() {
        // Client, server, key type, key, the four times, the ticket-key
        // flag and the ticket flags, addresses, authorization data, ticket
        // and second ticket.
        return principal() && principal() && skip(2) && counted() && skip(16 + 1 + 4) && list() && list() &&
               counted() && counted();
    }

private:
    bool skip(size_t count) {
        if (count > content_.size() - position_) return false;
        position_ += count;
        return true;
    }
    bool i32(int32_t &out) {
        if (content_.size() - position_ < 4) return false;
        const uint8_t *b = content_.data() + position_;
        out = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                   (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
        position_ += 4;
        return true;
    }
    bool counted() {
        int32_t length = 0;
        return i32(length) && length >= 0 && skip(static_cast<size_t>(length));
    }
    bool list() {
        int32_t entries = 0;
        if (!i32(entries) || entries < 0) return false;
        for (int32_t i = 0; i < entries; ++i)
            if (!skip(2) || !counted()) return false;
        return true;
    }

    std::span<const uint8_t> content_;
    size_t position_ = 0;
};

// Heap bytes that are wiped before they are released.
struct WipedBytes {
    explicit WipedBytes(size_t bytes) : data(static_cast<uint8_t *>(std::malloc(bytes == 0 ? 1 : bytes))), size(bytes) {}
    ~WipedBytes() {
        wipe(data, size);
        std::free(data);
    }
    WipedBytes(const WipedBytes &) = delete;
    WipedBytes &operator=(const WipedBytes &) = delete;
    uint8_t *data;
    size_t size;
};

} // namespace

std::optional<size_t> wholeRecordsEnd(std::span<const uint8_t> content) {
    RecordWalk walk(content);
    if (!walk.principal()) return std::nullopt;
    size_t whole = walk.position();
    while (whole < content.size() && walk.creds()) whole = walk.position();
    return whole;
}

size_t wholeCredsEnd(std::span<const uint8_t> records) {
    RecordWalk walk(records);
    size_t whole = 0;
    while (whole < records.size() && walk.creds()) whole = walk.position();
    return whole;
}

void dropListed(HandleMemory &memory) {
    if (memory.listed != nullptr) {
        wipe(memory.listed, memory.listedSize);
        std::free(memory.listed);
    }
    memory.listed = nullptr;
    memory.listedStart = memory.listedSize = 0;
}

// ---- The shared operations -----------------------------------------------

namespace {

// Closes the storage of an operation on every path.
class StorageSession {
public:
    StorageSession(CCache *cache, int32_t mode) : cache_(cache), status_(cache->ops.open(cache, mode)) {}
    ~StorageSession() {
        if (status_ == 0) cache_->ops.close_storage(cache_);
    }
    StorageSession(const StorageSession &) = delete;
    StorageSession &operator=(const StorageSession &) = delete;
    int32_t status() const { return status_; }

private:
    CCache *cache_;
    int32_t status_;
};

// Notes that the content ends with a whole record at end; before holds the
// bytes just before it (at least the last record's).
void noteEnd(HandleMemory &memory, uint32_t end, std::span<const uint8_t> before) {
    const size_t n = std::min(before.size(), sizeof memory.tail);
    std::memcpy(memory.tail, before.data() + before.size() - n, n);
    memory.tailLength = static_cast<uint8_t>(n);
    memory.end = end;
    memory.endKnown = 1;
}

void forgetEnd(HandleMemory &memory) {
    wipe(memory.tail, sizeof memory.tail);
    memory.endKnown = 0;
}

// Whether the open content still ends with a whole record where this
// handle last saw one end: it reaches that far and holds the same bytes
// just before it. Leaves the position anywhere.
bool endStillHolds(CCache *cache, const HandleMemory &memory, int32_t contentEnd) {
    if (memory.endKnown == 0 || contentEnd < 0 || static_cast<uint32_t>(contentEnd) < memory.end ||
        memory.end < 2u + memory.tailLength)
        return false;
    uint8_t now[sizeof memory.tail];
    const auto from = static_cast<int32_t>(memory.end - memory.tailLength);
    return cache->ops.seek(cache, from, K5CC_SEEK_SET) == from &&
           cache->ops.read(cache, memory.tailLength, now) == 0 && std::memcmp(now, memory.tail, memory.tailLength) == 0;
}

} // namespace

int32_t opInitialize(CCache *cache, Principal *principal) {
    RecordBytes record;
    if (!record.principal(principal)) return kInvalidArgument;
    HandleMemory &memory = memoryOf(cache);
    forgetEnd(memory);
    StorageSession session(cache, K5CC_OPEN_CREATE);
    if (session.status() != 0) return session.status();
    const int32_t rc = cache->ops.write(cache, record.size(), record.bytes().data());
    if (rc == 0) noteEnd(memory, 2 + record.size(), record.bytes());
    return rc;
}

int32_t opClose(CCache **cache) {
    CCache *c = *cache;
    HandleMemory &memory = memoryOf(c);
    dropListed(memory);
    forgetEnd(memory);
    c->magic = 0;
    kvFree(c->name);
    c->name = nullptr;
    kvFree(c);
    *cache = nullptr;
    return 0;
}

int32_t opStore(CCache *cache, Creds *creds) {
    RecordBytes record;
    if (creds == nullptr || !record.creds(creds)) return kInvalidArgument;
    HandleMemory &memory = memoryOf(cache);
    StorageSession session(cache, K5CC_OPEN_READWRITE);
    if (session.status() != 0) return session.status();
    if (const int32_t rc = cache->ops.check_version(cache); rc != 0) return rc;
    const int32_t start = 2; // just past the version word
    const int32_t end = cache->ops.seek(cache, 0, K5CC_SEEK_END);
    if (end < start) return kCacheReadError;

    // The new record goes after the last whole one. Where this handle saw
    // the content end whole and it still does, only the records stored
    // since then need a look (and the position is then at the end);
    // otherwise the whole content is walked.
    bool whole = false;
    if (endStillHolds(cache, memory, end)) {
        const uint32_t added = static_cast<uint32_t>(end) - memory.end;
        if (added == 0) {
            whole = true;
        } else {
            WipedBytes since(added);
            const auto from = static_cast<int32_t>(memory.end);
            whole = since.data != nullptr && cache->ops.seek(cache, from, K5CC_SEEK_SET) == from &&
                    cache->ops.read(cache, added, since.data) == 0 && wholeCredsEnd({since.data, added}) == added;
        }
    }
    if (!whole) {
        // A record that a process left unfinished when it died makes every
        // later record unreachable; find the end of the last whole record
        // and append there instead. The content is read in one piece and
        // walked in memory.
        if (cache->ops.seek(cache, start, K5CC_SEEK_SET) != start) return kCacheReadError;
        WipedBytes content(static_cast<size_t>(end - start));
        if (content.data == nullptr) return kNoMemory;
        if (const int32_t rc = cache->ops.read(cache, static_cast<uint32_t>(content.size), content.data); rc != 0)
            return rc;
        const auto wholeEnd = wholeRecordsEnd({content.data, content.size});
        if (wholeEnd && *wholeEnd < content.size) {
            if (const int32_t rc = cutStorage(cache, static_cast<uint32_t>(start + *wholeEnd)); rc != 0) return rc;
        }
    }
    const int32_t at = whole ? end : cache->ops.seek(cache, 0, K5CC_SEEK_END);
    if (at < 0) return kCacheWriteError;
    const int32_t rc = cache->ops.write(cache, record.size(), record.bytes().data());
    if (rc == 0)
        noteEnd(memory, static_cast<uint32_t>(at) + record.size(), record.bytes());
    else
        forgetEnd(memory);
    return rc;
}

int32_t opGetPrincipal(CCache *cache, Principal **out) {
    if (out == nullptr) return kInvalidArgument;
    *out = nullptr;
    StorageSession session(cache, K5CC_OPEN_READ);
    if (session.status() != 0) return session.status();
    if (const int32_t rc = cache->ops.check_version(cache); rc != 0) return rc;
    ContentReader reader(cache);
    return reader.readPrincipal(out);
}

// A sequence reads the content once, at its start; its credentials are then
// decoded from memory, and only past what was read is the storage opened
// again (for what others stored meanwhile).
int32_t opStartSeq(CCache *cache, K5CCCursor *cursor) { return startSeqWithPrincipal(cache, cursor, nullptr); }

int32_t startSeqWithPrincipal(CCache *cache, K5CCCursor *cursor, Principal **owner) {
    if (owner != nullptr) *owner = nullptr;
    if (cursor == nullptr) return kInvalidArgument;
    *cursor = 0;
    HandleMemory &memory = memoryOf(cache);
    dropListed(memory);
    StorageSession session(cache, K5CC_OPEN_READ);
    if (session.status() != 0) return session.status();
    if (const int32_t rc = cache->ops.check_version(cache); rc != 0) return rc;
    const int32_t start = cache->ops.seek(cache, 0, K5CC_SEEK_CUR);
    const int32_t end = cache->ops.seek(cache, 0, K5CC_SEEK_END);
    if (start < 0 || end < start || cache->ops.seek(cache, start, K5CC_SEEK_SET) != start) return kCacheReadError;
    const auto size = static_cast<uint32_t>(end - start);
    auto *bytes = static_cast<uint8_t *>(std::malloc(size == 0 ? 1 : size));
    if (bytes == nullptr) return kNoMemory;
    memory.listed = bytes;
    memory.listedStart = static_cast<uint32_t>(start);
    memory.listedSize = size;
    if (const int32_t rc = cache->ops.read(cache, size, bytes); rc != 0) {
        dropListed(memory);
        return rc;
    }
    ContentReader reader({bytes, size}, memory.listedStart);
    Principal *principal = nullptr;
    if (const int32_t rc = reader.readPrincipal(&principal); rc != 0) {
        dropListed(memory);
        return rc;
    }
    if (owner != nullptr) *owner = principal;
    else k5FreePrincipal(principal);
    *cursor = reader.position();
    if (const auto whole = wholeRecordsEnd({bytes, size}); whole && *whole == size)
        noteEnd(memory, static_cast<uint32_t>(end), {bytes, size});
    return 0;
}

int32_t opNextCred(CCache *cache, K5CCCursor *cursor, Creds *out) {
    if (out == nullptr || cursor == nullptr) return kInvalidArgument;
    std::memset(out, 0, sizeof(*out));
    // No sequence is running: the header is not a credential.
    if (*cursor < 2) return kCacheReadError;
    const HandleMemory &memory = memoryOf(cache);
    if (memory.listed != nullptr && *cursor >= memory.listedStart &&
        *cursor - memory.listedStart < memory.listedSize) {
        const uint32_t offset = *cursor - memory.listedStart;
        ContentReader reader({memory.listed + offset, memory.listedSize - offset}, *cursor);
        if (reader.readCreds(out) == 0) {
            *cursor = reader.position();
            return 0;
        }
        // A record that runs past what was read: read it from the storage.
    }
    StorageSession session(cache, K5CC_OPEN_READ);
    if (session.status() != 0) return session.status();
    if (cache->ops.seek(cache, static_cast<int32_t>(*cursor), K5CC_SEEK_SET) != static_cast<int32_t>(*cursor))
        return kCacheReadError;
    ContentReader reader(cache);
    if (const int32_t rc = reader.readCreds(out); rc != 0) return rc;
    *cursor = reader.position();
    return 0;
}

int32_t opEndSeq(CCache *cache, K5CCCursor *cursor) {
    if (cursor == nullptr) return kInvalidArgument;
    *cursor = 0;
    dropListed(memoryOf(cache));
    return 0;
}

int32_t opRemove(CCache *, int32_t, Creds *) { return 0; }

namespace {

bool authDataEqual(AuthDataEntry **a, AuthDataEntry **b) {
    const size_t n = listLength(a);
    if (n != listLength(b)) return false;
    for (size_t i = 0; i < n; ++i) {
        if (a[i]->ad_type != b[i]->ad_type || a[i]->length != b[i]->length) return false;
        if (a[i]->length > 0 && std::memcmp(a[i]->contents, b[i]->contents, static_cast<size_t>(a[i]->length)) != 0)
            return false;
    }
    return true;
}

} // namespace

bool credsMatch(int32_t flags, const Creds &m, const Creds &c) {
    if (!k5PrincipalCompare(c.client, m.client) || !k5PrincipalCompare(c.server, m.server)) return false;
    if ((flags & K5CC_MATCH_IS_SKEY) && c.is_skey != m.is_skey) return false;
    if ((flags & K5CC_MATCH_FLAGS_EXACT) && c.ticket_flags != m.ticket_flags) return false;
    if ((flags & K5CC_MATCH_FLAGS) && (c.ticket_flags & m.ticket_flags) != m.ticket_flags) return false;
    if ((flags & K5CC_MATCH_TIMES_EXACT) &&
        (c.times.authtime != m.times.authtime || c.times.starttime != m.times.starttime ||
         c.times.endtime != m.times.endtime || c.times.renew_till != m.times.renew_till))
        return false;
    if ((flags & K5CC_MATCH_TIMES) && (m.times.renew_till != 0 || m.times.endtime != 0)) {
        if (static_cast<uint32_t>(c.times.renew_till) < static_cast<uint32_t>(m.times.renew_till) ||
            static_cast<uint32_t>(c.times.endtime) < static_cast<uint32_t>(m.times.endtime))
            return false;
    }
    if ((flags & K5CC_MATCH_AUTHDATA) && !authDataEqual(c.authorization_data, m.authorization_data)) return false;
    if ((flags & K5CC_MATCH_2ND_TKT) && !k5CompareBuffer(&c.second_ticket, &m.second_ticket)) return false;
    return true;
}

int32_t opRetrieve(CCache *cache, int32_t flags, Creds *mcreds, Creds *out) {
    if (mcreds == nullptr || out == nullptr) return kInvalidArgument;
    std::memset(out, 0, sizeof(*out));
    K5CCCursor cursor = 0;
    if (const int32_t rc = cache->ops.start_seq(cache, &cursor); rc != 0) return rc;
    int32_t result = kNoMatchingCred;
    for (;;) {
        Creds candidate;
        if (cache->ops.next_cred(cache, &cursor, &candidate) != 0) break;
        if (credsMatch(flags, *mcreds, candidate)) {
            std::memcpy(out, &candidate, sizeof(candidate)); // the caller's record takes ownership
            result = 0;
            break;
        }
        k5FreeCredContents(&candidate);
    }
    cache->ops.end_seq(cache, &cursor);
    return result;
}

} // namespace kavtec::krb5::ccache

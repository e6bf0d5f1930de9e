// The content of a credentials cache, shared by both kinds: a version word,
// the default principal, then credential records up to the end, all
// little-endian without padding. Records are encoded in memory and handed
// to the kind's write operation in one piece; they are decoded through the
// kind's read operation with every length checked against what is left of
// the content before anything is allocated.
#pragma once

#include <kavtec/kvkrb5.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kavtec::krb5::ccache {

// One or more encoded records. The bytes hold session keys, so they are
// wiped when the object goes.
class RecordBytes {
public:
    RecordBytes() = default;
    ~RecordBytes();
    RecordBytes(const RecordBytes &) = delete;
    RecordBytes &operator=(const RecordBytes &) = delete;

    // Append a record; false when the record is inconsistent (a negative
    // length, a null pointer with a length, a missing principal) or the
    // content would not fit the 32-bit sizes of the format.
    bool principal(const Principal *principal);
    bool creds(const Creds *creds);
    void u16(uint16_t value);

    std::span<const uint8_t> bytes() const { return {data_, size_}; }
    uint32_t size() const { return static_cast<uint32_t>(size_); }

private:
    void u8(uint8_t value);
    void i32(int32_t value);
    bool counted(int32_t length, const void *bytes);
    bool reserve(size_t more);

    uint8_t *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool failed_ = false;
};

// Reads records from the storage position at construction up to the end of
// the content, through the handle's read and seek operations, in chunks.
// The storage must stay open while the reader is used. The second form
// reads content already in memory: bytes that start at position.
class ContentReader {
public:
    explicit ContentReader(CCache *cache);
    ContentReader(std::span<const uint8_t> bytes, uint32_t position);
    ~ContentReader();
    ContentReader(const ContentReader &) = delete;
    ContentReader &operator=(const ContentReader &) = delete;

    int32_t status() const { return status_; } // non-zero when the ends could not be found
    uint32_t position() const { return position_; }
    uint32_t end() const { return end_; }

    // Decoders: 185 when a record runs past the end of the content (also a
    // count that cannot fit in what is left), 101 when memory runs out, or
    // the read operation's code. A failed decoder leaves nothing allocated.
    int32_t readPrincipal(Principal **out);
    int32_t readCreds(Creds *out); // on failure *out is all zero

private:
    int32_t need(uint32_t count);
    int32_t take(void *out, uint32_t count);
    int32_t u8(uint8_t &out);
    int32_t u16(uint16_t &out);
    int32_t i32(int32_t &out);
    int32_t length(int32_t &out); // a non-negative length that fits what is left
    int32_t count(int32_t &out, uint32_t minimumEach);
    int32_t bytes(uint32_t length, uint8_t **out); // an allocation of exactly length
    template <class Entry> int32_t readList(Entry ***out, bool nullWhenEmpty);

    CCache *cache_;
    bool ownsBuffer_ = true;
    int32_t status_ = 0;
    uint32_t position_ = 0; // of the next byte to decode
    uint32_t end_ = 0;
    // Buffered bytes [bufferStart_, bufferStart_ + bufferSize_).
    uint8_t *buffer_ = nullptr;
    uint32_t bufferStart_ = 0;
    uint32_t bufferSize_ = 0;
    uint32_t bufferCapacity_ = 0;
};

// The end of the last whole credential record of content (what follows the
// version word), or none when the principal itself is not whole. Accepts
// exactly what the decoders accept.
std::optional<size_t> wholeRecordsEnd(std::span<const uint8_t> content);
// The same for bytes that hold credential records only.
size_t wholeCredsEnd(std::span<const uint8_t> records);

// What a handle keeps between operations; it follows the CCache in the
// handle's allocation (both packed, as the handle is).
#pragma pack(push, 1)
struct HandleMemory {
    // The content from listedStart on, as the last start of a sequence read
    // it: the credentials of that sequence come from here. Wiped when the
    // sequence ends, the next one starts, or the handle closes.
    uint8_t *listed;
    uint32_t listedStart;
    uint32_t listedSize;
    // Where the content last ended with a whole record, as this handle saw
    // it, and the bytes just before that end: a store finds the content
    // unchanged there by reading those bytes again instead of walking every
    // record to find the end.
    uint8_t endKnown;
    uint32_t end;
    uint8_t tailLength;
    uint8_t tail[64];
};
struct HandleBlock {
    CCache cache;
    HandleMemory memory;
};
#pragma pack(pop)

inline HandleMemory &memoryOf(CCache *cache) { return reinterpret_cast<HandleBlock *>(cache)->memory; }
// Wipes and releases the listed content.
void dropListed(HandleMemory &memory);

// The operations both kinds share (entries of the table in order).
int32_t opInitialize(CCache *cache, Principal *principal);
int32_t opClose(CCache **cache);
int32_t opStore(CCache *cache, Creds *creds);
int32_t opRetrieve(CCache *cache, int32_t flags, Creds *mcreds, Creds *out);
int32_t opGetPrincipal(CCache *cache, Principal **out);
int32_t opStartSeq(CCache *cache, K5CCCursor *cursor);
// Starts a sequence and hands out the cache's principal as well, from the
// one read of the content the sequence makes. *owner is null on failure.
int32_t startSeqWithPrincipal(CCache *cache, K5CCCursor *cursor, Principal **owner);
int32_t opNextCred(CCache *cache, K5CCCursor *cursor, Creds *out);
int32_t opEndSeq(CCache *cache, K5CCCursor *cursor);
int32_t opRemove(CCache *cache, int32_t flags, Creds *creds);

// Whether a credential passes the retrieval tests of flags against mcreds.
bool credsMatch(int32_t flags, const Creds &mcreds, const Creds &creds);

} // namespace kavtec::krb5::ccache

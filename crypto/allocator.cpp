// The guarded allocator. Each block handed out lives inside a C-runtime
// block of n + 8 bytes (at least 32, see the small blocks below):
//
//   offset 0      4 bytes  n, unsigned 32-bit little-endian
//   offset 4      1 byte   0x01
//   offset 5      1 byte   0x73 ('s')
//   offset 6      n bytes  caller's data (the returned pointer)
//   offset 6 + n  2 bytes  0x65 0x65 ("ee")
//
// Fresh data is filled with 'M', bytes added by growing with 'R', and data is
// overwritten with 'F' before release, so that use of uninitialised or freed
// memory shows. kvRealloc and kvFree check the markers and the trailer first;
// a damaged or foreign block is reported through the message hook and left
// alone.

#include <kavtec/kvcrypto.h>

#include <atomic>
#include <pthread.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kHeader = 6;
constexpr std::size_t kOverhead = 8;
constexpr uint8_t kMarkerFirst = 0x01;
constexpr uint8_t kMarkerS = 0x73;
constexpr uint8_t kTrailer = 0x65;
constexpr uint8_t kFillFresh = 0x4D;
constexpr uint8_t kFillGrown = 0x52;
constexpr uint8_t kFillFreed = 0x46;

void defaultMessage(const char *text, const char *caption) { std::fprintf(stderr, "%s: %s\n", caption, text); }

std::atomic<kvMessageHook> messageHook{defaultMessage};

void report(const char *text, const char *caption) { messageHook.load()(text, caption); }

uint8_t *blockOf(void *p) { return static_cast<uint8_t *>(p) - kHeader; }

uint32_t sizeOf(const uint8_t *block) {
    return uint32_t{block[0]} | uint32_t{block[1]} << 8 | uint32_t{block[2]} << 16 | uint32_t{block[3]} << 24;
}

// Writes header and trailer for n data bytes; returns the data pointer.
uint8_t *frame(uint8_t *block, uint32_t n) {
    block[0] = static_cast<uint8_t>(n);
    block[1] = static_cast<uint8_t>(n >> 8);
    block[2] = static_cast<uint8_t>(n >> 16);
    block[3] = static_cast<uint8_t>(n >> 24);
    block[4] = kMarkerFirst;
    block[5] = kMarkerS;
    uint8_t *data = block + kHeader;
    data[n] = kTrailer;
    data[std::size_t{n} + 1] = kTrailer;
    return data;
}

// The three checks, in order; reports the first failure under caption.
inline bool blockIsSound(void *p, const char *caption) {
    const uint8_t *data = static_cast<const uint8_t *>(p);
    if (data[-2] != kMarkerFirst) {
        report("Memory Compromized", caption);
        return false;
    }
    if (data[-1] != kMarkerS) {
        report("Memory Compromized (KV_S)", caption);
        return false;
    }
    const uint32_t n = sizeOf(data - kHeader);
    if (data[n] != kTrailer || data[std::size_t{n} + 1] != kTrailer) {
        report("Memory Compromized (KV_E)", caption);
        return false;
    }
    return true;
}

// Small blocks (checksums, keys, counters) come and go constantly, and the
// C runtime's allocation and release cost more than most of what they hold
// is used for. Each thread keeps a few released small blocks and hands them
// out again; every small block has room for kSmallData bytes, so any of
// them fits any small request. The blocks still get their fills and checks
// exactly as others do. The sanitizer build leaves every block to the C
// runtime, so that a use after release is still caught.
#if defined(KAVTEC_SANITIZE_ADDRESS)
constexpr bool kKeepSmallBlocks = false;
#else
constexpr bool kKeepSmallBlocks = true;
#endif
constexpr uint32_t kSmallData = 24;
constexpr int kKeptPerThread = 8;

struct KeptBlocks {
    uint8_t *block[kKeptPerThread];
    int count;
    bool registered;
};
__attribute__((tls_model("initial-exec"))) thread_local KeptBlocks kept;

pthread_key_t keptKey;
bool keptKeyMade = false;
pthread_once_t keptKeyOnce = PTHREAD_ONCE_INIT;

// Gives a finished thread's blocks back to the C runtime.
void releaseKept(void *) {
    for (int i = 0; i < kept.count; ++i) std::free(kept.block[i]);
    kept.count = 0;
}

void makeKeptKey() {
    keptKeyMade = pthread_key_create(&keptKey, releaseKept) == 0;
}

uint8_t *allocateBlock(uint32_t n) {
    if (kKeepSmallBlocks && n <= kSmallData) {
        if (kept.count > 0) return kept.block[--kept.count];
        return static_cast<uint8_t *>(std::malloc(kSmallData + kOverhead));
    }
    return static_cast<uint8_t *>(std::malloc(std::size_t{n} + kOverhead));
}

void releaseBlock(uint8_t *block, uint32_t n) {
    if (kKeepSmallBlocks && n <= kSmallData && kept.count < kKeptPerThread) {
        if (!kept.registered) {
            // The thread's first kept block: arrange for its release when
            // the thread ends.
            pthread_once(&keptKeyOnce, makeKeptKey);
            if (!keptKeyMade || pthread_setspecific(keptKey, &kept) != 0) {
                std::free(block);
                return;
            }
            kept.registered = true;
        }
        kept.block[kept.count++] = block;
        return;
    }
    std::free(block);
}

// Fills the data of a block. A small block is filled whole, in three
// stores, before its trailer is written (fresh) or after it no longer
// counts (released).
inline void fill(uint8_t *p, uint8_t value, uint32_t n) {
    if (kKeepSmallBlocks && n <= kSmallData) {
        const uint64_t word = 0x0101010101010101ull * value;
        std::memcpy(p, &word, 8);
        std::memcpy(p + 8, &word, 8);
        std::memcpy(p + 16, &word, 8);
    } else {
        std::memset(p, value, n);
    }
}

}  // namespace

extern "C" {

KVCRYPTO_API kvMessageHook kvSetMessageHook(kvMessageHook hook) noexcept {
    kvMessageHook previous = messageHook.exchange(hook != nullptr ? hook : defaultMessage);
    return previous;
}

KVCRYPTO_API void *kvMalloc(uint32_t n) noexcept {
    uint8_t *block = allocateBlock(n);
    if (block == nullptr) return nullptr;
    fill(block + kHeader, kFillFresh, n);
    return frame(block, n);
}

KVCRYPTO_API void *kvRealloc(void *p, uint32_t n) noexcept {
    if (p == nullptr) return kvMalloc(n);
    if (!blockIsSound(p, "kvRealloc")) return p;
    const uint32_t old = sizeOf(blockOf(p));
    // A small block already has room for any small size.
    if (kKeepSmallBlocks && old <= kSmallData && n <= kSmallData) {
        uint8_t *data = static_cast<uint8_t *>(p);
        for (uint32_t i = old; i < n; ++i) data[i] = kFillGrown;
        return frame(blockOf(p), n);
    }
    // A block that becomes small gets the room every small block has.
    const std::size_t room = kKeepSmallBlocks && n <= kSmallData ? kSmallData : n;
    auto *block = static_cast<uint8_t *>(std::realloc(blockOf(p), room + kOverhead));
    if (block == nullptr) return nullptr;
    uint8_t *data = frame(block, n);
    if (n > old) std::memset(data + old, kFillGrown, n - old);
    return data;
}

KVCRYPTO_API void kvFree(void *p) noexcept {
    if (p == nullptr) return;
    if (!blockIsSound(p, "kvFree")) return;
    const uint32_t n = sizeOf(blockOf(p));
    fill(static_cast<uint8_t *>(p), kFillFreed, n);
    releaseBlock(blockOf(p), n);
}

}

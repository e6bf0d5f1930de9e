// Random bytes and random DES keys.
//
// kvRandomBytes hands out kernel randomness with every byte set to odd
// parity, so that any 8 of them form a DES key. A random-key seed is 8 kernel
// random bytes, mixed with the caller's key and parity-fixed; each kvRandomKey
// encrypts the fresh (all 'M') contents of a new keyblock under the seed and
// then steps every seed byte, until the result is not a weak key.

#include "crypto/random.h"

#include "crypto/des.h"
#include "crypto/secure_zero.h"
#include "crypto/tables.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace kavtec::crypto {
namespace {

constexpr int32_t kDesKeyType = 1;

// Reads the whole request from /dev/urandom, for kernels without getrandom.
bool fromDevice(std::span<uint8_t> out) {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return done == out.size();
}

}  // namespace

bool systemRandom(std::span<uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOSYS) return fromDevice(out.subspan(done));
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

int32_t initDesRandomKey(EncryptBlock *, const Keyblock *key, RandomKeySeed *seed) {
    if (seed == nullptr || key == nullptr) return kInvalidArgument;
    *seed = nullptr;
    if (key->keytype != kDesKeyType) return kBadType;
    if (key->length < 8 || key->contents == nullptr) return kBadKeySize;
    auto *s = static_cast<uint8_t *>(kvMalloc(8));
    if (s == nullptr) return kOutOfMemory;
    if (!systemRandom(std::span<uint8_t>(s, 8))) {
        kvFree(s);
        return kSystemFailure;
    }
    kvDesKeySchedule schedule;
    desKeySchedule(ConstDesBlock(key->contents, 8), schedule);
    desEncryptBlock(schedule, s, s);
    secureZero(&schedule, sizeof schedule);
    desFixParity(DesBlock(s, 8));
    *seed = s;
    return kOk;
}

// Moves the seed on by one DES key: its 56 key bits (bits 7..1 of each
// byte, the last byte lowest) count up by one and the parity bits stay.
// Adding one to every byte instead changes only parity bits whenever all
// eight bytes are even, so that every second key repeated the one before.
void advanceSeed(uint8_t *seed) {
    for (int i = 7; i >= 0; --i) {
        const uint8_t keyBits = static_cast<uint8_t>(((seed[i] >> 1) + 1) & 0x7F);
        seed[i] = static_cast<uint8_t>((keyBits << 1) | (seed[i] & 1));
        if (keyBits != 0) break;  // no carry into the byte before
    }
}

int32_t desRandomKey(EncryptBlock *, RandomKeySeed seed, Keyblock **out) {
    if (out == nullptr) return kInvalidArgument;
    *out = nullptr;
    if (seed == nullptr) return kInvalidArgument;
    Keyblock *key;
    if (const int32_t status = kvKeyblockAlloc(&key, 8); status != kOk) return status;
    key->keytype = kDesKeyType;
    kvDesKeySchedule schedule;
    do {
        desKeySchedule(ConstDesBlock(seed, 8), schedule);
        desEncryptBlock(schedule, key->contents, key->contents);
        desFixParity(DesBlock(key->contents, 8));
        advanceSeed(seed);
    } while (desIsWeakKey(ConstDesBlock(key->contents, 8)));
    secureZero(&schedule, sizeof schedule);
    *out = key;
    return kOk;
}

int32_t finishDesRandomKey(EncryptBlock *, RandomKeySeed *seed) {
    if (seed == nullptr) return kInvalidArgument;
    if (*seed != nullptr) {
        secureZero(*seed, 8);
        kvFree(*seed);
        *seed = nullptr;
    }
    return kOk;
}

}  // namespace kavtec::crypto

using namespace kavtec::crypto;

extern "C" KVCRYPTO_API int32_t kvRandomBytes(uint32_t length, uint8_t *buffer) noexcept {
    if (length == 0) return kOk;
    if (buffer == nullptr) return kInvalidArgument;
    if (!systemRandom(std::span<uint8_t>(buffer, length))) {
        secureZero(buffer, length);
        return kSystemFailure;
    }
    for (uint32_t i = 0; i < length; ++i) buffer[i] = oddParity(buffer[i]);
    return kOk;
}

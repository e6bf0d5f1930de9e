// MD4 after RFC 1320.

#include "crypto/digest.h"
#include "crypto/digest_common.h"

#include <bit>

namespace kavtec::crypto {
namespace {

using detail::load32le;

// Round 2's majority function is written as (c & d) + (b & (c ^ d)): the two
// terms never share a set bit, and only one operation waits for the newest
// word b.
#define KV_MD4_F(a, b, c, d, x, s)   \
    a += (x);                        \
    a += ((c ^ d) & b) ^ d;          \
    a = std::rotl(a, s);
#define KV_MD4_G(a, b, c, d, x, s)   \
    a += (x) + 0x5a827999u + (c & d); \
    a += b & (c ^ d);                 \
    a = std::rotl(a, s);
#define KV_MD4_H(a, b, c, d, x, s)   \
    a += (x) + 0x6ed9eba1u;          \
    a += (c ^ d) ^ b;                \
    a = std::rotl(a, s);

void md4Compress(uint32_t state[4], const uint8_t *p, std::size_t blocks) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t x[16];
    for (; blocks != 0; --blocks, p += 64) {
        for (int i = 0; i < 16; ++i) x[i] = load32le(p + 4 * i);
        const uint32_t aa = a, bb = b, cc = c, dd = d;

        KV_MD4_F(a, b, c, d, x[0], 3)
        KV_MD4_F(d, a, b, c, x[1], 7)
        KV_MD4_F(c, d, a, b, x[2], 11)
        KV_MD4_F(b, c, d, a, x[3], 19)
        KV_MD4_F(a, b, c, d, x[4], 3)
        KV_MD4_F(d, a, b, c, x[5], 7)
        KV_MD4_F(c, d, a, b, x[6], 11)
        KV_MD4_F(b, c, d, a, x[7], 19)
        KV_MD4_F(a, b, c, d, x[8], 3)
        KV_MD4_F(d, a, b, c, x[9], 7)
        KV_MD4_F(c, d, a, b, x[10], 11)
        KV_MD4_F(b, c, d, a, x[11], 19)
        KV_MD4_F(a, b, c, d, x[12], 3)
        KV_MD4_F(d, a, b, c, x[13], 7)
        KV_MD4_F(c, d, a, b, x[14], 11)
        KV_MD4_F(b, c, d, a, x[15], 19)

        KV_MD4_G(a, b, c, d, x[0], 3)
        KV_MD4_G(d, a, b, c, x[4], 5)
        KV_MD4_G(c, d, a, b, x[8], 9)
        KV_MD4_G(b, c, d, a, x[12], 13)
        KV_MD4_G(a, b, c, d, x[1], 3)
        KV_MD4_G(d, a, b, c, x[5], 5)
        KV_MD4_G(c, d, a, b, x[9], 9)
        KV_MD4_G(b, c, d, a, x[13], 13)
        KV_MD4_G(a, b, c, d, x[2], 3)
        KV_MD4_G(d, a, b, c, x[6], 5)
        KV_MD4_G(c, d, a, b, x[10], 9)
        KV_MD4_G(b, c, d, a, x[14], 13)
        KV_MD4_G(a, b, c, d, x[3], 3)
        KV_MD4_G(d, a, b, c, x[7], 5)
        KV_MD4_G(c, d, a, b, x[11], 9)
        KV_MD4_G(b, c, d, a, x[15], 13)

        KV_MD4_H(a, b, c, d, x[0], 3)
        KV_MD4_H(d, a, b, c, x[8], 9)
        KV_MD4_H(c, d, a, b, x[4], 11)
        KV_MD4_H(b, c, d, a, x[12], 15)
        KV_MD4_H(a, b, c, d, x[2], 3)
        KV_MD4_H(d, a, b, c, x[10], 9)
        KV_MD4_H(c, d, a, b, x[6], 11)
        KV_MD4_H(b, c, d, a, x[14], 15)
        KV_MD4_H(a, b, c, d, x[1], 3)
        KV_MD4_H(d, a, b, c, x[9], 9)
        KV_MD4_H(c, d, a, b, x[5], 11)
        KV_MD4_H(b, c, d, a, x[13], 15)
        KV_MD4_H(a, b, c, d, x[3], 3)
        KV_MD4_H(d, a, b, c, x[11], 9)
        KV_MD4_H(c, d, a, b, x[7], 11)
        KV_MD4_H(b, c, d, a, x[15], 15)

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
    // The message words may hold key bytes (the keyed checksums digest the
    // key) or plaintext; leave none of them on the stack.
    secureZero(x, sizeof x);
}

#undef KV_MD4_F
#undef KV_MD4_G
#undef KV_MD4_H

}  // namespace

void md4Init(kvDigestContext &ctx) { detail::digestInit(ctx); }
void md4Update(kvDigestContext &ctx, std::span<const uint8_t> data) { detail::digestUpdate(ctx, data, md4Compress); }
void md4Final(kvDigestContext &ctx, Digest out) { detail::digestFinal(ctx, out, md4Compress); }
void md4(std::span<const uint8_t> data, Digest out) { detail::digestOneShot(data, out, md4Compress); }

}  // namespace kavtec::crypto

using namespace kavtec::crypto;

extern "C" {

KVCRYPTO_API void kvMD4(uint32_t length, const void *data, uint8_t out[16]) noexcept {
    detail::exportedOneShot(length, data, out, md4Compress);
}

KVCRYPTO_API void kvMD4Init(kvMD4Context *ctx) noexcept {
    if (ctx != nullptr) md4Init(*ctx);
}

KVCRYPTO_API void kvMD4Update(kvMD4Context *ctx, uint32_t length, const void *data) noexcept {
    detail::exportedUpdate(ctx, length, data, md4Compress);
}

KVCRYPTO_API void kvMD4Final(kvMD4Context *ctx, uint8_t out[16]) noexcept { detail::exportedFinal(ctx, out, md4Compress); }

}

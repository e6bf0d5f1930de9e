// MD5 after RFC 1321.
//
// The step functions are written so that the work that does not depend on
// the newest chaining word (message word plus constant, and the parts of F, G
// and I made of the two older words) can run ahead of it: MD5 is bound by the
// chain of dependent additions, not by the number of operations.

#include "crypto/digest.h"
#include "crypto/digest_common.h"

#include <bit>

namespace kavtec::crypto {
namespace {

using detail::load32le;

#define KV_MD5_F(a, b, c, d, x, t, s)               \
    a += (x) + (t);                                 \
    a += ((c ^ d) & b) ^ d;                         \
    a = std::rotl(a, s) + b;
#define KV_MD5_G(a, b, c, d, x, t, s)               \
    a += (x) + (t);                                 \
    a += (~d & c);                                  \
    a += (d & b);                                   \
    a = std::rotl(a, s) + b;
#define KV_MD5_H(a, b, c, d, x, t, s)               \
    a += (x) + (t);                                 \
    a += (c ^ d) ^ b;                               \
    a = std::rotl(a, s) + b;
#define KV_MD5_I(a, b, c, d, x, t, s)               \
    a += (x) + (t);                                 \
    a += (~d | b) ^ c;                              \
    a = std::rotl(a, s) + b;

void md5Compress(uint32_t state[4], const uint8_t *p, std::size_t blocks) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t x[16];
    for (; blocks != 0; --blocks, p += 64) {
        for (int i = 0; i < 16; ++i) x[i] = load32le(p + 4 * i);
        const uint32_t aa = a, bb = b, cc = c, dd = d;

        KV_MD5_F(a, b, c, d, x[0], 0xd76aa478, 7)
        KV_MD5_F(d, a, b, c, x[1], 0xe8c7b756, 12)
        KV_MD5_F(c, d, a, b, x[2], 0x242070db, 17)
        KV_MD5_F(b, c, d, a, x[3], 0xc1bdceee, 22)
        KV_MD5_F(a, b, c, d, x[4], 0xf57c0faf, 7)
        KV_MD5_F(d, a, b, c, x[5], 0x4787c62a, 12)
        KV_MD5_F(c, d, a, b, x[6], 0xa8304613, 17)
        KV_MD5_F(b, c, d, a, x[7], 0xfd469501, 22)
        KV_MD5_F(a, b, c, d, x[8], 0x698098d8, 7)
        KV_MD5_F(d, a, b, c, x[9], 0x8b44f7af, 12)
        KV_MD5_F(c, d, a, b, x[10], 0xffff5bb1, 17)
        KV_MD5_F(b, c, d, a, x[11], 0x895cd7be, 22)
        KV_MD5_F(a, b, c, d, x[12], 0x6b901122, 7)
        KV_MD5_F(d, a, b, c, x[13], 0xfd987193, 12)
        KV_MD5_F(c, d, a, b, x[14], 0xa679438e, 17)
        KV_MD5_F(b, c, d, a, x[15], 0x49b40821, 22)

        KV_MD5_G(a, b, c, d, x[1], 0xf61e2562, 5)
        KV_MD5_G(d, a, b, c, x[6], 0xc040b340, 9)
        KV_MD5_G(c, d, a, b, x[11], 0x265e5a51, 14)
        KV_MD5_G(b, c, d, a, x[0], 0xe9b6c7aa, 20)
        KV_MD5_G(a, b, c, d, x[5], 0xd62f105d, 5)
        KV_MD5_G(d, a, b, c, x[10], 0x02441453, 9)
        KV_MD5_G(c, d, a, b, x[15], 0xd8a1e681, 14)
        KV_MD5_G(b, c, d, a, x[4], 0xe7d3fbc8, 20)
        KV_MD5_G(a, b, c, d, x[9], 0x21e1cde6, 5)
        KV_MD5_G(d, a, b, c, x[14], 0xc33707d6, 9)
        KV_MD5_G(c, d, a, b, x[3], 0xf4d50d87, 14)
        KV_MD5_G(b, c, d, a, x[8], 0x455a14ed, 20)
        KV_MD5_G(a, b, c, d, x[13], 0xa9e3e905, 5)
        KV_MD5_G(d, a, b, c, x[2], 0xfcefa3f8, 9)
        KV_MD5_G(c, d, a, b, x[7], 0x676f02d9, 14)
        KV_MD5_G(b, c, d, a, x[12], 0x8d2a4c8a, 20)

        KV_MD5_H(a, b, c, d, x[5], 0xfffa3942, 4)
        KV_MD5_H(d, a, b, c, x[8], 0x8771f681, 11)
        KV_MD5_H(c, d, a, b, x[11], 0x6d9d6122, 16)
        KV_MD5_H(b, c, d, a, x[14], 0xfde5380c, 23)
        KV_MD5_H(a, b, c, d, x[1], 0xa4beea44, 4)
        KV_MD5_H(d, a, b, c, x[4], 0x4bdecfa9, 11)
        KV_MD5_H(c, d, a, b, x[7], 0xf6bb4b60, 16)
        KV_MD5_H(b, c, d, a, x[10], 0xbebfbc70, 23)
        KV_MD5_H(a, b, c, d, x[13], 0x289b7ec6, 4)
        KV_MD5_H(d, a, b, c, x[0], 0xeaa127fa, 11)
        KV_MD5_H(c, d, a, b, x[3], 0xd4ef3085, 16)
        KV_MD5_H(b, c, d, a, x[6], 0x04881d05, 23)
        KV_MD5_H(a, b, c, d, x[9], 0xd9d4d039, 4)
        KV_MD5_H(d, a, b, c, x[12], 0xe6db99e5, 11)
        KV_MD5_H(c, d, a, b, x[15], 0x1fa27cf8, 16)
        KV_MD5_H(b, c, d, a, x[2], 0xc4ac5665, 23)

        KV_MD5_I(a, b, c, d, x[0], 0xf4292244, 6)
        KV_MD5_I(d, a, b, c, x[7], 0x432aff97, 10)
        KV_MD5_I(c, d, a, b, x[14], 0xab9423a7, 15)
        KV_MD5_I(b, c, d, a, x[5], 0xfc93a039, 21)
        KV_MD5_I(a, b, c, d, x[12], 0x655b59c3, 6)
        KV_MD5_I(d, a, b, c, x[3], 0x8f0ccc92, 10)
        KV_MD5_I(c, d, a, b, x[10], 0xffeff47d, 15)
        KV_MD5_I(b, c, d, a, x[1], 0x85845dd1, 21)
        KV_MD5_I(a, b, c, d, x[8], 0x6fa87e4f, 6)
        KV_MD5_I(d, a, b, c, x[15], 0xfe2ce6e0, 10)
        KV_MD5_I(c, d, a, b, x[6], 0xa3014314, 15)
        KV_MD5_I(b, c, d, a, x[13], 0x4e0811a1, 21)
        KV_MD5_I(a, b, c, d, x[4], 0xf7537e82, 6)
        KV_MD5_I(d, a, b, c, x[11], 0xbd3af235, 10)
        KV_MD5_I(c, d, a, b, x[2], 0x2ad7d2bb, 15)
        KV_MD5_I(b, c, d, a, x[9], 0xeb86d391, 21)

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

#undef KV_MD5_F
#undef KV_MD5_G
#undef KV_MD5_H
#undef KV_MD5_I

}  // namespace

void md5Init(kvDigestContext &ctx) { detail::digestInit(ctx); }
void md5Update(kvDigestContext &ctx, std::span<const uint8_t> data) { detail::digestUpdate(ctx, data, md5Compress); }
void md5Final(kvDigestContext &ctx, Digest out) { detail::digestFinal(ctx, out, md5Compress); }
void md5(std::span<const uint8_t> data, Digest out) { detail::digestOneShot(data, out, md5Compress); }

}  // namespace kavtec::crypto

using namespace kavtec::crypto;

extern "C" {

KVCRYPTO_API void kvMD5(uint32_t length, const void *data, uint8_t out[16]) noexcept {
    detail::exportedOneShot(length, data, out, md5Compress);
}

KVCRYPTO_API void kvMD5Init(kvMD5Context *ctx) noexcept {
    if (ctx != nullptr) md5Init(*ctx);
}

KVCRYPTO_API void kvMD5Update(kvMD5Context *ctx, uint32_t length, const void *data) noexcept {
    detail::exportedUpdate(ctx, length, data, md5Compress);
}

KVCRYPTO_API void kvMD5Final(kvMD5Context *ctx, uint8_t out[16]) noexcept { detail::exportedFinal(ctx, out, md5Compress); }

}

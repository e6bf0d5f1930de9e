// SHA-256 and HMAC-SHA-256: the published vectors, each also fed in pieces,
// and agreement with OpenSSL on inputs around the block boundaries.
#include "vector_file.h"

#include <kavtec/kvcrypto.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>
#include <random>

using kavtec::test::Bytes;
using kavtec::test::readVectors;

namespace {

Bytes sha256(const Bytes &msg)
{
    Bytes out(32);
    kvSha256(uint32_t(msg.size()), msg.data(), out.data());
    return out;
}

Bytes hmacSha256(const Bytes &key, const Bytes &msg)
{
    Bytes out(32);
    kvHmacSha256(uint32_t(key.size()), key.data(), uint32_t(msg.size()), msg.data(), out.data());
    return out;
}

TEST(Sha256, PublishedVectorsWholeAndInPieces)
{
    const auto records = readVectors("sha256.vec");
    ASSERT_EQ(records.size(), 8u);
    for (const auto &r : records) {
        const Bytes msg = r.bytes("Msg");
        SCOPED_TRACE(r.line);
        if (r.has("Key")) {
            EXPECT_EQ(hmacSha256(r.bytes("Key"), msg), r.bytes("Digest"));
            continue;
        }
        EXPECT_EQ(sha256(msg), r.bytes("Digest"));
        for (size_t piece = 1; piece <= 7; ++piece) {
            kvSha256Context h;
            kvSha256Init(&h);
            for (size_t at = 0; at < msg.size(); at += piece)
                kvSha256Update(&h, uint32_t(std::min(piece, msg.size() - at)), msg.data() + at);
            Bytes out(32);
            kvSha256Final(&h, out.data());
            EXPECT_EQ(out, r.bytes("Digest")) << "pieces of " << piece;
            const kvSha256Context wiped{};
            EXPECT_EQ(std::memcmp(&h, &wiped, sizeof h), 0) << "the context is wiped";
        }
    }
}

TEST(Sha256, AgreesWithOpenSslAroundBlockBoundaries)
{
    std::mt19937 random(7);
    for (size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 1000u}) {
        Bytes msg(length), key(length % 150);
        for (auto &b : msg) b = uint8_t(random());
        for (auto &b : key) b = uint8_t(random());
        SCOPED_TRACE(length);
        Bytes expect(32);
        unsigned int n = 0;
        ASSERT_TRUE(EVP_Digest(msg.data(), msg.size(), expect.data(), &n, EVP_sha256(), nullptr));
        EXPECT_EQ(sha256(msg), expect);
        static const uint8_t none = 0; // OpenSSL refuses a null key even of length 0
        ASSERT_TRUE(HMAC(EVP_sha256(), key.empty() ? &none : key.data(), int(key.size()), msg.data(), msg.size(), expect.data(), &n));
        EXPECT_EQ(hmacSha256(key, msg), expect);
    }
}

} // namespace

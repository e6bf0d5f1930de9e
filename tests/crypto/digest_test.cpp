// MD4 and MD5 against the RFC suites, one-shot and streamed in pieces, and
// the wiping of the context by Final.

#include "vector_file.h"

#include <kavtec/kvcrypto.h>

#include <gtest/gtest.h>

#include <algorithm>

using kavtec::test::Bytes;
using kavtec::test::hex;
using kavtec::test::readVectors;

namespace {

struct DigestFamily {
    const char *file;
    void (*oneShot)(uint32_t, const void *, uint8_t *);
    void (*init)(kvDigestContext *);
    void (*update)(kvDigestContext *, uint32_t, const void *);
    void (*final)(kvDigestContext *, uint8_t *);
};

const DigestFamily kFamilies[] = {
    {"md4.vec", kvMD4, kvMD4Init, kvMD4Update, kvMD4Final},
    {"md5.vec", kvMD5, kvMD5Init, kvMD5Update, kvMD5Final},
};

std::string streamed(const DigestFamily &f, const Bytes &in, std::size_t piece) {
    kvDigestContext ctx;
    f.init(&ctx);
    for (std::size_t off = 0; off < in.size(); off += piece) {
        const std::size_t n = std::min(piece, in.size() - off);
        f.update(&ctx, static_cast<uint32_t>(n), in.data() + off);
    }
    uint8_t out[16];
    f.final(&ctx, out);
    return hex(out, 16);
}

void PrintTo(const DigestFamily &f, std::ostream *os) { *os << f.file; }

class Digest : public ::testing::TestWithParam<DigestFamily> {};

TEST_P(Digest, SuiteOneShotAndSplit) {
    const DigestFamily &f = GetParam();
    for (const auto &r : readVectors(f.file)) {
        SCOPED_TRACE(std::string(f.file) + " line " + std::to_string(r.line));
        const Bytes in = r.bytes("In");
        const std::string expected = hex(r.bytes("Out"));
        uint8_t out[16];
        f.oneShot(static_cast<uint32_t>(in.size()), in.data(), out);
        EXPECT_EQ(hex(out, 16), expected);
        for (std::size_t piece : {1, 3, 7, 55, 63, 64, 65})
            EXPECT_EQ(streamed(f, in, piece), expected) << "pieces of " << piece;
        // A split at every position, the second part crossing the buffer.
        for (std::size_t cut = 0; cut <= in.size(); ++cut) {
            kvDigestContext ctx;
            f.init(&ctx);
            f.update(&ctx, static_cast<uint32_t>(cut), in.data());
            f.update(&ctx, static_cast<uint32_t>(in.size() - cut), in.data() + cut);
            f.final(&ctx, out);
            EXPECT_EQ(hex(out, 16), expected) << "cut at " << cut;
        }
    }
}

// Padding edges: lengths around the 56-byte limit of a final block.
TEST_P(Digest, PaddingBoundariesAgreeWithStreaming) {
    const DigestFamily &f = GetParam();
    Bytes data(200);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    for (std::size_t n : {55, 56, 57, 63, 64, 65, 119, 120, 121, 128}) {
        const Bytes in(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
        uint8_t out[16];
        f.oneShot(static_cast<uint32_t>(n), in.data(), out);
        EXPECT_EQ(hex(out, 16), streamed(f, in, 1)) << n;
    }
}

TEST_P(Digest, FinalWipesTheContext) {
    const DigestFamily &f = GetParam();
    kvDigestContext ctx;
    f.init(&ctx);
    f.update(&ctx, 3, "abc");
    uint8_t out[16];
    f.final(&ctx, out);
    const auto *bytes = reinterpret_cast<const uint8_t *>(&ctx);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof ctx, [](uint8_t b) { return b == 0; }));
}

TEST_P(Digest, NullDataIsTheEmptyInputAndNullOutIsIgnored) {
    const DigestFamily &f = GetParam();
    uint8_t fromNull[16], fromEmpty[16];
    f.oneShot(5, nullptr, fromNull);
    f.oneShot(0, "", fromEmpty);
    EXPECT_EQ(hex(fromNull, 16), hex(fromEmpty, 16));
    f.oneShot(3, "abc", nullptr);  // must not crash
}

INSTANTIATE_TEST_SUITE_P(Families, Digest, ::testing::ValuesIn(kFamilies),
                         [](const auto &instance) { return std::string(instance.param.file).substr(0, 3); });

}  // namespace

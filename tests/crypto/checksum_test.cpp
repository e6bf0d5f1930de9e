// The checksum-type table and the six checksum types.

#include "vector_file.h"

#include <kavtec/kvcrypto.h>

#include <gtest/gtest.h>

#include <cstring>

using kavtec::test::Bytes;
using kavtec::test::hex;
using kavtec::test::readVectors;

namespace {

// A checksum record on the stack whose contents are released at the end.
struct ChecksumOut {
    Checksum ck{};
    ~ChecksumOut() { kvFree(ck.contents); }
    std::string hexValue() const { return hex(ck.contents, ck.length); }
};

const uint8_t kSeed[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};

TEST(Checksum, TableSlots) {
    struct Row {
        int32_t type;
        int32_t valid;
        uint32_t length;
    };
    const Row rows[] = {{-1, 0, 0}, {0, 0, 0}, {1, 1, 4}, {2, 1, 16}, {3, 1, 16}, {4, 1, 8},
                        {5, 0, 0},  {6, 0, 0}, {7, 1, 16}, {8, 1, 16}, {9, 0, 0}};
    for (const Row &r : rows) {
        EXPECT_EQ(kvValidCksumtype(r.type), r.valid) << r.type;
        ChecksumOut out;
        const int32_t status = kvCalcChecksum(r.type, 3, "abc", 8, kSeed, &out.ck);
        if (r.valid) {
            EXPECT_EQ(status, 0) << r.type;
            EXPECT_EQ(+out.ck.checksum_type, r.type);
            EXPECT_EQ(+out.ck.length, r.length);
        } else {
            EXPECT_EQ(status, 112) << r.type;
        }
    }
}

TEST(Checksum, Crc32Vectors) {
    for (const auto &r : readVectors("crc32.vec")) {
        SCOPED_TRACE("crc32.vec line " + std::to_string(r.line));
        const Bytes in = r.bytes("In");
        ChecksumOut out;
        ASSERT_EQ(kvCalcChecksum(1, static_cast<uint32_t>(in.size()), in.data(), 0, nullptr, &out.ck), 0);
        EXPECT_EQ(out.hexValue(), hex(r.bytes("Out")));
    }
}

// Long input crosses the eight-byte steps of the table walk at every offset.
TEST(Checksum, Crc32OfLongInputMatchesBytewiseDefinition) {
    Bytes data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
    for (std::size_t start : {0, 1, 3, 5}) {
        uint32_t crc = 0;
        for (std::size_t i = start; i < data.size(); ++i) {
            crc ^= data[i];
            for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        }
        ChecksumOut out;
        ASSERT_EQ(kvCalcChecksum(1, static_cast<uint32_t>(data.size() - start), data.data() + start, 0, nullptr, &out.ck), 0);
        const uint8_t expected[4] = {uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)};
        EXPECT_EQ(out.hexValue(), hex(expected, 4)) << start;
    }
}

TEST(Checksum, UnkeyedDigestsAreThePlainDigests) {
    uint8_t md4[16], md5[16];
    kvMD4(14, "message digest", md4);
    kvMD5(14, "message digest", md5);
    ChecksumOut a, b;
    ASSERT_EQ(kvCalcChecksum(2, 14, "message digest", 0, nullptr, &a.ck), 0);
    ASSERT_EQ(kvCalcChecksum(7, 14, "message digest", 0, nullptr, &b.ck), 0);
    EXPECT_EQ(a.hexValue(), hex(md4, 16));
    EXPECT_EQ(b.hexValue(), hex(md5, 16));
}

// Known answers for the keyed types under the seed 0123456789abcdef, worked
// out with another implementation of DES, MD4 and MD5: types 3 and 8 are
// the digest (MD5 over input and seed for 8) DES-CBC encrypted with the
// seed as key and as initial vector; type 4 is the CBC-MAC, the last block
// of the zero-padded input encrypted in CBC mode from the seed. Empty input
// is one zero block, whose MAC is not the seed.
TEST(Checksum, KeyedTypesKnownAnswers) {
    struct Case {
        int32_t type;
        std::string input;
        const char *expected;
    } cases[] = {
        {3, "keyed checksum input", "8e66428bc3df2bda3c196c7cf12ed3c2"},
        {8, "keyed checksum input", "482528f6eb10bc85c5327bba3ed60ec8"},
        {4, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b", 11), "cba0e8c2281764fd"},
        {4, "", "56cc09e7cfdc4cef"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " over " + std::to_string(c.input.size()) + " bytes");
        ChecksumOut out;
        ASSERT_EQ(kvCalcChecksum(c.type, static_cast<uint32_t>(c.input.size()), c.input.empty() ? nullptr : c.input.data(),
                                 8, kSeed, &out.ck),
                  0);
        EXPECT_EQ(out.hexValue(), c.expected);
        EXPECT_NE(out.hexValue(), hex(kSeed, 8));
    }
}

TEST(Checksum, KeyedTypesNeedAnEightByteSeed) {
    for (int32_t type : {3, 4, 8})
        for (uint32_t seedLength : {0u, 7u, 9u}) {
            ChecksumOut out;
            EXPECT_EQ(kvCalcChecksum(type, 3, "abc", seedLength, kSeed, &out.ck), 110) << type << "/" << seedLength;
        }
}

}  // namespace

// Password to key against the published DES string-to-key vectors.

#include "vector_file.h"

#include <kavtec/kvcrypto.h>

#include <gtest/gtest.h>

#include <bit>

using kavtec::test::Bytes;
using kavtec::test::hex;
using kavtec::test::readVectors;

namespace {

TEST(StringToKey, PublishedVectorsForEveryType) {
    for (const auto &r : readVectors("string_to_key.vec")) {
        SCOPED_TRACE("string_to_key.vec line " + std::to_string(r.line));
        const Bytes password = r.bytes("Password"), salt = r.bytes("Salt");
        for (int32_t etype = 1; etype <= 4; ++etype) {
            Keyblock *key = nullptr;
            ASSERT_EQ(kvStringToKey(etype, &key, static_cast<uint32_t>(password.size()), password.data(),
                                    static_cast<uint32_t>(salt.size()), salt.data()),
                      0);
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(+key->keytype, 1);
            EXPECT_EQ(hex(key->contents, key->length), hex(r.bytes("Key"))) << "type " << etype;
            for (uint32_t i = 0; i < key->length; ++i) EXPECT_EQ(std::popcount(unsigned{key->contents[i]}) % 2, 1);
            EXPECT_EQ(kvDesIsWeakKey(key->contents), 0);
            kvKeyblockFree(key);
        }
    }
}

// A null salt is the same as an empty one; the password alone is folded.
TEST(StringToKey, NullSaltIsNoSalt) {
    Keyblock *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(kvStringToKey(3, &a, 8, "password", 0, nullptr), 0);
    ASSERT_EQ(kvStringToKey(3, &b, 8, "password", 0, ""), 0);
    ASSERT_EQ(kvStringToKey(3, &c, 4, "pass", 4, "word"), 0);
    EXPECT_EQ(hex(a->contents, 8), hex(b->contents, 8));
    EXPECT_EQ(hex(a->contents, 8), hex(c->contents, 8)) << "salt is appended to the password";
    kvKeyblockFree(a);
    kvKeyblockFree(b);
    kvKeyblockFree(c);
}

// Empty password and salt: the folded key's CBC-MAC over one zero block
// (worked out with another DES), not the folded key left as it was.
TEST(StringToKey, EmptyInputIsMacedAsOneZeroBlock) {
    Keyblock *key = nullptr;
    ASSERT_EQ(kvStringToKey(3, &key, 0, "", 0, nullptr), 0);
    EXPECT_EQ(hex(key->contents, 8), "2f316bb93e64e023");
    kvKeyblockFree(key);
}

// A record the caller made is filled in rather than replaced, so nothing
// leaks; its old contents are released.
TEST(StringToKey, FillsARecordTheCallerGives) {
    Keyblock *given = nullptr;
    ASSERT_EQ(kvKeyblockAlloc(&given, 3), 0);
    Keyblock *key = given;
    ASSERT_EQ(kvStringToKey(1, &key, 8, "password", 21, "ATHENA.MIT.EDUraeburn"), 0);
    EXPECT_EQ(key, given);
    EXPECT_EQ(+key->keytype, 1);
    EXPECT_EQ(+key->length, 8u);
    EXPECT_EQ(hex(key->contents, 8), "cbc22fae235298e3");
    kvKeyblockFree(key);
}

TEST(StringToKey, InvalidTypeMakesNoKey) {
    for (int32_t etype : {0, 5, -1}) {
        Keyblock *key = nullptr;
        EXPECT_EQ(kvStringToKey(etype, &key, 8, "password", 4, "salt"), 112);
        EXPECT_EQ(key, nullptr);
    }
}

}  // namespace

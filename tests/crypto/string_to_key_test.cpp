// Password to key against the published DES string-to-key vectors.

#include "vector_file.h"

#include <kavtec/kvcrypto.h>

#include <gtest/gtest.h>

#include <cstring>

#include <bit>

using kavtec::test::Bytes;
using kavtec::test::hex;
using kavtec::test::readVectors;

namespace {

// The published interface: the caller's record is filled in. A new record
// on success, null (and nothing left) on failure.
Keyblock *stringToKey(int32_t etype, uint32_t length, const void *password, uint32_t saltLength, const void *salt,
                      int32_t *status = nullptr) {
    Keyblock *key = nullptr;
    if (kvKeyblockAlloc(&key, 0) != 0) return nullptr;
    const int32_t rc = kvStringToKey(etype, key, length, password, saltLength, salt);
    if (status) *status = rc;
    if (rc != 0) {
        EXPECT_EQ(key->contents, nullptr);
        kvKeyblockFree(key);
        return nullptr;
    }
    return key;
}

TEST(StringToKey, PublishedVectorsForEveryType) {
    for (const auto &r : readVectors("string_to_key.vec")) {
        SCOPED_TRACE("string_to_key.vec line " + std::to_string(r.line));
        const Bytes password = r.bytes("Password"), salt = r.bytes("Salt");
        for (int32_t etype = 1; etype <= 4; ++etype) {
            Keyblock *key = stringToKey(etype, static_cast<uint32_t>(password.size()), password.data(),
                                        static_cast<uint32_t>(salt.size()), salt.data());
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
    Keyblock *a = stringToKey(3, 8, "password", 0, nullptr), *b = stringToKey(3, 8, "password", 0, ""),
             *c = stringToKey(3, 4, "pass", 4, "word");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(hex(a->contents, 8), hex(b->contents, 8));
    EXPECT_EQ(hex(a->contents, 8), hex(c->contents, 8)) << "salt is appended to the password";
    kvKeyblockFree(a);
    kvKeyblockFree(b);
    kvKeyblockFree(c);
}

// Empty password and salt: the folded key's CBC-MAC over one zero block
// (worked out with another DES), not the folded key left as it was.
TEST(StringToKey, EmptyInputIsMacedAsOneZeroBlock) {
    Keyblock *key = stringToKey(3, 0, "", 0, nullptr);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(hex(key->contents, 8), "2f316bb93e64e023");
    kvKeyblockFree(key);
}

// Ordinal 38 takes the record to fill, as the interface tables publish it:
// a record the caller made (here on its own stack, with contents from the
// allocator) becomes (type 1, length 8, the key) and its old contents are
// released, so nothing leaks and nothing beside it is written.
TEST(StringToKey, FillsTheRecordTheCallerGives) {
    struct {
        Keyblock record;
        uint8_t after[16];
    } frame{};
    std::memset(frame.after, 0xA5, sizeof frame.after);
    frame.record.keytype = 3;
    frame.record.length = 3;
    frame.record.contents = static_cast<uint8_t *>(kvMalloc(3));
    ASSERT_EQ(kvStringToKey(1, &frame.record, 8, "password", 21, "ATHENA.MIT.EDUraeburn"), 0);
    EXPECT_EQ(+frame.record.keytype, 1);
    EXPECT_EQ(+frame.record.length, 8u);
    EXPECT_EQ(hex(frame.record.contents, 8), "cbc22fae235298e3");
    for (uint8_t b : frame.after) EXPECT_EQ(b, 0xA5);
    kvFree(frame.record.contents);
    EXPECT_EQ(kvStringToKey(1, nullptr, 8, "password", 0, nullptr), 113);
}

TEST(StringToKey, InvalidTypeMakesNoKey) {
    for (int32_t etype : {0, 5, -1}) {
        int32_t status = 0;
        EXPECT_EQ(stringToKey(etype, 8, "password", 4, "salt", &status), nullptr);
        EXPECT_EQ(status, 112);
    }
}

}  // namespace

// Random bytes and random keys: odd parity, never a weak key, a seed that
// moves on with every key, and no two draws alike.

#include "vector_file.h"

#include <kavtec/kvcrypto.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <set>

using kavtec::test::hex;

namespace {

TEST(Random, BytesHaveOddParityAndDiffer) {
    uint8_t a[1000], b[1000];
    ASSERT_EQ(kvRandomBytes(sizeof a, a), 0);
    ASSERT_EQ(kvRandomBytes(sizeof b, b), 0);
    for (uint8_t x : a) ASSERT_EQ(std::popcount(unsigned{x}) % 2, 1) << int(x);
    EXPECT_NE(hex(a, sizeof a), hex(b, sizeof b));
    // Seven free bits per byte: all 128 parity-fixed values show up.
    std::set<uint8_t> seen(a, a + sizeof a);
    EXPECT_GT(seen.size(), 100u);
}

TEST(Random, OddLengthsAreFilledExactly) {
    uint8_t buffer[13];
    std::memset(buffer, 0, sizeof buffer);
    ASSERT_EQ(kvRandomBytes(11, buffer), 0);
    EXPECT_EQ(buffer[11], 0);
    EXPECT_EQ(buffer[12], 0);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(std::popcount(unsigned{buffer[i]}) % 2, 1);
}

class RandomKeys : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(kvKeyblockAlloc(&key_, 8), 0);
        key_->keytype = 1;
        const uint8_t k[8] = {0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1};
        std::memcpy(key_->contents, k, 8);
        ASSERT_EQ(kvUseEtype(1, &eb_), 0);
        ASSERT_EQ(kvProcessKey(&eb_, key_), 0);
    }
    void TearDown() override {
        kvFinishKey(&eb_);
        kvKeyblockFree(key_);
    }
    Keyblock *key_ = nullptr;
    EncryptBlock eb_{};
};

TEST_F(RandomKeys, SeedsDifferAndKeysAreSoundAndDistinct) {
    RandomKeySeed first = nullptr, second = nullptr;
    ASSERT_EQ(kvInitRandomKey(&eb_, key_, &first), 0);
    ASSERT_EQ(kvInitRandomKey(&eb_, key_, &second), 0);
    EXPECT_NE(hex(first, 8), hex(second, 8));
    std::set<std::string> keys;
    for (int i = 0; i < 200; ++i) {
        Keyblock *k = nullptr;
        ASSERT_EQ(kvRandomKey(&eb_, first, &k), 0);
        EXPECT_EQ(+k->keytype, 1);
        ASSERT_EQ(+k->length, 8u);
        EXPECT_EQ(kvDesIsWeakKey(k->contents), 0);
        for (int j = 0; j < 8; ++j) EXPECT_EQ(std::popcount(unsigned{k->contents[j]}) % 2, 1);
        keys.insert(hex(k->contents, 8));
        kvKeyblockFree(k);
    }
    EXPECT_EQ(keys.size(), 200u);
    EXPECT_EQ(kvFinishRandomKey(&eb_, &first), 0);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(kvFinishRandomKey(&eb_, &second), 0);
}

// A key is the fresh keyblock contents (eight 'M' bytes) encrypted under
// the seed, parity-fixed; every seed byte then moves on by one.
TEST_F(RandomKeys, KeyComesFromTheSeedWhichAdvances) {
    RandomKeySeed seed = nullptr;
    ASSERT_EQ(kvInitRandomKey(&eb_, key_, &seed), 0);
    uint8_t before[8];
    std::memcpy(before, seed, 8);
    Keyblock *k = nullptr;
    ASSERT_EQ(kvRandomKey(&eb_, seed, &k), 0);

    kvDesKeySchedule s;
    kvDesKeySched(before, &s);
    uint8_t expected[8];
    kvDesEncryptBlock(&s, reinterpret_cast<const uint8_t *>("MMMMMMMM"), expected);
    for (auto &b : expected) b = static_cast<uint8_t>((b & 0xFE) | ((std::popcount(unsigned{b & 0xFEu}) & 1) ? 0 : 1));
    if (kvDesIsWeakKey(expected) == 0) {
        EXPECT_EQ(hex(k->contents, 8), hex(expected, 8));
        // The seed moved on by one key: its 56 key bits count up by one,
        // its parity bits stay.
        auto keyBits = [](const uint8_t *key) {
            uint64_t v = 0;
            for (int i = 0; i < 8; ++i) v = (v << 7) | (key[i] >> 1);
            return v;
        };
        EXPECT_EQ(keyBits(seed), (keyBits(before) + 1) & ((uint64_t{1} << 56) - 1));
        for (int i = 0; i < 8; ++i) EXPECT_EQ(seed[i] & 1, before[i] & 1);
    }
    kvKeyblockFree(k);
    kvFinishRandomKey(&eb_, &seed);
}

// A seed whose bytes are all even once made every second key repeat the
// one before (adding one to each byte changed only its parity bit).
TEST_F(RandomKeys, EverySeedGivesDistinctKeys) {
    RandomKeySeed seed = nullptr;
    ASSERT_EQ(kvInitRandomKey(&eb_, key_, &seed), 0);
    for (const uint8_t start : {0x10, 0x11, 0xFE}) {
        for (int i = 0; i < 8; ++i) seed[i] = static_cast<uint8_t>(start + 2 * i);
        std::set<std::string> keys;
        for (int i = 0; i < 300; ++i) {
            Keyblock *k = nullptr;
            ASSERT_EQ(kvRandomKey(&eb_, seed, &k), 0);
            keys.insert(hex(k->contents, 8));
            kvKeyblockFree(k);
        }
        EXPECT_EQ(keys.size(), 300u) << "seed bytes from " << int(start);
    }
    kvFinishRandomKey(&eb_, &seed);
}

TEST_F(RandomKeys, InitNeedsADesKey) {
    key_->keytype = 0;
    RandomKeySeed seed = reinterpret_cast<RandomKeySeed>(1);
    EXPECT_EQ(kvInitRandomKey(&eb_, key_, &seed), 112);
    EXPECT_EQ(seed, nullptr);
}

}  // namespace

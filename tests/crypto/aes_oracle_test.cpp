// The AES types against an independent implementation over OpenSSL: each
// side opens what the other sealed, for every key usage and around the
// block sizes, in place and into another buffer; checksums and keys made
// from a password are the same bytes.

#include "aes_oracle.h"
#include "vector_file.h"

#include <kavtec/kvcrypto.h>

#include <gtest/gtest.h>

#include <string>

namespace oracle = kavtec::test::oracle;
using kavtec::test::Bytes;
using kavtec::test::hex;

namespace {

struct Type {
    int32_t etype, cksumtype;
    uint32_t keyLength;
};
constexpr Type kTypes[] = {{17, 15, 16}, {18, 16, 32}};
// The plain calls' usage 0, the Kerberos messages' usages, and large ones
// (the usage is four bytes, most significant first).
constexpr int32_t kUsages[] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255, 256, 0x01020304, INT32_MAX};
constexpr std::size_t kLengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 100, 257, 8192};

Bytes keyOf(uint32_t n) {
    Bytes k(n);
    for (uint32_t i = 0; i < n; ++i) k[i] = uint8_t(0x5C ^ (i * 41));
    return k;
}

Bytes plainOf(std::size_t n, int32_t usage) {
    Bytes p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = uint8_t(i * 13 + uint32_t(usage));
    return p;
}

class Bound {
public:
    explicit Bound(const Type &t) : raw_(keyOf(t.keyLength)), key_{t.etype, t.keyLength, raw_.data()} {
        EXPECT_EQ(kvUseEtype(t.etype, &eb_), 0);
        EXPECT_EQ(kvProcessKey(&eb_, &key_), 0);
    }
    ~Bound() { kvFinishKey(&eb_); }
    const Bytes &raw() const { return raw_; }
    EncryptBlock *eb() { return &eb_; }

private:
    Bytes raw_;
    Keyblock key_;
    EncryptBlock eb_{};
};

TEST(AesOracle, EachSideOpensWhatTheOtherSealed) {
    for (const Type &t : kTypes) {
        Bound k(t);
        for (int32_t usage : kUsages) {
            for (std::size_t n : kLengths) {
                SCOPED_TRACE(testing::Message() << "etype " << t.etype << " usage " << usage << " n " << n);
                const Bytes plain = plainOf(n, usage);
                Bytes ours(kvEncryptSize(k.eb(), uint32_t(n)));
                ASSERT_EQ(kvEncryptUsage(k.eb(), usage, uint32_t(n), plain.data(), ours.data(), nullptr), 0);
                Bytes opened;
                ASSERT_TRUE(oracle::open(k.raw(), usage, ours, opened));
                EXPECT_EQ(hex(opened), hex(plain));

                const Bytes theirs = oracle::seal(k.raw(), usage, plain, Bytes(16, uint8_t(n)));
                ASSERT_EQ(theirs.size(), ours.size());
                Bytes apart(theirs.size(), 0xEE);
                ASSERT_EQ(kvDecryptUsage(k.eb(), usage, uint32_t(theirs.size()), theirs.data(), apart.data(), nullptr), 0);
                EXPECT_EQ(hex(apart.data(), n), hex(plain));
                EXPECT_EQ(hex(apart.data() + n, apart.size() - n), hex(Bytes(apart.size() - n, 0)));
                Bytes inPlace = theirs;
                ASSERT_EQ(kvDecryptUsage(k.eb(), usage, uint32_t(inPlace.size()), inPlace.data(), inPlace.data(), nullptr),
                          0);
                EXPECT_EQ(hex(inPlace), hex(apart));
            }
        }
    }
}

// Buffers that overlap the message without being it: out a little before
// and a little after in.
TEST(AesOracle, OpensIntoAnOverlappingBuffer) {
    for (const Type &t : kTypes) {
        Bound k(t);
        const Bytes plain = plainOf(100, 7);
        const Bytes theirs = oracle::seal(k.raw(), 7, plain, Bytes(16, 0x33));
        for (std::ptrdiff_t shift : {-17, -1, 1, 5, 16, 40}) {
            SCOPED_TRACE(testing::Message() << "etype " << t.etype << " shift " << shift);
            Bytes buffer(theirs.size() + 80, 0);
            uint8_t *in = buffer.data() + 40;
            std::copy(theirs.begin(), theirs.end(), in);
            uint8_t *out = in + shift;
            ASSERT_EQ(kvDecryptUsage(k.eb(), 7, uint32_t(theirs.size()), in, out, nullptr), 0);
            EXPECT_EQ(hex(out, plain.size()), hex(plain));
        }
    }
}

TEST(AesOracle, ChecksumsAreTheSameBytes) {
    for (const Type &t : kTypes) {
        const Bytes raw = keyOf(t.keyLength);
        for (int32_t usage : kUsages) {
            for (std::size_t n : {std::size_t(0), std::size_t(20), std::size_t(64), std::size_t(1000)}) {
                const Bytes data = plainOf(n, usage);
                Checksum ours{};
                ASSERT_EQ(kvCalcChecksumUsage(t.cksumtype, usage, uint32_t(n), data.data(), t.keyLength, raw.data(), &ours),
                          0);
                EXPECT_EQ(hex(ours.contents, ours.length), hex(oracle::checksum(raw, usage, data)))
                    << t.cksumtype << " usage " << usage << " n " << n;
                kvFree(ours.contents);
            }
        }
    }
}

TEST(AesOracle, KeysFromAPasswordAreTheSame) {
    struct Case {
        std::string password, salt;
        uint32_t iterations;
    } cases[] = {
        {"password", "ATHENA.MIT.EDUraeburn", 1},
        {"secret", "TEST.REALMalice", 4096},
        {"", "TEST.REALMalice", 4096},
        {"pw", "", 2},
        // Longer than a block of the hash: HMAC hashes the key first.
        {std::string(65, 'X'), "pass phrase exceeds block size", 1200},
        {std::string("\xf0\x9d\x84\x9e", 4), "EXAMPLE.COMpianist", 50},
    };
    for (const Type &t : kTypes) {
        for (const auto &c : cases) {
            const Bytes pw(c.password.begin(), c.password.end()), salt(c.salt.begin(), c.salt.end());
            const uint8_t params[4] = {uint8_t(c.iterations >> 24), uint8_t(c.iterations >> 16),
                                       uint8_t(c.iterations >> 8), uint8_t(c.iterations)};
            Keyblock *k = nullptr;
            ASSERT_EQ(kvStringToKeyParams(t.etype, &k, uint32_t(pw.size()), pw.data(), uint32_t(salt.size()),
                                          salt.data(), 4, params),
                      0);
            EXPECT_EQ(hex(k->contents, k->length), hex(oracle::stringToKey(t.keyLength, pw, salt, c.iterations)))
                << t.etype << " '" << c.password << "' " << c.iterations;
            kvKeyblockFree(k);
        }
    }
}

}  // namespace

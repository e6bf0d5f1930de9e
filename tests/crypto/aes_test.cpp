// The AES types 17 and 18 and checksum types 15 and 16: the published
// vectors of n-fold, ciphertext stealing and string-to-key, the rows of the
// tables, and what sealing must refuse (wrong usage, key, length, a changed
// byte).

#include "vector_file.h"

#include "crypto/key_derivation.h"

#include <kavtec/kvcrypto.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using kavtec::test::Bytes;
using kavtec::test::hex;
using kavtec::test::readVectors;

namespace {

Bytes textOrHex(const kavtec::test::VectorRecord &r, const std::string &name) { return r.bytes(name); }

TEST(AesVectors, NFold) {
    const auto records = readVectors("nfold.vec");
    ASSERT_EQ(records.size(), 11u);
    for (const auto &r : records) {
        const Bytes in = textOrHex(r, "Input");
        Bytes out(std::stoul(r.text("Bits")) / 8);
        kavtec::crypto::nfold(in, out);
        EXPECT_EQ(hex(out), hex(r.bytes("Output"))) << "line " << r.line;
    }
}

TEST(AesVectors, CiphertextStealing) {
    const auto records = readVectors("aes_cts.vec");
    ASSERT_EQ(records.size(), 6u);
    for (const auto &r : records) {
        const Bytes key = r.bytes("Key"), in = r.bytes("Input"), want = r.bytes("Output");
        kavtec::crypto::AesCipher encryptor, decryptor;
        ASSERT_TRUE(encryptor.init(key, true));
        ASSERT_TRUE(decryptor.init(key, false));
        Bytes data = in;
        kavtec::crypto::ctsEncrypt(encryptor, data.data(), uint32_t(data.size()));
        EXPECT_EQ(hex(data), hex(want)) << "line " << r.line;
        // Into another buffer, and in place (the rest a block in).
        Bytes first(16), rest(want.size() - 16);
        kavtec::crypto::ctsDecrypt(decryptor, want.data(), uint32_t(want.size()), first.data(), rest.data());
        first.insert(first.end(), rest.begin(), rest.end());
        EXPECT_EQ(hex(first), hex(in)) << "line " << r.line;
        Bytes inPlace = want;
        uint8_t head[16];
        kavtec::crypto::ctsDecrypt(decryptor, inPlace.data(), uint32_t(inPlace.size()), head, inPlace.data() + 16);
        std::copy(head, head + 16, inPlace.begin());
        EXPECT_EQ(hex(inPlace), hex(in)) << "line " << r.line;
    }
}

Bytes key(Keyblock *k) { return Bytes(k->contents, k->contents + k->length); }

TEST(AesVectors, StringToKey) {
    const auto records = readVectors("aes_string_to_key.vec");
    ASSERT_EQ(records.size(), 7u);
    for (const auto &r : records) {
        const Bytes pw = r.bytes("Password"), salt = r.bytes("Salt");
        const uint32_t n = uint32_t(std::stoul(r.text("Iterations")));
        const uint8_t params[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        for (auto [etype, field] : {std::pair{17, "Key128"}, std::pair{18, "Key256"}}) {
            Keyblock *k = nullptr;
            ASSERT_EQ(kvStringToKeyParams(etype, &k, uint32_t(pw.size()), pw.data(), uint32_t(salt.size()),
                                          salt.data(), 4, params),
                      0);
            EXPECT_EQ(k->keytype, etype);
            EXPECT_EQ(hex(key(k)), hex(r.bytes(field))) << "line " << r.line << " etype " << etype;
            kvKeyblockFree(k);
        }
    }
}

TEST(AesStringToKey, DefaultIterationsAndRefusedParameters) {
    const std::string pw = "secret", salt = "TEST.REALMalice";
    Keyblock *plain = nullptr, *explicitCount = nullptr;
    const uint8_t p4096[4] = {0, 0, 0x10, 0};
    ASSERT_EQ(kvKeyblockAlloc(&plain, 0), 0);
    ASSERT_EQ(kvStringToKey(18, plain, 6, pw.data(), uint32_t(salt.size()), salt.data()), 0);
    ASSERT_EQ(kvStringToKeyParams(18, &explicitCount, 6, pw.data(), uint32_t(salt.size()), salt.data(), 4, p4096), 0);
    EXPECT_EQ(hex(key(plain)), hex(key(explicitCount)));
    kvKeyblockFree(plain);
    kvKeyblockFree(explicitCount);

    struct Case {
        int32_t etype;
        Bytes params;
    } refused[] = {
        {17, {0, 0, 0, 0}},     // 0 would mean 2^32 rounds
        {17, {1, 0, 0, 1}},     // above 2^24
        {18, {0, 0, 16}},       // not 4 bytes
        {3, {0, 0, 16, 0}},     // DES takes no parameters
    };
    for (const auto &c : refused) {
        Keyblock *k = nullptr;
        EXPECT_EQ(kvStringToKeyParams(c.etype, &k, 6, pw.data(), uint32_t(salt.size()), salt.data(),
                                      uint32_t(c.params.size()), c.params.data()),
                  116)
            << c.etype << " " << hex(c.params);
        EXPECT_EQ(k, nullptr);
    }
}

TEST(AesTables, RowsAndSlots) {
    for (int32_t t = 5; t <= 16; ++t) EXPECT_EQ(kvValidEtype(t), 0) << t;
    EXPECT_EQ(kvValidEtype(19), 0);
    struct Row {
        int32_t etype, keyLength;
    } rows[] = {{17, 16}, {18, 32}};
    for (const auto &r : rows) {
        EXPECT_EQ(kvValidEtype(r.etype), 1);
        EXPECT_EQ(kvEtypeBlockLength(r.etype), 16);
        EXPECT_EQ(kvEtypeKeyLength(r.etype), r.keyLength);
        EXPECT_EQ(kvEtypeKeyType(r.etype), r.etype);
        EXPECT_EQ(kvEtypeProtoKeyType(r.etype), r.etype);
        EncryptBlock eb{};
        ASSERT_EQ(kvUseEtype(r.etype, &eb), 0);
        EXPECT_EQ(kvEncryptSize(&eb, 0), 28u);
        EXPECT_EQ(kvEncryptSize(&eb, 100), 128u);
    }
    for (int32_t t = 9; t <= 14; ++t) EXPECT_EQ(kvValidCksumtype(t), 0) << t;
    EXPECT_EQ(kvValidCksumtype(15), 1);
    EXPECT_EQ(kvValidCksumtype(16), 1);
    EXPECT_EQ(kvValidCksumtype(17), 0);
}

// An AES key of one type bound to an EncryptBlock.
class AesKey {
public:
    AesKey(int32_t etype, uint32_t length) {
        EXPECT_EQ(kvKeyblockAlloc(&key_, length), 0);
        key_->keytype = etype;
        for (uint32_t i = 0; i < length; ++i) key_->contents[i] = uint8_t(0x11 * i + 3);
        EXPECT_EQ(kvUseEtype(etype, &eb_), 0);
        status_ = kvProcessKey(&eb_, key_);
    }
    ~AesKey() {
        kvFinishKey(&eb_);
        kvKeyblockFree(key_);
    }
    EncryptBlock *eb() { return &eb_; }
    Keyblock *key() { return key_; }
    int32_t status() const { return status_; }
    Bytes seal(int32_t usage, const Bytes &plain) {
        Bytes out(kvEncryptSize(&eb_, uint32_t(plain.size())));
        EXPECT_EQ(kvEncryptUsage(&eb_, usage, uint32_t(plain.size()), plain.data(), out.data(), nullptr), 0);
        return out;
    }
    int32_t open(int32_t usage, const Bytes &cipher, Bytes &out) {
        out.assign(cipher.size(), 0xAA);
        return kvDecryptUsage(&eb_, usage, uint32_t(cipher.size()), cipher.data(), out.data(), nullptr);
    }

private:
    Keyblock *key_ = nullptr;
    EncryptBlock eb_{};
    int32_t status_ = -1;
};

TEST(AesSeal, RoundTripsEveryLengthAroundTheBlocks) {
    for (auto [etype, length] : {std::pair{17, 16u}, std::pair{18, 32u}}) {
        AesKey k(etype, length);
        ASSERT_EQ(k.status(), 0);
        for (std::size_t n = 0; n <= 70; ++n) {
            Bytes plain(n);
            for (std::size_t i = 0; i < n; ++i) plain[i] = uint8_t(i * 7 + 1);
            const Bytes sealed = k.seal(3, plain);
            Bytes out;
            ASSERT_EQ(k.open(3, sealed, out), 0) << etype << " " << n;
            EXPECT_EQ(hex(Bytes(out.begin(), out.begin() + long(n))), hex(plain));
            EXPECT_EQ(out.size() - n, 28u);
            EXPECT_TRUE(std::all_of(out.begin() + long(n), out.end(), [](uint8_t b) { return b == 0; }));
            // The confounder makes every sealing different.
            EXPECT_NE(hex(k.seal(3, plain)), hex(sealed));
        }
    }
}

TEST(AesSeal, RefusesAnotherUsageAChangedByteAndShortInput) {
    AesKey k(18, 32);
    const Bytes plain(40, 0x5A);
    const Bytes sealed = k.seal(11, plain);
    Bytes out;
    EXPECT_EQ(k.open(12, sealed, out), 111);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        Bytes changed = sealed;
        changed[i] ^= 0x01;
        ASSERT_EQ(k.open(11, changed, out), 111) << i;
        ASSERT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; })) << i;
    }
    EXPECT_EQ(k.open(11, Bytes(sealed.begin(), sealed.begin() + 27), out), 110);
    // In place, as the interface allows.
    Bytes inPlace = sealed;
    ASSERT_EQ(kvDecryptUsage(k.eb(), 11, uint32_t(inPlace.size()), inPlace.data(), inPlace.data(), nullptr), 0);
    EXPECT_EQ(hex(Bytes(inPlace.begin(), inPlace.begin() + 40)), hex(plain));
}

TEST(AesSeal, KeyOfTheWrongSizeIsRefused) {
    AesKey shortKey(18, 16);
    EXPECT_EQ(shortKey.status(), 110);
    AesKey longKey(17, 32);
    EXPECT_EQ(longKey.status(), 110);
}

TEST(AesRandomKey, KeysOfTheRowsTypeAndSize) {
    AesKey k(17, 16);
    RandomKeySeed seed = nullptr;
    ASSERT_EQ(kvInitRandomKey(k.eb(), k.key(), &seed), 0);
    Keyblock *a = nullptr, *b = nullptr;
    ASSERT_EQ(kvRandomKey(k.eb(), seed, &a), 0);
    ASSERT_EQ(kvRandomKey(k.eb(), seed, &b), 0);
    EXPECT_EQ(kvFinishRandomKey(k.eb(), &seed), 0);
    EXPECT_EQ(seed, nullptr);
    EXPECT_EQ(a->keytype, 17);
    EXPECT_EQ(a->length, 16u);
    EXPECT_NE(hex(key(a)), hex(key(b)));
    kvKeyblockFree(a);
    kvKeyblockFree(b);
    // A DES key is not a seed for an AES row.
    Keyblock *des = nullptr;
    ASSERT_EQ(kvKeyblockAlloc(&des, 8), 0);
    des->keytype = 1;
    EXPECT_EQ(kvInitRandomKey(k.eb(), des, &seed), 112);
    kvKeyblockFree(des);
}

TEST(AesChecksum, KeyedPerUsageAndSized) {
    Bytes key16(16, 0x42), key32(32, 0x42);
    const std::string data = "checksummed data";
    Checksum a{}, b{}, c{};
    ASSERT_EQ(kvCalcChecksumUsage(15, 6, uint32_t(data.size()), data.data(), 16, key16.data(), &a), 0);
    ASSERT_EQ(kvCalcChecksumUsage(15, 7, uint32_t(data.size()), data.data(), 16, key16.data(), &b), 0);
    ASSERT_EQ(kvCalcChecksumUsage(16, 6, uint32_t(data.size()), data.data(), 32, key32.data(), &c), 0);
    EXPECT_EQ(a.length, 12u);
    EXPECT_NE(hex(a.contents, 12), hex(b.contents, 12));
    EXPECT_EQ(c.checksum_type, 16);
    for (Checksum *x : {&a, &b, &c}) kvFree(x->contents);
    Checksum d{};
    EXPECT_EQ(kvCalcChecksumUsage(16, 6, uint32_t(data.size()), data.data(), 16, key16.data(), &d), 110);
    kvFree(d.contents);
    // The DES types ignore the usage.
    Checksum e{}, f{};
    ASSERT_EQ(kvCalcChecksumUsage(7, 6, uint32_t(data.size()), data.data(), 0, nullptr, &e), 0);
    ASSERT_EQ(kvCalcChecksum(7, uint32_t(data.size()), data.data(), 0, nullptr, &f), 0);
    EXPECT_EQ(hex(e.contents, 16), hex(f.contents, 16));
    kvFree(e.contents);
    kvFree(f.contents);
}

}  // namespace

namespace {

bool libcryptoMapped() {
    std::FILE *maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return false;
    char line[512];
    bool found = false;
    while (std::fgets(line, sizeof line, maps) != nullptr)
        if (std::strstr(line, "/libcrypto.so") != nullptr) found = true;
    std::fclose(maps);
    return found;
}

// The AES types are the library's own over Nettle: sealing, opening and a
// key from a password leave OpenSSL unmapped.
TEST(AesLoading, NoLibcryptoEvenAfterAes) {
    ASSERT_FALSE(libcryptoMapped()) << "this test binary links no OpenSSL";
    AesKey aes(18, 32);
    ASSERT_EQ(aes.status(), 0);
    const Bytes sealed = aes.seal(3, Bytes(40, 7));
    Bytes out;
    ASSERT_EQ(aes.open(3, sealed, out), 0);
    Keyblock *k = nullptr;
    ASSERT_EQ(kvStringToKeyParams(17, &k, 2, "pw", 4, "salt", 0, nullptr), 0);
    kvKeyblockFree(k);
    EXPECT_FALSE(libcryptoMapped());
}

}  // namespace

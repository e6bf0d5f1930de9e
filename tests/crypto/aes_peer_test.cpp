// The AES types against the peer's Kerberos library: what one side seals
// for a key usage the other opens, the keyed checksums of both sides are
// the same bytes, and so are the keys made from a password. This covers the
// key derivation per usage, which no published vector does for these types.

#include "aes_peer.h"
#include "vector_file.h"

#include <kavtec/kvcrypto.h>

#include <gtest/gtest.h>

#include <string>

using kavtec::test::Bytes;
using kavtec::test::hex;

namespace {

struct Type {
    int32_t etype, cksumtype;
    uint32_t keyLength;
};
// rc4-hmac (23) and hmac-md5 (-138) beside them: the peer is the oracle for
// its usage mapping and its UTF-16 keys as well.
constexpr Type kTypes[] = {{17, 15, 16}, {18, 16, 32}, {23, -138, 16}};
// Key usages of the messages: encrypted timestamp, AS reply, TGS reply,
// TGS authenticator and its checksum, AP-REQ authenticator, AP-REP, KRB-PRIV.
constexpr int32_t kUsages[] = {1, 3, 6, 7, 8, 10, 11, 12, 13};

Bytes keyOf(uint32_t n) {
    Bytes k(n);
    // The cast keeps the low byte, so the pattern runs on past 255: i = 1 gives 0xA5 ^ 0x1D =
    // 0xB8, and i = 9 gives 0xA5 ^ 0x105, stored as 0xA0.
    for (uint32_t i = 0; i < n; ++i) k[i] = uint8_t(0xA5 ^ (i * 29));
    return k;
}

TEST(AesPeer, SealedHereOpenedThereAndBack) {
    for (const Type &t : kTypes) {
        Bytes raw = keyOf(t.keyLength);
        // The keyblock points into raw, so raw has to outlive it. One processed key then serves
        // all the usages and lengths below.
        Keyblock kb{t.etype, t.keyLength, raw.data()};
        EncryptBlock eb{};
        ASSERT_EQ(kvUseEtype(t.etype, &eb), 0);
        ASSERT_EQ(kvProcessKey(&eb, &kb), 0);
        for (int32_t usage : kUsages) {
            // Covers empty input, one byte, both sides of the 16-byte block boundary, and longer
            // inputs that do not end on a block.
            for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 100u, 257u}) {
                Bytes plain(n);
                for (std::size_t i = 0; i < n; ++i) plain[i] = uint8_t(i + usage);
                Bytes sealed(kvEncryptSize(&eb, uint32_t(n)));
                ASSERT_EQ(kvEncryptUsage(&eb, usage, uint32_t(n), plain.data(), sealed.data(), nullptr), 0);
                Bytes opened(n + 64);
                // Goes in as the capacity and comes back as the number of bytes opened, so the hex
                // comparison below also fails on a wrong length.
                size_t openedLength = opened.size();
                ASSERT_EQ(peer_decrypt(t.etype, raw.data(), raw.size(), usage, sealed.data(), sealed.size(),
                                       opened.data(), &openedLength),
                          0)
                    << t.etype << " usage " << usage << " n " << n;
                EXPECT_EQ(hex(opened.data(), openedLength), hex(plain));

                // Sealing adds 28 bytes to these types, so 64 spare bytes are enough for the
                // peer's output.
                Bytes theirs(n + 64);
                size_t theirsLength = theirs.size();
                ASSERT_EQ(peer_encrypt(t.etype, raw.data(), raw.size(), usage, plain.data(), n, theirs.data(),
                                       &theirsLength),
                          0);
                Bytes ours(theirsLength);
                ASSERT_EQ(kvDecryptUsage(&eb, usage, uint32_t(theirsLength), theirs.data(), ours.data(), nullptr), 0);
                // The buffer is as long as the ciphertext and kvDecryptUsage is not asked for a
                // length here, so only the first n bytes are compared with the plaintext.
                EXPECT_EQ(hex(ours.data(), n), hex(plain)) << t.etype << " usage " << usage << " n " << n;
            }
        }
        kvFinishKey(&eb);
    }
}

TEST(AesPeer, ChecksumsAreTheSameBytes) {
    const std::string data = "the DER encoding of a KDC-REQ-BODY, say";
    for (const Type &t : kTypes) {
        Bytes raw = keyOf(t.keyLength);
        for (int32_t usage : kUsages) {
            Checksum ours{};
            ASSERT_EQ(kvCalcChecksumUsage(t.cksumtype, usage, uint32_t(data.size()), data.data(), t.keyLength,
                                          raw.data(), &ours),
                      0);
            uint8_t theirs[64];
            size_t theirsLength = sizeof theirs;
            ASSERT_EQ(peer_checksum(t.etype, t.cksumtype, raw.data(), raw.size(), usage,
                                    reinterpret_cast<const uint8_t *>(data.data()), data.size(), theirs, &theirsLength),
                      0);
            // Both lengths take part in the comparison, so a sum cut to a different size fails as
            // well as one with different bytes.
            EXPECT_EQ(hex(ours.contents, ours.length), hex(theirs, theirsLength)) << t.cksumtype << " " << usage;
            kvFree(ours.contents);
        }
    }
}

TEST(AesPeer, KeysFromAPasswordAreTheSame) {
    const std::string salt = "TEST.REALMalice";
    for (const Type &t : kTypes) {
        for (const std::string pw :
             {"secret", "", "a much longer pass phrase than any block of the hash is", "p\xc3\xa4ssw\xc3\xb6rd \xe2\x82\xac"}) {
            Keyblock *k = nullptr;
            ASSERT_EQ(kvKeyblockAlloc(&k, 0), 0);
            ASSERT_EQ(kvStringToKey(t.etype, k, uint32_t(pw.size()), pw.data(), uint32_t(salt.size()), salt.data()),
                      0);
            uint8_t theirs[64];
            size_t theirsLength = sizeof theirs;
            ASSERT_EQ(peer_string_to_key(t.etype, pw.c_str(), reinterpret_cast<const uint8_t *>(salt.data()),
                                         salt.size(), theirs, &theirsLength),
                      0)
                << t.etype << " '" << pw << "'";
            EXPECT_EQ(hex(k->contents, k->length), hex(theirs, theirsLength)) << t.etype << " '" << pw << "'";
            kvKeyblockFree(k);
        }
    }
}

}  // namespace

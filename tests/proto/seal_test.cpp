// The encryption and checksum layer on its own: what it refuses to open and
// with which code, default salts, and sequence numbers from fresh keys.
#include "krb5/asn1/der.h"
#include "krb5/proto/seal.h"

#include <kavtec/kvkrb5.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

namespace proto = kavtec::krb5::proto;
namespace der = kavtec::krb5::der;

std::span<const uint8_t> bytes(const std::string &s) { return {reinterpret_cast<const uint8_t *>(s.data()), s.size()}; }

struct Key {
    Keyblock *k = nullptr;
    ~Key() { kvKeyblockFree(k); }
};

TEST(Seal, OpeningRefusesForeignTypesWrongKeysAndOtherStructures)
{
    Key key, wrong;
    ASSERT_EQ(proto::passwordToKey(3, bytes("secret"), bytes("TEST.REALMalice"), &key.k), 0);
    ASSERT_EQ(proto::passwordToKey(3, bytes("wrong"), bytes("TEST.REALMalice"), &wrong.k), 0);
    // A timestamp, sealed: not the reply part the opening expects.
    Buffer *plain = nullptr;
    ASSERT_EQ(der::encodePaEncTsEnc(1000000, 5, &plain), 0);
    EncryptedData sealed{};
    ASSERT_EQ(proto::seal(der::bytesOf(*plain), 3, key.k, nullptr, sealed, proto::kUsageAsRep), 0);
    k5FreeBuffer(plain);

    struct Case {
        const char *name;
        int32_t etype;
        Keyblock *key;
        int32_t status; // 0: any decoder code
    } cases[] = {
        {"encryption type 5", 5, key.k, 125},
        {"encryption type 0", 0, key.k, 125},
        {"a key from a wrong password", 3, wrong.k, 111},
        {"the right key, another structure", 3, key.k, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EncryptedData in = sealed;
        in.etype = c.etype;
        EncKdcRepPart *out = reinterpret_cast<EncKdcRepPart *>(1);
        const int32_t rc = proto::open(in, c.key, nullptr, der::decodeEncKdcRepPart, &out, proto::kUsageAsRep);
        if (c.status != 0)
            EXPECT_EQ(rc, c.status);
        else
            EXPECT_TRUE(rc != 0 && rc != 110 && rc != 111 && rc != 125) << rc; // the decoder's
        EXPECT_EQ(out, nullptr);
    }
    kvFree(sealed.ciphertext);

    Keyblock *none = reinterpret_cast<Keyblock *>(1);
    EXPECT_EQ(proto::passwordToKey(9, bytes("secret"), bytes("salt"), &none), 125);
    EXPECT_EQ(none, nullptr);
}

TEST(Seal, DefaultSaltIsTheRealmThenEveryComponent)
{
    struct Case {
        const char *realm, *first, *second, *salt;
    } cases[] = {
        {"TEST.REALM", "host", "localhost", "TEST.REALMhostlocalhost"},
        {"TEST.REALM", "alice", nullptr, "TEST.REALMalice"},
    };
    for (const auto &c : cases) {
        Principal *p = nullptr;
        ASSERT_EQ(k5BuildPrincipal(&p, int32_t(std::strlen(c.realm)), c.realm, c.first, c.second, nullptr), 0);
        const auto salt = proto::defaultSalt(p);
        EXPECT_EQ(std::string(salt.begin(), salt.end()), c.salt);
        k5FreePrincipal(p);
    }
    // No name components (the builder refuses them; a decoded name may
    // have none): the realm alone.
    std::string realm = "TEST.REALM";
    Principal bare{int32_t(realm.size()), reinterpret_cast<uint8_t *>(realm.data()), 0, 0, nullptr};
    const auto salt = proto::defaultSalt(&bare);
    EXPECT_EQ(std::string(salt.begin(), salt.end()), realm);
    EXPECT_TRUE(proto::defaultSalt(nullptr).empty());
}

TEST(Seal, SequenceNumbersComeFromAFreshKeyEachTime)
{
    Key key;
    ASSERT_EQ(proto::passwordToKey(1, bytes("secret"), bytes("TEST.REALMalice"), &key.k), 0);
    int32_t first = 0, second = 0;
    ASSERT_EQ(proto::randomSequenceNumber(key.k, &first), 0);
    ASSERT_EQ(proto::randomSequenceNumber(key.k, &second), 0);
    EXPECT_NE(first, second); // the same second, the same key: still different

    Keyblock foreign = *key.k;
    foreign.keytype = 5;
    Keyblock *fresh = nullptr;
    EXPECT_EQ(proto::randomKeyFrom(&foreign, &fresh), 126);
    EXPECT_EQ(fresh, nullptr);
    EXPECT_EQ(proto::randomSequenceNumber(&foreign, &first), 126);
}

// The message's type must suit the key's: an AES key never opens a DES
// message with its first 8 bytes, a DES key no AES message, and raw DES (no
// checksum) is read for nothing.
TEST(Seal, AMessageOpensOnlyUnderATypeOfItsKeysFamily)
{
    Key aes, des;
    ASSERT_EQ(proto::passwordToKey(18, bytes("secret"), bytes("TEST.REALMalice"), &aes.k), 0);
    ASSERT_EQ(proto::passwordToKey(3, bytes("secret"), bytes("TEST.REALMalice"), &des.k), 0);
    // The DES key an attacker can seal with once the AES key's first 8 bytes are its key.
    uint8_t headBytes[8];
    std::memcpy(headBytes, aes.k->contents, 8);
    Keyblock head{1, 8, headBytes};
    Keyblock desFromKdc = *des.k;
    desFromKdc.keytype = 3; // a session key as a KDC names it

    Buffer *plain = nullptr;
    ASSERT_EQ(der::encodePaEncTsEnc(1000000, 5, &plain), 0);
    struct Case {
        const char *name;
        int32_t etype;
        Keyblock *sealWith, *openWith;
        int32_t status;
    } cases[] = {
        {"des-cbc-crc under the AES key's first bytes", 1, &head, aes.k, 116},
        {"des-cbc-md5 under the AES key's first bytes", 3, &head, aes.k, 116},
        {"raw DES under the AES key's first bytes", 4, &head, aes.k, 125},
        {"raw DES under a DES key", 4, des.k, des.k, 125},
        {"aes256 opened with a DES key", 18, aes.k, des.k, 116},
        {"aes256 under its key", 18, aes.k, aes.k, 0},
        {"des-cbc-crc under a des-cbc-md5 key", 1, des.k, &desFromKdc, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EncryptedData sealed{};
        ASSERT_EQ(proto::seal(der::bytesOf(*plain), c.etype, c.sealWith, nullptr, sealed, proto::kUsageEncTimestamp), 0);
        uint8_t *out = nullptr;
        EXPECT_EQ(proto::decrypt(sealed, c.openWith, nullptr, &out, proto::kUsageEncTimestamp), c.status);
        EXPECT_EQ(out != nullptr, c.status == 0);
        if (out)
            proto::releasePlain(out, size_t(sealed.length));
        kvFree(sealed.ciphertext);
    }
    k5FreeBuffer(plain);
}

} // namespace

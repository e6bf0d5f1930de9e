// The readers of what application servers and password servers send back:
// k5RdRep, k5RdPriv and the two password-server answers. Each target reads
// the input as it came from the network, and also seals it under a fixed
// key as the encrypted part of a well-formed message first, so that the
// readers' decrypted side is reached too. Any crash, leak, overread or
// undefined behaviour is a finding; a reader that succeeds must hand out
// what the Part says.
#include "krb5/admin/password_change.h"
#include "krb5/asn1/der.h"
#include "krb5/proto/seal.h"

#include <kavtec/kvkrb5.h>

#include <cstdlib>
#include <cstring>

using namespace kavtec::krb5;

namespace {

const uint8_t kKeyBytes[8] = {0x10, 0x20, 0x31, 0x40, 0x51, 0x61, 0x70, 0x80};

Keyblock fixedKey(int32_t type)
{
    return Keyblock{type, 8, const_cast<uint8_t *>(kKeyBytes)};
}

// The input sealed under the fixed key (etype 3) as an EncryptedData.
bool sealInput(der::Bytes in, EncryptedData &out, int32_t usage)
{
    Keyblock key = fixedKey(3);
    return proto::seal(in, 3, &key, nullptr, out, usage) == 0;
}

[[maybe_unused]] void readApRep(der::Bytes in)
{
    Keyblock key = fixedKey(3);
    Buffer raw{int32_t(in.size()), const_cast<uint8_t *>(in.data())};
    ApRepEncPart *part = nullptr;
    if (k5RdRep(&raw, &key, &part) == 0 && part == nullptr)
        abort();
    k5FreeApRepEncPart(part);

    ApRep rep{};
    if (!sealInput(in, rep.enc_part, proto::kUsageApRep))
        return;
    Buffer *encoded = nullptr;
    if (der::encodeApRep(rep, &encoded) == 0) {
        part = nullptr;
        if (k5RdRep(encoded, &key, &part) == 0 && part == nullptr)
            abort();
        k5FreeApRepEncPart(part);
    }
    k5FreeBuffer(encoded);
    kvFree(rep.enc_part.ciphertext);
}

[[maybe_unused]] void readPriv(der::Bytes in)
{
    Keyblock key = fixedKey(3);
    Buffer raw{int32_t(in.size()), const_cast<uint8_t *>(in.data())};
    Buffer user{};
    if (k5RdPriv(K5_PRIV_VERSION, &raw, &key, nullptr, nullptr, 5, K5_PRIV_NO_TIMESTAMP | K5_PRIV_SEQUENCE, nullptr,
                 nullptr, &user) == 0 &&
        user.length < 0)
        abort();
    k5Free(user.data);

    EncryptedData sealed{};
    if (!sealInput(in, sealed, proto::kUsageKrbPriv))
        return;
    Buffer *encoded = nullptr;
    if (der::encodeKrbPriv(sealed, &encoded) == 0) {
        for (int32_t flags : {K5_PRIV_NO_TIMESTAMP, K5_PRIV_NO_TIMESTAMP | K5_PRIV_SEQUENCE}) {
            user = Buffer{};
            uint8_t ivec[16] = {};
            if (k5RdPriv(K5_PRIV_VERSION, encoded, &key, nullptr, nullptr, 5, flags, flags & 2 ? ivec : nullptr,
                         nullptr, &user) == 0 &&
                user.length < 0)
                abort();
            k5Free(user.data);
        }
    }
    k5FreeBuffer(encoded);
    kvFree(sealed.ciphertext);
}

// A change whose ticket holds the fixed session key and whose server is
// 127.0.0.1, as it stands when the server's answer arrives.
struct Change : admin::PasswordChange {
    Change()
    {
        creds = static_cast<Creds *>(k5Malloc(sizeof(Creds)));
        std::memset(creds, 0, sizeof *creds);
        creds->keyblock.keytype = 3;
        creds->keyblock.length = 8;
        creds->keyblock.contents = static_cast<uint8_t *>(kvMalloc(8));
        std::memcpy(creds->keyblock.contents, kKeyBytes, 8);
        remoteBytes[0] = 127;
        remoteBytes[3] = 1;
        remote = Address{2, 4, remoteBytes};
    }
};

[[maybe_unused]] void readPasswordReply(der::Bytes in)
{
    {
        Change change;
        bool tooBig = false;
        const int32_t rc = admin::readKpasswdReply(change, in, &tooBig);
        if (rc == admin::kNotChanged && change.serverText.empty())
            abort();
    }
    {
        Change change;
        Buffer user{int32_t(in.size()), const_cast<uint8_t *>(in.data())};
        const int32_t rc = admin::readV5cpwsReply(change, user);
        if (rc != 0 && rc != admin::kNotChanged)
            abort();
        if (rc == 0 && (in.size() != 8 || std::memcmp(in.data(), "\0\0\0\0\0\0\0\0", 8) != 0))
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const der::Bytes in(data, size);
#if defined(FUZZ_TYPE_ap_rep_reader)
    readApRep(in);
#elif defined(FUZZ_TYPE_krb_priv_reader)
    readPriv(in);
#elif defined(FUZZ_TYPE_password_reply)
    readPasswordReply(in);
#endif
    return 0;
}

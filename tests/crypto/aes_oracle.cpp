#include "aes_oracle.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>

#include <stdexcept>

namespace kavtec::test::oracle {
namespace {

const char *cbcName(const Bytes &key) { return key.size() == 16 ? "AES-128-CBC" : "AES-256-CBC"; }

void check(bool ok, const char *what) {
    if (!ok) throw std::runtime_error(std::string("OpenSSL oracle: ") + what);
}

// DK(key, constant) through OpenSSL's own RFC 3961 derivation.
Bytes derive(const Bytes &key, const Bytes &constant) {
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "KRB5KDF", nullptr);
    check(kdf != nullptr, "no KRB5KDF");
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    EVP_KDF_free(kdf);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_CIPHER, const_cast<char *>(cbcName(key)), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t *>(key.data()), key.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_CONSTANT, const_cast<uint8_t *>(constant.data()),
                                          constant.size()),
        OSSL_PARAM_construct_end()};
    Bytes out(key.size());
    const bool ok = EVP_KDF_derive(ctx, out.data(), out.size(), params) == 1;
    EVP_KDF_CTX_free(ctx);
    check(ok, "KRB5KDF derive");
    return out;
}

Bytes usageKey(const Bytes &key, int32_t usage, uint8_t kind) {
    const auto u = uint32_t(usage);
    return derive(key, {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u), kind});
}

Bytes hmac12(const Bytes &key, const Bytes &data) {
    uint8_t mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    check(HMAC(EVP_sha1(), key.data(), int(key.size()), data.data(), data.size(), mac, &length) != nullptr, "HMAC");
    return Bytes(mac, mac + 12);
}

// AES-CBC-CTS from the zero vector, the last two blocks always swapped.
Bytes cts(const Bytes &key, const Bytes &in, bool encrypt) {
    const std::string name = std::string(cbcName(key)) + "-CTS";
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr);
    check(cipher != nullptr, "no CBC-CTS");
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    static const uint8_t iv[16] = {};
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_CIPHER_PARAM_CTS_MODE, const_cast<char *>("CS3"), 0),
                           OSSL_PARAM_construct_end()};
    Bytes out(in.size() + 32);
    int n = 0, m = 0;
    const bool ok = EVP_CipherInit_ex2(ctx, cipher, key.data(), iv, encrypt ? 1 : 0, params) == 1 &&
                    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size())) == 1 &&
                    EVP_CipherFinal_ex(ctx, out.data() + n, &m) == 1;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    check(ok, "CBC-CTS");
    out.resize(size_t(n + m));
    return out;
}

}  // namespace

Bytes seal(const Bytes &key, int32_t usage, const Bytes &plain, const Bytes &confounder) {
    Bytes message = confounder;
    message.insert(message.end(), plain.begin(), plain.end());
    Bytes out = cts(usageKey(key, usage, 0xAA), message, true);
    const Bytes mac = hmac12(usageKey(key, usage, 0x55), message);
    out.insert(out.end(), mac.begin(), mac.end());
    return out;
}

bool open(const Bytes &key, int32_t usage, const Bytes &sealed, Bytes &plain) {
    if (sealed.size() < 28) return false;
    const Bytes body(sealed.begin(), sealed.end() - 12), mac(sealed.end() - 12, sealed.end());
    const Bytes message = cts(usageKey(key, usage, 0xAA), body, false);
    if (hmac12(usageKey(key, usage, 0x55), message) != mac) return false;
    plain.assign(message.begin() + 16, message.end());
    return true;
}

Bytes checksum(const Bytes &key, int32_t usage, const Bytes &data) { return hmac12(usageKey(key, usage, 0x99), data); }

Bytes stringToKey(uint32_t keyLength, const Bytes &password, const Bytes &salt, uint32_t iterations) {
    Bytes tkey(keyLength);
    static const char empty = 0;
    check(PKCS5_PBKDF2_HMAC(password.empty() ? &empty : reinterpret_cast<const char *>(password.data()),
                            int(password.size()), salt.data(), int(salt.size()), int(iterations), EVP_sha1(),
                            int(keyLength), tkey.data()) == 1,
          "PBKDF2");
    return derive(tkey, {'k', 'e', 'r', 'b', 'e', 'r', 'o', 's'});
}

}  // namespace kavtec::test::oracle

#include "evp_limit.h"

#include <nettle/pbkdf2.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void need(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "aes_bench: OpenSSL: %s\n", what);
        std::exit(1);
    }
}

std::vector<uint8_t> derive(const uint8_t *base, std::size_t length, int32_t usage, uint8_t kind)
{
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "KRB5KDF", nullptr);
    need(kdf != nullptr, "no KRB5KDF");
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    EVP_KDF_free(kdf);
    const auto u = uint32_t(usage);
    uint8_t constant[5] = {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u), kind};
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_CIPHER,
                                         const_cast<char *>(length == 16 ? "AES-128-CBC" : "AES-256-CBC"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t *>(base), length),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_CONSTANT, constant, sizeof constant),
        OSSL_PARAM_construct_end()};
    std::vector<uint8_t> key(length);
    need(EVP_KDF_derive(ctx, key.data(), key.size(), params) == 1, "KRB5KDF");
    EVP_KDF_CTX_free(ctx);
    return key;
}

} // namespace

struct EvpLimit::Impl {
    EVP_CIPHER *cipher = nullptr;
    EVP_CIPHER_CTX *encrypt = nullptr, *decrypt = nullptr;
    EVP_MAC *macAlgorithm = nullptr;
    EVP_MAC_CTX *mac = nullptr;
    std::vector<uint8_t> scratch;

    void macOf(const uint8_t *data, std::size_t n, uint8_t out[20])
    {
        std::size_t length = 0;
        need(EVP_MAC_init(mac, nullptr, 0, nullptr) == 1 && EVP_MAC_update(mac, data, n) == 1 &&
                 EVP_MAC_final(mac, out, &length, 20) == 1,
             "HMAC");
    }
    void run(EVP_CIPHER_CTX *ctx, const uint8_t *in, std::size_t n, uint8_t *out)
    {
        static const uint8_t iv[16] = {};
        int written = 0;
        need(EVP_CipherInit_ex2(ctx, nullptr, nullptr, iv, -1, nullptr) == 1 &&
                 EVP_CipherUpdate(ctx, out, &written, in, int(n)) == 1 && std::size_t(written) == n,
             "CBC-CTS");
    }
};

EvpLimit::EvpLimit(const uint8_t *base, std::size_t length, int32_t usage) : impl_(new Impl)
{
    const std::vector<uint8_t> ke = derive(base, length, usage, 0xAA), ki = derive(base, length, usage, 0x55);
    impl_->cipher = EVP_CIPHER_fetch(nullptr, length == 16 ? "AES-128-CBC-CTS" : "AES-256-CBC-CTS", nullptr);
    need(impl_->cipher != nullptr, "no CBC-CTS");
    OSSL_PARAM cts[] = {OSSL_PARAM_construct_utf8_string(OSSL_CIPHER_PARAM_CTS_MODE, const_cast<char *>("CS3"), 0),
                        OSSL_PARAM_construct_end()};
    static const uint8_t iv[16] = {};
    impl_->encrypt = EVP_CIPHER_CTX_new();
    impl_->decrypt = EVP_CIPHER_CTX_new();
    need(EVP_CipherInit_ex2(impl_->encrypt, impl_->cipher, ke.data(), iv, 1, cts) == 1 &&
             EVP_CipherInit_ex2(impl_->decrypt, impl_->cipher, ke.data(), iv, 0, cts) == 1,
         "cipher keys");
    impl_->macAlgorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    impl_->mac = EVP_MAC_CTX_new(impl_->macAlgorithm);
    OSSL_PARAM digest[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char *>("SHA1"), 0),
                           OSSL_PARAM_construct_end()};
    need(EVP_MAC_init(impl_->mac, ki.data(), ki.size(), digest) == 1, "HMAC key");
}

EvpLimit::~EvpLimit()
{
    EVP_CIPHER_CTX_free(impl_->encrypt);
    EVP_CIPHER_CTX_free(impl_->decrypt);
    EVP_CIPHER_free(impl_->cipher);
    EVP_MAC_CTX_free(impl_->mac);
    EVP_MAC_free(impl_->macAlgorithm);
    delete impl_;
}

void EvpLimit::seal(const uint8_t *plain, std::size_t n, uint8_t *out)
{
    std::vector<uint8_t> &message = impl_->scratch;
    message.resize(16 + n);
    need(RAND_bytes(message.data(), 16) == 1, "random");
    std::memcpy(message.data() + 16, plain, n);
    uint8_t mac[20];
    impl_->macOf(message.data(), message.size(), mac);
    impl_->run(impl_->encrypt, message.data(), message.size(), out);
    std::memcpy(out + message.size(), mac, 12);
}

bool EvpLimit::open(const uint8_t *in, std::size_t length, uint8_t *out)
{
    std::vector<uint8_t> &message = impl_->scratch;
    message.resize(length - 12);
    impl_->run(impl_->decrypt, in, message.size(), message.data());
    uint8_t mac[20];
    impl_->macOf(message.data(), message.size(), mac);
    if (CRYPTO_memcmp(mac, in + message.size(), 12) != 0)
        return false;
    std::memcpy(out, message.data() + 16, message.size() - 16);
    return true;
}

void nettlePbkdf2(const char *password, std::size_t passwordLength, const char *salt, std::size_t saltLength,
                  unsigned iterations, uint8_t *out, std::size_t outLength)
{
    pbkdf2_hmac_sha1(passwordLength, reinterpret_cast<const uint8_t *>(password), iterations, saltLength,
                     reinterpret_cast<const uint8_t *>(salt), outLength, out);
}

/* Whole processes for the first-use rows of aes_bench, one source built
 * several ways (FIRST_USE names the variant):
 *   1 kvcrypto: a key from a password (PBKDF2-HMAC-SHA1, 4096 rounds), one
 *     aes256-cts-hmac-sha1-96 seal of 100 bytes and one hmac-sha1-96
 *     checksum, from process start;
 *   2 evp: the same work through OpenSSL 3's EVP interface;
 *   3 des: one des-cbc-md5 seal of 100 bytes through kvcrypto (a program
 *     that uses only DES);
 *   0 nothing at all (linked with Nettle or not, as built). */
#include <stdint.h>
#include <string.h>

#if FIRST_USE == 1 || FIRST_USE == 3
#include <kavtec/kvcrypto.h>
#elif FIRST_USE == 2
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#endif

#if FIRST_USE == 1 || FIRST_USE == 2
static const char password[] = "a pass phrase", salt[] = "EXAMPLE.COMalice";
#endif

int main(void)
{
    uint8_t plain[100], out[256];
    memset(plain, 0x5A, sizeof plain);
#if FIRST_USE == 1
    Keyblock *key = NULL;
    if (kvStringToKeyParams(18, &key, sizeof password - 1, password, sizeof salt - 1, salt, 0, NULL) != 0)
        return 1;
    EncryptBlock eb;
    memset(&eb, 0, sizeof eb);
    if (kvUseEtype(18, &eb) != 0 || kvProcessKey(&eb, key) != 0 ||
        kvEncryptUsage(&eb, 1, sizeof plain, plain, out, NULL) != 0)
        return 1;
    kvFinishKey(&eb);
    Checksum sum;
    memset(&sum, 0, sizeof sum);
    if (kvCalcChecksumUsage(16, 6, sizeof plain, plain, key->length, key->contents, &sum) != 0)
        return 1;
    kvFree(sum.contents);
    kvKeyblockFree(key);
#elif FIRST_USE == 2
    uint8_t tkey[32], key[32], ke[32], ki[32], kc[32], mac[EVP_MAX_MD_SIZE], message[116];
    if (PKCS5_PBKDF2_HMAC(password, sizeof password - 1, (const uint8_t *)salt, sizeof salt - 1, 4096, EVP_sha1(),
                          32, tkey) != 1)
        return 1;
    EVP_KDF *kdf = EVP_KDF_fetch(NULL, "KRB5KDF", NULL);
    struct {
        const uint8_t *base;
        uint8_t constant[8];
        size_t length;
        uint8_t *out;
    } steps[] = {{tkey, {'k', 'e', 'r', 'b', 'e', 'r', 'o', 's'}, 8, key},
                 {key, {0, 0, 0, 1, 0xAA}, 5, ke},
                 {key, {0, 0, 0, 1, 0x55}, 5, ki},
                 {key, {0, 0, 0, 6, 0x99}, 5, kc}};
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_CIPHER, "AES-256-CBC", 0),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, (void *)steps[i].base, 32),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_CONSTANT, steps[i].constant, steps[i].length),
            OSSL_PARAM_construct_end()};
        if (EVP_KDF_derive(ctx, steps[i].out, 32, params) != 1)
            return 1;
        EVP_KDF_CTX_free(ctx);
    }
    EVP_KDF_free(kdf);
    if (RAND_bytes(message, 16) != 1)
        return 1;
    memcpy(message + 16, plain, sizeof plain);
    unsigned int macLength = 0;
    HMAC(EVP_sha1(), ki, 32, message, sizeof message, mac, &macLength);
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(NULL, "AES-256-CBC-CTS", NULL);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    static const uint8_t iv[16];
    OSSL_PARAM cts[] = {OSSL_PARAM_construct_utf8_string(OSSL_CIPHER_PARAM_CTS_MODE, "CS3", 0),
                        OSSL_PARAM_construct_end()};
    int written = 0;
    if (EVP_CipherInit_ex2(ctx, cipher, ke, iv, 1, cts) != 1 ||
        EVP_CipherUpdate(ctx, out, &written, message, sizeof message) != 1)
        return 1;
    memcpy(out + written, mac, 12);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    HMAC(EVP_sha1(), kc, 32, plain, sizeof plain, mac, &macLength);
#elif FIRST_USE == 3
    uint8_t raw[8] = {0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1};
    Keyblock key = {1, 8, raw};
    EncryptBlock eb;
    memset(&eb, 0, sizeof eb);
    if (kvUseEtype(3, &eb) != 0 || kvProcessKey(&eb, &key) != 0 || kvEncrypt(&eb, sizeof plain, plain, out, NULL) != 0)
        return 1;
    kvFinishKey(&eb);
#endif
    (void)plain;
    (void)out;
    return 0;
}

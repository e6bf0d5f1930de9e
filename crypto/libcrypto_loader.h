// OpenSSL 3's libcrypto, opened on first use rather than linked: programs
// that never touch an AES type never pay for its start-up (about 5 M
// instructions and its relocations), and its exit handler is turned off so
// that it cannot tear itself down under a caller that still holds keys.
#pragma once

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace kavtec::crypto {

// The entries this library takes from libcrypto.
struct Libcrypto {
    decltype(&EVP_CIPHER_CTX_new) cipherNew;
    decltype(&EVP_CIPHER_CTX_free) cipherFree;
    decltype(&EVP_CIPHER_CTX_set_padding) setPadding;
    decltype(&EVP_aes_128_cbc) aes128Cbc;
    decltype(&EVP_aes_256_cbc) aes256Cbc;
    decltype(&EVP_aes_128_ecb) aes128Ecb;
    decltype(&EVP_aes_256_ecb) aes256Ecb;
    decltype(&EVP_EncryptInit_ex) encryptInit;
    decltype(&EVP_EncryptUpdate) encryptUpdate;
    decltype(&EVP_DecryptInit_ex) decryptInit;
    decltype(&EVP_DecryptUpdate) decryptUpdate;
    decltype(&PKCS5_PBKDF2_HMAC) pbkdf2;
    decltype(&EVP_sha1) sha1;
    // The plain SHA-1 block interface: its state is a small struct that
    // can be copied, which keeps HMAC with precomputed pads cheap.
    int (*sha1Init)(SHA_CTX *);
    int (*sha1Update)(SHA_CTX *, const void *, size_t);
    int (*sha1Final)(unsigned char *, SHA_CTX *);
};

// The loaded library, or null when it cannot be opened (the AES types then
// answer 118). The first call opens it; later calls are one atomic load.
const Libcrypto *libcrypto();

}  // namespace kavtec::crypto

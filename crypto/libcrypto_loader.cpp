#include "crypto/libcrypto_loader.h"

#include <openssl/crypto.h>

#include <dlfcn.h>

#include <mutex>

namespace kavtec::crypto {
namespace {

template <typename F>
bool bind(void *handle, const char *name, F &slot) {
    slot = reinterpret_cast<F>(dlsym(handle, name));
    return slot != nullptr;
}

const Libcrypto *load() {
    // Kept open for the life of the process: keys made with it may be in
    // use until the very end.
    void *handle = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    static Libcrypto lib;
    decltype(&OPENSSL_init_crypto) init = nullptr;
    const bool ok = bind(handle, "OPENSSL_init_crypto", init) && bind(handle, "EVP_CIPHER_CTX_new", lib.cipherNew) &&
                    bind(handle, "EVP_CIPHER_CTX_free", lib.cipherFree) &&
                    bind(handle, "EVP_CIPHER_CTX_set_padding", lib.setPadding) &&
                    bind(handle, "EVP_aes_128_cbc", lib.aes128Cbc) && bind(handle, "EVP_aes_256_cbc", lib.aes256Cbc) &&
                    bind(handle, "EVP_aes_128_ecb", lib.aes128Ecb) && bind(handle, "EVP_aes_256_ecb", lib.aes256Ecb) &&
                    bind(handle, "EVP_EncryptInit_ex", lib.encryptInit) &&
                    bind(handle, "EVP_EncryptUpdate", lib.encryptUpdate) &&
                    bind(handle, "EVP_DecryptInit_ex", lib.decryptInit) &&
                    bind(handle, "EVP_DecryptUpdate", lib.decryptUpdate) &&
                    bind(handle, "PKCS5_PBKDF2_HMAC", lib.pbkdf2) && bind(handle, "EVP_sha1", lib.sha1) &&
                    bind(handle, "SHA1_Init", lib.sha1Init) && bind(handle, "SHA1_Update", lib.sha1Update) &&
                    bind(handle, "SHA1_Final", lib.sha1Final);
    if (!ok || init(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1) return nullptr;
    return &lib;
}

}  // namespace

const Libcrypto *libcrypto() {
    static std::once_flag once;
    static const Libcrypto *loaded = nullptr;
    std::call_once(once, [] { loaded = load(); });
    return loaded;
}

}  // namespace kavtec::crypto

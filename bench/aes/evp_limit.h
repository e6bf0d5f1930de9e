// The physical-limit row: OpenSSL 3's EVP AES-CBC-CTS (the Kerberos mode)
// and HMAC-SHA1 doing the per-message work of the sealed form, with the
// usage's keys made once: a random confounder, the MAC of confounder and
// plaintext, the encryption; and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class EvpLimit {
public:
    // The keys Ke and Ki of base key (16 or 32 bytes) for usage, derived
    // with OpenSSL's own RFC 3961 derivation.
    EvpLimit(const uint8_t *base, std::size_t length, int32_t usage);
    ~EvpLimit();
    EvpLimit(const EvpLimit &) = delete;
    EvpLimit &operator=(const EvpLimit &) = delete;
    // out takes n + 28 bytes.
    void seal(const uint8_t *plain, std::size_t n, uint8_t *out);
    // out takes length - 28 bytes; false when the MAC differs.
    bool open(const uint8_t *in, std::size_t length, uint8_t *out);

private:
    struct Impl;
    Impl *impl_;
};

// Nettle's own PBKDF2-HMAC-SHA1 of password and salt (the limit of the
// string-to-key).
void nettlePbkdf2(const char *password, std::size_t passwordLength, const char *salt, std::size_t saltLength,
                  unsigned iterations, uint8_t *out, std::size_t outLength);

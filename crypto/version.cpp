// kvCryptoVersion: the library's version text. The Kerberos library requires
// major version 6 or later.

#include <kavtec/kvcrypto.h>

#include <cstring>

extern "C" KVCRYPTO_API uint32_t kvCryptoVersion(uint32_t length, char *buffer) noexcept {
    static constexpr char text[] = "6.00";
    constexpr uint32_t n = sizeof text - 1;
    if (buffer == nullptr || length == 0) return 0;
    if (n < length) {
        std::memcpy(buffer, text, n + 1);
        return n;
    }
    std::memcpy(buffer, text, length - 1);
    buffer[length - 1] = '\0';
    return length - 1;
}

// The AES encryption and checksum types written out once more over OpenSSL
// 3 (its KRB5KDF key derivation, AES-CBC-CTS in the Kerberos mode, HMAC and
// PBKDF2), as an oracle the library's own implementation is compared with.
#pragma once

#include <cstdint>
#include <vector>

namespace kavtec::test::oracle {

using Bytes = std::vector<uint8_t>;

// The sealed form for key (16 or 32 bytes) and usage; confounder is 16 bytes.
Bytes seal(const Bytes &key, int32_t usage, const Bytes &plain, const Bytes &confounder);
// The plaintext, or false when the integrity check fails.
bool open(const Bytes &key, int32_t usage, const Bytes &sealed, Bytes &plain);
// hmac-sha1-96 under the usage's checksum key.
Bytes checksum(const Bytes &key, int32_t usage, const Bytes &data);
// The key made from a password (PBKDF2-HMAC-SHA1, then DK "kerberos").
Bytes stringToKey(uint32_t keyLength, const Bytes &password, const Bytes &salt, uint32_t iterations);

}  // namespace kavtec::test::oracle

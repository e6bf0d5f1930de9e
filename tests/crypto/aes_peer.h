// The peer's Kerberos library seen through plain C calls (its headers name
// records the way ours do, so they stay in aes_peer.c).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Each returns 0 on success; out receives at most *out_length bytes and
 * *out_length is set to the length produced. */
int peer_encrypt(int etype, const uint8_t *key, size_t key_length, int usage, const uint8_t *in, size_t length,
                 uint8_t *out, size_t *out_length);
int peer_decrypt(int etype, const uint8_t *key, size_t key_length, int usage, const uint8_t *in, size_t length,
                 uint8_t *out, size_t *out_length);
int peer_checksum(int etype, int cksumtype, const uint8_t *key, size_t key_length, int usage, const uint8_t *in,
                  size_t length, uint8_t *out, size_t *out_length);
int peer_string_to_key(int etype, const char *password, const uint8_t *salt, size_t salt_length, uint8_t *out,
                       size_t *out_length);

#ifdef __cplusplus
}
#endif

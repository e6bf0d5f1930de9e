// The peer's Kerberos library (krb5_encrypt, krb5_decrypt,
// krb5_string_to_key) behind plain C calls: its headers name records the
// way ours do.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One key of etype, kept between calls; 0 on success. */
int peer_key(int etype, const uint8_t *key, size_t length);
/* Seals or opens with the key for usage; the output length is returned
 * through *out_length (at most its value on entry). */
int peer_encrypt(int usage, const uint8_t *in, size_t length, uint8_t *out, size_t *out_length);
int peer_decrypt(int usage, const uint8_t *in, size_t length, uint8_t *out, size_t *out_length);
/* The key of a password and salt (pw-salt), out 32 bytes at most. */
int peer_string_to_key(int etype, const char *password, const char *salt, uint8_t *out, size_t *out_length);
void peer_done(void);

#ifdef __cplusplus
}
#endif

/*
 * Runs single Kerberos operations through the krb5 library and returns the results in plain byte
 * buffers. The three keyed calls get a context and a crypto handle from with_crypto, perform one
 * operation, copy the library's result out through hand_out and then release everything; deriving
 * a key from a password needs only the context. Nothing is kept between calls.
 */
#include "aes_peer.h"

#include <krb5.h>
#include <string.h>

/* On success the caller owns both handles and must destroy the crypto before the context. On
   failure the caller has nothing to release, because a context already made is freed here. */
static int with_crypto(int etype, const uint8_t *key, size_t key_length, krb5_context *ctx, krb5_crypto *crypto) {
    if (krb5_init_context(ctx) != 0) return -1;
    krb5_keyblock kb;
    kb.keytype = etype;
    kb.keyvalue.length = key_length;
    kb.keyvalue.data = (void *)key;
    if (krb5_crypto_init(*ctx, &kb, (krb5_enctype)etype, crypto) != 0) {
        krb5_free_context(*ctx);
        return -1;
    }
    return 0;
}

/* *out_length is the capacity on entry and the result's length on return. A result that does not
   fit gives -1 before anything is written, and *out_length keeps its old value. */
static int hand_out(const void *data, size_t length, uint8_t *out, size_t *out_length) {
    if (length > *out_length) return -1;
    /* An empty result may come with a null data pointer, which memcpy must not be given even for
       zero bytes. */
    if (length != 0) memcpy(out, data, length);
    *out_length = length;
    return 0;
}

int peer_encrypt(int etype, const uint8_t *key, size_t key_length, int usage, const uint8_t *in, size_t length,
                 uint8_t *out, size_t *out_length) {
    krb5_context ctx;
    krb5_crypto crypto;
    if (with_crypto(etype, key, key_length, &ctx, &crypto) != 0) return -1;
    krb5_data result;
    int rc = krb5_encrypt(ctx, crypto, usage, in, length, &result);
    if (rc == 0) {
        /* The result exists only after a successful call, and it is freed whether or not the copy
           fitted. */
        rc = hand_out(result.data, result.length, out, out_length);
        krb5_data_free(&result);
    }
    krb5_crypto_destroy(ctx, crypto);
    krb5_free_context(ctx);
    return rc;
}

int peer_decrypt(int etype, const uint8_t *key, size_t key_length, int usage, const uint8_t *in, size_t length,
                 uint8_t *out, size_t *out_length) {
    krb5_context ctx;
    krb5_crypto crypto;
    if (with_crypto(etype, key, key_length, &ctx, &crypto) != 0) return -1;
    krb5_data result;
    int rc = krb5_decrypt(ctx, crypto, usage, (void *)in, length, &result);
    if (rc == 0) {
        rc = hand_out(result.data, result.length, out, out_length);
        krb5_data_free(&result);
    }
    krb5_crypto_destroy(ctx, crypto);
    krb5_free_context(ctx);
    return rc;
}

int peer_checksum(int etype, int cksumtype, const uint8_t *key, size_t key_length, int usage, const uint8_t *in,
                  size_t length, uint8_t *out, size_t *out_length) {
    krb5_context ctx;
    krb5_crypto crypto;
    if (with_crypto(etype, key, key_length, &ctx, &crypto) != 0) return -1;
    Checksum sum;
    int rc = krb5_create_checksum(ctx, crypto, usage, cksumtype, (void *)in, length, &sum);
    if (rc == 0) {
        rc = hand_out(sum.checksum.data, sum.checksum.length, out, out_length);
        free_Checksum(&sum);
    }
    krb5_crypto_destroy(ctx, crypto);
    krb5_free_context(ctx);
    return rc;
}

int peer_string_to_key(int etype, const char *password, const uint8_t *salt, size_t salt_length, uint8_t *out,
                       size_t *out_length) {
    krb5_context ctx;
    if (krb5_init_context(&ctx) != 0) return -1;
    krb5_salt s;
    s.salttype = KRB5_PW_SALT;
    s.saltvalue.length = salt_length;
    s.saltvalue.data = (void *)salt;
    krb5_keyblock kb;
    int rc = krb5_string_to_key_salt(ctx, (krb5_enctype)etype, password, s, &kb);
    if (rc == 0) {
        rc = hand_out(kb.keyvalue.data, kb.keyvalue.length, out, out_length);
        krb5_free_keyblock_contents(ctx, &kb);
    }
    krb5_free_context(ctx);
    return rc;
}

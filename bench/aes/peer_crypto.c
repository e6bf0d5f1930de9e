#include "peer_crypto.h"

#include <krb5.h>
#include <string.h>

static krb5_context context;
static krb5_crypto crypto;

int peer_key(int etype, const uint8_t *key, size_t length) {
    if (!context && krb5_init_context(&context) != 0) return -1;
    if (crypto) krb5_crypto_destroy(context, crypto);
    crypto = NULL;
    krb5_keyblock kb;
    kb.keytype = etype;
    kb.keyvalue.length = length;
    kb.keyvalue.data = (void *)key;
    return krb5_crypto_init(context, &kb, (krb5_enctype)etype, &crypto);
}

static int hand_out(krb5_data *d, uint8_t *out, size_t *out_length) {
    int rc = d->length <= *out_length ? 0 : -1;
    if (rc == 0) {
        memcpy(out, d->data, d->length);
        *out_length = d->length;
    }
    krb5_data_free(d);
    return rc;
}

int peer_encrypt(int usage, const uint8_t *in, size_t length, uint8_t *out, size_t *out_length) {
    krb5_data d;
    if (krb5_encrypt(context, crypto, usage, in, length, &d) != 0) return -1;
    return hand_out(&d, out, out_length);
}

int peer_decrypt(int usage, const uint8_t *in, size_t length, uint8_t *out, size_t *out_length) {
    krb5_data d;
    if (krb5_decrypt(context, crypto, usage, (void *)in, length, &d) != 0) return -1;
    return hand_out(&d, out, out_length);
}

int peer_string_to_key(int etype, const char *password, const char *salt, uint8_t *out, size_t *out_length) {
    if (!context && krb5_init_context(&context) != 0) return -1;
    krb5_salt s;
    s.salttype = KRB5_PW_SALT;
    s.saltvalue.length = strlen(salt);
    s.saltvalue.data = (void *)salt;
    krb5_keyblock kb;
    if (krb5_string_to_key_salt(context, (krb5_enctype)etype, password, s, &kb) != 0) return -1;
    int rc = kb.keyvalue.length <= *out_length ? 0 : -1;
    if (rc == 0) {
        memcpy(out, kb.keyvalue.data, kb.keyvalue.length);
        *out_length = kb.keyvalue.length;
    }
    krb5_free_keyblock_contents(context, &kb);
    return rc;
}

void peer_done(void) {
    if (crypto) krb5_crypto_destroy(context, crypto);
    if (context) krb5_free_context(context);
    crypto = NULL;
    context = NULL;
}

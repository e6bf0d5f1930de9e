#include "peer_exchanges.h"

#include <krb5.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

static krb5_context context;
static krb5_ccache cache;

int peer_open(const char *krb5_conf, const char *cache_path)
{
    setenv("KRB5_CONFIG", krb5_conf, 1);
    if (krb5_init_context(&context))
        return -1;
    char name[4096];
    snprintf(name, sizeof name, "FILE:%s", cache_path);
    return krb5_cc_resolve(context, name, &cache) ? -1 : 0;
}

int peer_initial_ticket(const char *principal, const char *password)
{
    krb5_principal client = NULL;
    krb5_get_init_creds_opt *opt = NULL;
    krb5_creds creds;
    memset(&creds, 0, sizeof creds);
    int rc = krb5_parse_name(context, principal, &client);
    if (!rc)
        rc = krb5_get_init_creds_opt_alloc(context, &opt);
    if (!rc) {
        /* Our default list, in its order. */
        static krb5_enctype etypes[] = {ETYPE_AES256_CTS_HMAC_SHA1_96, ETYPE_AES128_CTS_HMAC_SHA1_96,
                                        ETYPE_DES_CBC_MD5, ETYPE_DES_CBC_CRC};
        krb5_get_init_creds_opt_set_etype_list(opt, etypes, 4);
        krb5_get_init_creds_opt_set_tkt_life(opt, 8 * 3600);
        /* What our side asks for: neither forwardable nor proxiable. */
        krb5_get_init_creds_opt_set_forwardable(opt, 0);
        krb5_get_init_creds_opt_set_proxiable(opt, 0);
        rc = krb5_get_init_creds_password(context, &creds, client, password, NULL, NULL, 0, NULL, opt);
    }
    if (!rc)
        rc = krb5_cc_initialize(context, cache, client);
    if (!rc)
        rc = krb5_cc_store_cred(context, cache, &creds);
    krb5_free_cred_contents(context, &creds);
    if (opt)
        krb5_get_init_creds_opt_free(context, opt);
    krb5_free_principal(context, client);
    return rc;
}

int peer_service_ticket(const char *service)
{
    krb5_creds in, *out = NULL;
    memset(&in, 0, sizeof in);
    krb5_kdc_flags flags;
    flags.i = 0;
    int rc = krb5_cc_get_principal(context, cache, &in.client);
    if (!rc)
        rc = krb5_parse_name(context, service, &in.server);
    if (!rc)
        rc = krb5_get_kdc_cred(context, cache, flags, NULL, NULL, &in, &out);
    if (out)
        krb5_free_creds(context, out);
    krb5_free_cred_contents(context, &in);
    return rc;
}

void peer_close(void)
{
    if (cache)
        krb5_cc_close(context, cache);
    if (context)
        krb5_free_context(context);
}

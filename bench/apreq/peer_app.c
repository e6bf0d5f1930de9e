#include "peer_app.h"

#include <krb5.h>
#include <stdlib.h>
#include <string.h>

static krb5_context context;
static krb5_creds creds;
static krb5_auth_context requests, replies;
static krb5_data ap_rep;

int peer_app_open(const char *krb5_conf, const char *client, const uint8_t *ticket, size_t ticket_length,
                  int32_t keytype, const uint8_t *key, size_t key_length)
{
    setenv("KRB5_CONFIG", krb5_conf, 1);
    if (krb5_init_context(&context))
        return -1;
    memset(&creds, 0, sizeof creds);
    if (krb5_parse_name(context, client, &creds.client) || krb5_parse_name(context, "host/localhost@TEST.REALM", &creds.server))
        return -1;
    creds.session.keytype = keytype;
    if (krb5_data_copy(&creds.session.keyvalue, key, key_length) || krb5_data_copy(&creds.ticket, ticket, ticket_length))
        return -1;
    creds.times.authtime = creds.times.starttime = (krb5_timestamp)time(NULL);
    creds.times.endtime = creds.times.authtime + 36000;
    static unsigned char loopback[4] = {127, 0, 0, 1};
    krb5_address local = {KRB5_ADDRESS_INET, {4, loopback}};
    for (krb5_auth_context *ac = &requests; ac; ac = ac == &requests ? &replies : NULL) {
        if (krb5_auth_con_init(context, ac))
            return -1;
        krb5_auth_con_setflags(context, *ac, 0); /* no timestamps or sequence numbers, as on our side */
        krb5_auth_con_setaddrs(context, *ac, &local, NULL);
    }
    /* The reply context holds one authenticator for its AP-REP to match. */
    krb5_data out;
    if (krb5_mk_req_extended(context, &replies, AP_OPTS_MUTUAL_REQUIRED, NULL, &creds, &out))
        return -1;
    krb5_data_free(&out);
    return 0;
}

int peer_mk_req(size_t *length)
{
    krb5_data out;
    int rc = krb5_mk_req_extended(context, &requests, AP_OPTS_MUTUAL_REQUIRED, NULL, &creds, &out);
    if (rc == 0) {
        *length = out.length;
        krb5_data_free(&out);
    }
    return rc;
}

int peer_reply_time(int32_t *ctime, int32_t *cusec)
{
    /* The context keeps the last authenticator it built (the library's
     * copy function wants fields mk_req leaves out). */
    if (!replies->authenticator)
        return -1;
    *ctime = (int32_t)replies->authenticator->ctime;
    *cusec = (int32_t)replies->authenticator->cusec;
    return 0;
}

void peer_set_ap_rep(const uint8_t *data, size_t length) { krb5_data_copy(&ap_rep, data, length); }

int peer_rd_rep(void)
{
    krb5_ap_rep_enc_part *part = NULL;
    int rc = krb5_rd_rep(context, replies, &ap_rep, &part);
    if (rc == 0)
        krb5_free_ap_rep_enc_part(context, part);
    return rc;
}

int peer_priv_round(const uint8_t *data, size_t length, size_t *sealed_length)
{
    krb5_data in = {length, (void *)data}, sealed, opened;
    int rc = krb5_mk_priv(context, requests, &in, &sealed, NULL);
    if (rc)
        return rc;
    *sealed_length = sealed.length;
    rc = krb5_rd_priv(context, requests, &sealed, &opened, NULL);
    krb5_data_free(&sealed);
    if (rc == 0)
        krb5_data_free(&opened);
    return rc;
}

void peer_app_close(void)
{
    krb5_data_free(&ap_rep);
    krb5_auth_con_free(context, requests);
    krb5_auth_con_free(context, replies);
    krb5_free_cred_contents(context, &creds);
    krb5_free_context(context);
}

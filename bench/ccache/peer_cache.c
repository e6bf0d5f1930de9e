#include "peer_cache.h"

#include <krb5.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static krb5_context context;
static krb5_ccache cache;
static krb5_principal client;

int peer_cache_open(const char *path)
{
    char name[4096];
    if (krb5_init_context(&context))
        return -1;
    snprintf(name, sizeof name, "FILE:%s", path);
    if (krb5_cc_resolve(context, name, &cache) || krb5_parse_name(context, "alice@R1", &client))
        return -1;
    return krb5_cc_initialize(context, cache, client) ? -1 : 0;
}

static int server_of(int index, krb5_principal *out)
{
    char name[64];
    snprintf(name, sizeof name, "host/h%d@R1", index);
    return krb5_parse_name(context, name, out);
}

int peer_cache_store(int index, int ticket_length)
{
    static unsigned char key[8] = {'8', 'b', 'y', 't', 'e', 'k', 'e', 'y'};
    krb5_creds creds;
    memset(&creds, 0, sizeof creds);
    creds.client = client;
    if (server_of(index, &creds.server))
        return -1;
    creds.session.keytype = 1;
    creds.session.keyvalue.length = sizeof key;
    creds.session.keyvalue.data = key;
    creds.times.authtime = 1000;
    creds.times.starttime = 1000;
    creds.times.endtime = 2000;
    creds.times.renew_till = 3000;
    creds.flags.i = 0;
    void *ticket = malloc((size_t)ticket_length);
    memset(ticket, 't', (size_t)ticket_length);
    creds.ticket.length = (size_t)ticket_length;
    creds.ticket.data = ticket;
    int rc = krb5_cc_store_cred(context, cache, &creds);
    free(ticket);
    krb5_free_principal(context, creds.server);
    return rc;
}

int peer_cache_list(void)
{
    krb5_cc_cursor cursor;
    krb5_creds creds;
    int count = 0;
    if (krb5_cc_start_seq_get(context, cache, &cursor))
        return -1;
    while (krb5_cc_next_cred(context, cache, &cursor, &creds) == 0) {
        ++count;
        krb5_free_cred_contents(context, &creds);
    }
    krb5_cc_end_seq_get(context, cache, &cursor);
    return count;
}

int peer_cache_lookup(int index)
{
    krb5_creds match, found;
    memset(&match, 0, sizeof match);
    match.client = client;
    if (server_of(index, &match.server))
        return -1;
    int rc = krb5_cc_retrieve_cred(context, cache, 0, &match, &found);
    if (rc == 0)
        krb5_free_cred_contents(context, &found);
    krb5_free_principal(context, match.server);
    return rc;
}

void peer_cache_close(void)
{
    if (cache)
        krb5_cc_destroy(context, cache);
    if (client)
        krb5_free_principal(context, client);
    if (context)
        krb5_free_context(context);
    cache = NULL;
    client = NULL;
    context = NULL;
}

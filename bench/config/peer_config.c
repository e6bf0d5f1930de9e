#include "peer_config.h"

#include <krb5.h>
#include <stddef.h>

static krb5_context context;
static krb5_config_section *kept;

int peer_config_open(void) { return krb5_init_context(&context) ? -1 : 0; }

int peer_config_parse(const char *path)
{
    krb5_config_section *section = NULL;
    if (krb5_config_parse_file(context, path, &section))
        return -1;
    krb5_config_file_free(context, section);
    return 0;
}

int peer_config_context(void)
{
    krb5_context fresh = NULL;
    int rc = krb5_init_context(&fresh);
    if (fresh)
        krb5_free_context(fresh);
    return rc ? -1 : 0;
}

int peer_config_keep(const char *path) { return krb5_config_parse_file(context, path, &kept) ? -1 : 0; }

int peer_config_realm_lookup(const char *unused)
{
    (void)unused;
    char **kdcs = krb5_config_get_strings(context, kept, "realms", "EXAMPLE.COM", "kdc", NULL);
    if (kdcs == NULL)
        return -1;
    krb5_config_free_strings(kdcs);
    return 0;
}

void peer_config_close(void)
{
    if (kept)
        krb5_config_file_free(context, kept);
    if (context)
        krb5_free_context(context);
    kept = NULL;
    context = NULL;
}

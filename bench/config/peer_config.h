/* The peer's side of the configuration benchmark: its library parsing a
 * krb5.conf that says what tests/config/fixtures/basic.reg says. */
#ifndef KAVTEC_BENCH_PEER_CONFIG_H
#define KAVTEC_BENCH_PEER_CONFIG_H
#ifdef __cplusplus
extern "C" {
#endif

int peer_config_open(void);       /* 0 on success */
int peer_config_parse(const char *path); /* parses and releases the file; 0 on success */
/* A new library context (it reads the file $KRB5_CONFIG names), released
 * again; 0 on success. */
int peer_config_context(void);
int peer_config_realm_lookup(const char *path_unused); /* one KDC list lookup; 0 when found */
int peer_config_keep(const char *path);  /* parses once and keeps it for lookups */
void peer_config_close(void);

#ifdef __cplusplus
}
#endif
#endif

/* The peer library's side of the application-message benchmark: one
 * authentication context over fixed credentials. 0 on success. */
#ifndef KAVTEC_BENCH_PEER_APP_H
#define KAVTEC_BENCH_PEER_APP_H
#include <stddef.h>
#include <stdint.h>

int peer_app_open(const char *krb5_conf, const char *client, const uint8_t *ticket, size_t ticket_length,
                  int32_t keytype, const uint8_t *key, size_t key_length);
/* One AP-REQ (mutual authentication asked); *length its size. */
int peer_mk_req(size_t *length);
/* The authenticator time of the reply context, to build its AP-REP from. */
int peer_reply_time(int32_t *ctime, int32_t *cusec);
void peer_set_ap_rep(const uint8_t *data, size_t length);
int peer_rd_rep(void);
/* Seals data as a KRB-PRIV and opens it again; *length the message's size. */
int peer_priv_round(const uint8_t *data, size_t length, size_t *sealed_length);
void peer_app_close(void);
#endif

/* The peer's side of the cache benchmark: Heimdal's FILE credentials cache
 * through its own library, filled with the same credentials as ours. */
#ifndef KAVTEC_BENCH_PEER_CACHE_H
#define KAVTEC_BENCH_PEER_CACHE_H
#ifdef __cplusplus
extern "C" {
#endif

/* Makes FILE:path hold alice@R1 and no credentials; 0 on success. */
int peer_cache_open(const char *path);
/* Stores host/h<index>@R1 with a ticket of ticket_length bytes. */
int peer_cache_store(int index, int ticket_length);
/* Reads every credential; the count, or -1. */
int peer_cache_list(void);
/* Finds host/h<index>@R1; 0 when found. */
int peer_cache_lookup(int index);
void peer_cache_close(void);

#ifdef __cplusplus
}
#endif
#endif

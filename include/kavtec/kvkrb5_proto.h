/* kvkrb5_proto.h - included by kvkrb5.h: the DER codec's exports, KDC
 * location and transport, and the initial- and ticket-granting exchanges. */
#ifndef KAVTEC_KVKRB5_PROTO_H
#define KAVTEC_KVKRB5_PROTO_H
#include <kavtec/kvkrb5.h>
#ifdef __cplusplus
extern "C" {
#endif

/* asn1 begin */
/* The DER encoders and decoders are internal to the library: the exchanges
 * below (k5GetInTktWithPassword, k5MkReq, k5RdPriv, k5MkError, k5RdError,
 * ...) are the exported way to build and read Kerberos messages. */
/* asn1 end */

/* ---- KDC location and transport ----------------------------------------
 * Decorated names: _k5osGetAdminHst@8 is k5osGetAdminHst, _k5osLocalAddr@4
 * k5osLocalAddr, _k5osNetRead@16 k5osNetRead, _k5osNetWrite@12 k5osNetWrite,
 * _k5osWriteMessage@8 k5osWriteMessage, _k5osReadMessage@8 k5osReadMessage.
 * A configured server name may carry a port ("host:port"). */

/* The KDC names of the principal's realm: a null-terminated array of
 * strings, each and the array freed with k5Free. An unknown realm gives 0
 * and *out null. */
KVKRB5_API int32_t k5osGetKrbHst(const Principal *principal, char ***out) KVKRB5_NOEXCEPT;
/* The realm's administration server: { name, null }, freed as above. */
KVKRB5_API int32_t k5osGetAdminHst(const Buffer *realm, char ***out) KVKRB5_NOEXCEPT;
/* service/host@realm for a host (null: this host) and a service (null:
 * "host"); name type 0 (host name used as given) or 3 (host name
 * canonicalised through the resolver and lower-cased), else 190. 114 for a
 * host that does not resolve, 191 when no realm is found. */
KVKRB5_API int32_t k5osSNameToPrincipal(struct Ctx *ctx, const char *host, const char *service,
                                        int32_t name_type, Principal **out) KVKRB5_NOEXCEPT;
/* The local host's IPv4 addresses (type 2): free with k5FreeAddresses. */
KVKRB5_API int32_t k5osLocalAddr(Address ***out) KVKRB5_NOEXCEPT;
/* Stream socket I/O with a 2-second stall limit per wait. Read: up to
 * length bytes into buffer, *count received (a silence ends the read
 * successfully with what came). Write: all of buffer, or 176 when the peer
 * stalls and the message is left unfinished. 131 connection aborted, 172 wait failed, 174 sockets not
 * started, 175 / 176 receive / send failed. */
KVKRB5_API int32_t k5osNetRead(int32_t socket, int32_t length, void *buffer, int32_t *count) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5osNetWrite(int32_t socket, int32_t length, const void *buffer) KVKRB5_NOEXCEPT;
/* Messages framed by a 4-byte length in network order. ReadMessage hands
 * out a new buffer record (k5FreeBuffer); 131 when the peer sends fewer
 * bytes than it announced. */
KVKRB5_API int32_t k5osWriteMessage(int32_t socket, const Buffer *message) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5osReadMessage(int32_t socket, Buffer **out) KVKRB5_NOEXCEPT;

/* ---- Initial tickets ---------------------------------------------------- */

/* Initial tickets with a password. creds holds the client, the server and
 * the requested start, end and renewal times (0 where not asked for); on
 * success it is completed (key, times, flags, addresses, ticket) and
 * stored in cache. addresses: null for all local addresses. pa_types: a
 * 0-terminated list of preauthentication types to send at once, or null.
 * reply: when given, receives the decoded reply (k5FreeKdcRep) on success.
 * The status also becomes the context's last error; a KRB-ERROR that ended
 * the exchange is kept in the context (k5CtxGetError). */
KVKRB5_API int32_t k5GetInTktWithPassword(struct Ctx *ctx, Address **addresses, const int32_t *pa_types,
                                          int32_t password_length, const char *password,
                                          struct CCache *cache, Creds *creds, KdcRep **reply) KVKRB5_NOEXCEPT;
/* Re-initializes the context's cache for its principal and obtains a
 * ticket-granting ticket with the password, the context's lifetimes and
 * the realm's preauthentication list. 113 without a password. */
KVKRB5_API int32_t k5Init(struct Ctx *ctx, int32_t password_length, const char *password) KVKRB5_NOEXCEPT;
/* Initial tickets with a key table's keys instead of a password (services,
 * scripts): as k5GetInTktWithPassword and k5Init, the client's key for each
 * type is the newest key version of that type that entries (from k5ktRead)
 * hold for the client, and the request offers only the configured types
 * the table has keys for. 150 when it has none for the client. */
KVKRB5_API int32_t k5GetInTktWithKeytab(struct Ctx *ctx, Address **addresses, const int32_t *pa_types,
                                        struct KeytabEntry *const *entries, struct CCache *cache, Creds *creds,
                                        KdcRep **reply) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5InitWithKeytab(struct Ctx *ctx, struct KeytabEntry *const *entries) KVKRB5_NOEXCEPT;
/* The keys of client's password as the KDC has them, for a key table: for
 * each type of the 0-ended list etypes one initial exchange offering that
 * type alone (with ctx's realm, preauthentication list and lifetime), so
 * that the key is made with the salt and parameters the KDC names and is
 * proven by the reply opening; each entry carries the reply's key version
 * and the time now. Types the KDC has no key of are left out; when none
 * is left, the last exchange's code. Free with k5ktFreeEntries. */
KVKRB5_API int32_t k5ktKeysFromPassword(struct Ctx *ctx, const Principal *client, const int32_t *etypes,
                                        int32_t password_length, const char *password,
                                        struct KeytabEntry ***entries) KVKRB5_NOEXCEPT;
/* Opens a service ticket (the DER of a Ticket, as a cache keeps it) with
 * the key that entries hold for the ticket's server, its type and key
 * version: the check that a host's key table matches the KDC. *kvno gets
 * the key version used. 150 when the table has no such key, 111 when the
 * key does not open it. Free *out with k5FreeEncTktPart. */
KVKRB5_API int32_t k5ktOpenTicket(const Buffer *ticket, struct KeytabEntry *const *entries, EncTktPart **out,
                                  uint32_t *kvno) KVKRB5_NOEXCEPT;
/* Whether this process's initial requests without addresses of their own
 * name the host's addresses: 1 no (addressless tickets, which survive a
 * change of network or NAT), 0 yes, -1 as the realm's (else the machine's)
 * DEFAULTS value AddresslessTickets (REG_DWORD 1 or 0) says, the host's
 * addresses when it is absent. 113 for another mode. */
KVKRB5_API int32_t k5SetAddressless(int32_t mode) KVKRB5_NOEXCEPT;

/* ---- Service tickets ---------------------------------------------------- */

#define K5_GC_USER_USER 1  /* the in-credentials carry a second ticket */
#define K5_GC_CACHED 2     /* look in the cache only */

/* Renews the cache's ticket-granting ticket (a TGS request with the renew
 * option) and replaces the cache's contents with the renewed ticket. 13
 * when the ticket is not renewable, the KDC's code when its renewal time
 * has passed, 181 when the cache has no ticket-granting ticket. */
KVKRB5_API int32_t k5RenewTgt(struct Ctx *ctx, struct CCache *cache) KVKRB5_NOEXCEPT;

/* A ticket for in->server: from the cache, else from the KDCs (walking
 * across realms when needed), storing every ticket obtained. *out is new
 * (k5FreeCreds). 181 when nothing is cached and K5_GC_CACHED is set. */
KVKRB5_API int32_t k5GetCredentials(struct Ctx *ctx, int32_t options, struct CCache *cache, Creds *in,
                                    Creds **out) KVKRB5_NOEXCEPT;
/* _k5GetCredFromKdc@24: the KDC side of k5GetCredentials. *tgts receives
 * the ticket-granting tickets obtained on the way (k5FreeTgtCreds), or null
 * when there were none. */
KVKRB5_API int32_t k5GetCredFromKdc(struct Ctx *ctx, int32_t options, struct CCache *cache, Creds *in,
                                    Creds **out, Creds ***tgts) KVKRB5_NOEXCEPT;

/* ---- Application requests and replies ------------------------------------
 * Decorated names: _k5MkReq@28 is k5MkReq, _k5generateSubKey@8
 * k5generateSubKey. */

#define K5_AP_OPTS_USE_SESSION_KEY 0x40000000
#define K5_AP_OPTS_MUTUAL_REQUIRED 0x20000000
#define K5_AP_OPTS_LOCAL_SUBKEY 0x00000001 /* asks for a local sub-key; sent as given */

/* An AP-REQ for service/host (null host: this host; null service: "host")
 * with a ticket from cache (obtained from the KDCs when not cached).
 * app_data may be null. *out is filled: its data is new (k5Free). */
KVKRB5_API int32_t k5MkReq(struct Ctx *ctx, int32_t ap_options, const char *service, const char *host,
                           const Buffer *app_data, struct CCache *cache, Buffer *out) KVKRB5_NOEXCEPT;
/* An AP-REQ from credentials that carry a ticket (130 otherwise). The
 * context's authentication context (made when missing) takes the session
 * key, a sequence number when its flags ask for one, a local sub-key when
 * ap_options has K5_AP_OPTS_LOCAL_SUBKEY, and the authenticator built,
 * which is sealed with the session key's own encryption type.
 * 33 / 32 for a ticket not yet valid / expired beyond the clock skew. On
 * failure creds are untouched and *out is left unset. */
KVKRB5_API int32_t k5MkReqExtended(struct Ctx *ctx, int32_t ap_options, const Buffer *app_data, Creds *creds,
                                   Buffer *out) KVKRB5_NOEXCEPT;
/* Opens an AP-REP with key: *out is new (k5FreeApRepEncPart). 129 for
 * anything but an AP-REP, 126 for a key of no known type, 125 for an
 * enc-part of no known type, 111 for a wrong key or a changed message. */
KVKRB5_API int32_t k5RdRep(const Buffer *in, const Keyblock *key, ApRepEncPart **out) KVKRB5_NOEXCEPT;
/* A new random key of key's type (a DES key for every DES type); release it
 * with kvKeyblockFree, which wipes it. 126 for an unknown type. */
KVKRB5_API int32_t k5generateSubKey(const Keyblock *key, Keyblock **out) KVKRB5_NOEXCEPT;
/* A random 32-bit initial sequence number (126 for an unknown key type). */
KVKRB5_API int32_t k5GenerateSeqNumber(const Keyblock *key, int32_t *out) KVKRB5_NOEXCEPT;

/* ---- Private messages, errors and sendauth --------------------------------
 * Decorated names: _k5MkPriv@44 is k5MkPriv, _k5RdPriv@40 k5RdPriv. */

#define K5_PRIV_VERSION 128
#define K5_PRIV_NO_TIMESTAMP 1 /* the only mode offered: no replay cache */
#define K5_PRIV_SEQUENCE 2     /* carry and check sequence numbers */

/* Seals user_data as a KRB-PRIV. version must be K5_PRIV_VERSION (102);
 * rcache must be null (116); flags without K5_PRIV_NO_TIMESTAMP give 188.
 * ivec (or null) holds kvEtypeBlockLength(etype) bytes and receives the
 * chaining state for the next message. *out is filled (data: k5Free). */
KVKRB5_API int32_t k5MkPriv(int32_t version, const Buffer *user_data, int32_t etype, const Keyblock *key,
                            const Address *sender, const Address *recipient, int32_t seq_number,
                            int32_t flags, void *rcache, uint8_t *ivec, Buffer *out) KVKRB5_NOEXCEPT;
/* Opens a KRB-PRIV. 129 for anything else, 116 without
 * K5_PRIV_NO_TIMESTAMP or with an rcache, 141 for another sequence number
 * (with K5_PRIV_SEQUENCE), 140 when its recipient address is not one of
 * this host's, 111 for a wrong key or a changed message. sender and
 * recipient are not consulted. *out is filled with the user data (k5Free). */
KVKRB5_API int32_t k5RdPriv(int32_t version, const Buffer *in, const Keyblock *key, const Address *sender,
                            const Address *recipient, int32_t seq_number, int32_t flags, uint8_t *ivec,
                            void *rcache, Buffer *out) KVKRB5_NOEXCEPT;
/* Encodes a KRB-ERROR record; *out is filled (data: k5Free). */
KVKRB5_API int32_t k5MkError(const KrbError *error, Buffer *out) KVKRB5_NOEXCEPT;
/* Decodes a KRB-ERROR (129 for anything else); *out: k5FreeError. */
KVKRB5_API int32_t k5RdError(const Buffer *in, KrbError **out) KVKRB5_NOEXCEPT;
/* The client side of authentication on a connected stream socket: one
 * length-prefixed AP-REQ written and, with K5_AP_OPTS_MUTUAL_REQUIRED, one
 * AP-REP read and opened with the session key. No version exchange is sent
 * (app_version is not used). client null: the cache's principal; cache
 * null: the context's. in_creds with a ticket are used as they are.
 * *seq_out is set to 0; *rep_out (or null) receives the AP-REP's part
 * (k5FreeApRepEncPart), *out_creds (or null) the credentials used
 * (k5FreeCreds). */
KVKRB5_API int32_t k5SendAuth(struct Ctx *ctx, int32_t *socket, const char *app_version, Principal *client,
                              Principal *server, int32_t ap_options, const Buffer *app_data, Creds *in_creds,
                              struct CCache *cache, int32_t *seq_out, ApRepEncPart **rep_out,
                              Creds **out_creds) KVKRB5_NOEXCEPT;

/* ---- Password change -------------------------------------------------------
 * Changes the context's principal's password on the realm's password server
 * (the realm's PasswordProtocol: absent or "V5CPWS01" for the CHANGEPW
 * exchange on AdminServer, port kerberos-adm or 749; "kpasswd" for the
 * kpasswd protocol, AdminServer port 464 unless "host:port"). 0 changed,
 * 105 a null password, 223 refused by the server (its text is shown through
 * the UI provider's message box, owned by owner), otherwise the failing
 * step's code (the KDC's for a wrong old password, 209 when no
 * administration server resolves). The caller's context is not changed. */
KVKRB5_API int32_t k5amChangePassword(struct Ctx *ctx, uint32_t owner, int32_t old_length,
                                      const char *old_password, int32_t new_length,
                                      const char *new_password) KVKRB5_NOEXCEPT;

#ifdef __cplusplus
}
#endif
#endif

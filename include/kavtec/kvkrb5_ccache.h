/*
 * kvkrb5_ccache.h - library and authentication contexts, principal parsing,
 * credentials caches and their change notification. Included by kvkrb5.h.
 *
 * Every function returns a status (0 = success) unless stated otherwise and
 * sets its out pointers to null on failure. Strings and records handed out
 * are released by the caller with k5Free or the record's free function.
 *
 * Decorated names: _k5AuthCtxSetKey@28 is exported as k5AuthCtxSetKey,
 * _k5ccRegisterNotify@28 as k5ccRegisterNotify.
 */
#ifndef KAVTEC_KVKRB5_CCACHE_H
#define KAVTEC_KVKRB5_CCACHE_H
#include <kavtec/kvkrb5.h>
#ifdef __cplusplus
extern "C" {
#endif

struct CfgRealm; /* the configuration's realm record (kvkrb5_config.h) */
struct CCache;

#pragma pack(push, 1)

/* ---- Library context ---------------------------------------------------- */

#define K5_CTX_MAGIC 60u
#define K5_CTX_STATE_FREED 61u
#define K5_CTX_STATE_VALID_TGT 62u   /* a valid ticket-granting ticket is known */
#define K5_CTX_STATE_INIT 63u        /* nothing known about tickets */
#define K5_CTX_STATE_NO_TGT 64u      /* the cache is this principal's, no valid TGT */

#define K5_CACHE_FILE 2
#define K5_CACHE_MEMORY 3

/* KDC option bits kept in Ctx.options (protocol bit positions). */
#define K5_OPT_FORWARDABLE 0x40000000u
#define K5_OPT_PROXIABLE 0x10000000u
#define K5_OPT_RENEWABLE 0x00800000u

/* Authentication-context flags: initial value and the bits that ask the
 * request builder for a sequence number. */
#define K5_AUTHCTX_FLAGS_INITIAL 0x00010001
#define K5_AUTHCTX_DO_SEQUENCE 0x00000004
#define K5_AUTHCTX_RET_SEQUENCE 0x00000008

typedef struct AuthCtx {
    Address *remote_address;
    Address *remote_port;   /* a port is kept as an address record */
    Address *local_address;
    Address *local_port;
    Keyblock *key;          /* session key of the exchange */
    Keyblock *local_subkey;
    Keyblock *remote_subkey;
    int32_t flags;          /* K5_AUTHCTX_FLAGS_INITIAL at first */
    int32_t remote_seq_number;
    int32_t local_seq_number;
    Authenticator *authenticator; /* the last one built, owned */
    int32_t ivector;        /* opaque to the library */
} AuthCtx;

typedef struct Ctx {
    uint32_t magic;          /* K5_CTX_MAGIC while alive, ~K5_CTX_MAGIC after k5CtxFree */
    uint32_t state;          /* K5_CTX_STATE_* */
    int32_t tgt_endtime;     /* valid in state 62; seconds since 1970, local time */
    char *principal_name;    /* without realm, escaped text form; points into strings */
    char *cache_name;        /* points into strings */
    int32_t cache_type;      /* K5_CACHE_FILE or K5_CACHE_MEMORY */
    struct CfgRealm *realm;  /* private copy of the realm's configuration, one allocation */
    int32_t kdc_req_sumtype;
    int32_t ap_req_sumtype;
    int32_t safe_sumtype;
    uint32_t options;        /* K5_OPT_* */
    int32_t lifetime;        /* seconds */
    int32_t renew_lifetime;  /* seconds, 0 = none */
    int32_t last_error;      /* status of the last initial-ticket exchange */
    KrbError *last_kdc_error; /* the KRB-ERROR that ended it, or null; owned */
    AuthCtx *auth_ctx;       /* or null; owned */
    uint32_t use_count;      /* incremented by every validity check */
    uint32_t error_query_count; /* incremented by every k5CtxGetError */
    char *strings;           /* one allocation: principal name and cache name */
} Ctx;

/* ---- Credentials cache handle ------------------------------------------ */

#define K5_CCACHE_MAGIC 22u

/* Open modes of the byte-level open operation. */
#define K5CC_OPEN_CREATE 11    /* truncate, then write the version word */
#define K5CC_OPEN_READWRITE 12 /* positioned at the start */
#define K5CC_OPEN_READ 13

/* Seek origins. */
#define K5CC_SEEK_SET 0
#define K5CC_SEEK_CUR 1
#define K5CC_SEEK_END 2

/* Match flags of k5ccRetrieveCred; other bits are ignored. Client and server
 * are always compared. */
#define K5CC_MATCH_TIMES 0x01       /* renew-till and endtime at least the template's */
#define K5CC_MATCH_IS_SKEY 0x02     /* same session-key-is-from-a-ticket flag */
#define K5CC_MATCH_FLAGS 0x04       /* every template ticket flag is set */
#define K5CC_MATCH_TIMES_EXACT 0x08 /* all four times equal */
#define K5CC_MATCH_FLAGS_EXACT 0x10 /* ticket flags equal */
#define K5CC_MATCH_AUTHDATA 0x20    /* equal authorization data lists */
#define K5CC_MATCH_2ND_TKT 0x80     /* equal second tickets */

/* A sequence cursor: the offset of the next credential in the cache's
 * content; 0 when no sequence runs. */
typedef uint32_t K5CCCursor;

/* The sixteen operations of a cache kind. The first ten implement the
 * exported k5cc functions; the last six are the byte-level operations the
 * first ten use. */
typedef struct CCacheOps {
    int32_t (*initialize)(struct CCache *cache, Principal *principal);
    int32_t (*destroy)(struct CCache *cache);
    int32_t (*close)(struct CCache **cache);
    int32_t (*store)(struct CCache *cache, Creds *creds);
    int32_t (*retrieve)(struct CCache *cache, int32_t flags, Creds *mcreds, Creds *out);
    int32_t (*get_principal)(struct CCache *cache, Principal **out);
    int32_t (*start_seq)(struct CCache *cache, K5CCCursor *cursor);
    int32_t (*next_cred)(struct CCache *cache, K5CCCursor *cursor, Creds *out);
    int32_t (*end_seq)(struct CCache *cache, K5CCCursor *cursor);
    int32_t (*remove)(struct CCache *cache, int32_t flags, Creds *creds);
    int32_t (*check_version)(struct CCache *cache);
    int32_t (*open)(struct CCache *cache, int32_t mode);
    int32_t (*close_storage)(struct CCache *cache);
    int32_t (*write)(struct CCache *cache, uint32_t count, const void *bytes);
    int32_t (*read)(struct CCache *cache, uint32_t count, void *bytes);
    int32_t (*seek)(struct CCache *cache, int32_t offset, int32_t origin); /* new position or -1 */
} CCacheOps;

typedef struct CCache {
    uint32_t magic;      /* K5_CCACHE_MAGIC while open, 0 after k5ccClose */
    int32_t type;        /* K5_CACHE_FILE or K5_CACHE_MEMORY */
    uint16_t version;    /* the realm's CacheVersion when the handle was made, 0 without realm */
    char *name;          /* qualified file name, or the memory cache's name; owned */
    void *open_state;    /* the kind's state while an operation runs, else null */
    CCacheOps ops;       /* inline table, chosen by the kind */
} CCache;

#pragma pack(pop)

/* ---- Library context functions ----------------------------------------- */

KVKRB5_API int32_t k5CtxInit(int32_t use_cache, const char *principal_name, const char *realm,
                             const char *cache_name, int32_t cache_type, Ctx **out) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5CtxFree(Ctx *ctx) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5CtxCopy(Ctx *source, const char *cache_name, int32_t cache_type, Ctx **out) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5CtxSetAsTmpDefault(Ctx *ctx) KVKRB5_NOEXCEPT; /* null: the registry defaults */
KVKRB5_API int32_t k5CtxGetRealm(Ctx *ctx, char **out) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5CtxGetCCache(Ctx *ctx, char **cache_name, int32_t *cache_type) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5CtxGetPrincName(Ctx *ctx, char **full_name, char **name) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5CtxGetError(Ctx *ctx, int32_t clear, int32_t *protocol_error, char **text) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5CtxSetOptions(Ctx *ctx, int32_t proxiable, int32_t forwardable,
                                   int32_t renew_lifetime, int32_t lifetime) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5CtxGetOptions(Ctx *ctx, int32_t *proxiable, int32_t *forwardable,
                                   int32_t *renew_lifetime, int32_t *lifetime) KVKRB5_NOEXCEPT;
/* Not a status: seconds the ticket-granting ticket has left (0 or a small
 * negative number in its last four seconds), 0 when none is valid. */
KVKRB5_API int32_t k5CtxIsValidTgt(Ctx *ctx) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5CtxGetSumTypes(Ctx *ctx, int32_t *kdc_req, int32_t *ap_req, int32_t *safe) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5CtxSetSumTypes(Ctx *ctx, const int32_t *kdc_req, const int32_t *ap_req,
                                    const int32_t *safe) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5CtxGetKdcDefOpts(Ctx *ctx, int32_t *out) KVKRB5_NOEXCEPT;
/* selector 0: TGSEncTypes, 1: TKTEncTypes, other: empty. The list ends with
 * 0 and is freed with k5Free. */
KVKRB5_API int32_t k5CtxGetETypes(Ctx *ctx, int32_t selector, int32_t *count, int32_t **list) KVKRB5_NOEXCEPT;

/* Parses the context's full principal name (name "@" realm). */
KVKRB5_API int32_t k5ParseName(Ctx *ctx, Principal **out) KVKRB5_NOEXCEPT;

/* ---- Authentication context functions (237 when the context has none) --- */

KVKRB5_API int32_t k5AuthCtxInit(Ctx *ctx) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5AuthCtxFree(Ctx *ctx) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5AuthCtxSetAdrs(Ctx *ctx, const Address *local, const Address *remote) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5AuthCtxGetAdrs(Ctx *ctx, Address **local, Address **remote) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5AuthCtxSetPorts(Ctx *ctx, const Address *local, const Address *remote) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5AuthCtxGetKey(Ctx *ctx, Keyblock **key, Keyblock **local_subkey,
                                   Keyblock **remote_subkey) KVKRB5_NOEXCEPT;
/* _k5AuthCtxSetKey@28 */
KVKRB5_API int32_t k5AuthCtxSetKey(Ctx *ctx, int32_t set_key, const Keyblock *key,
                                   int32_t set_local_subkey, const Keyblock *local_subkey,
                                   int32_t set_remote_subkey, const Keyblock *remote_subkey) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5AuthCtxSetSeqNo(Ctx *ctx, int32_t set_local, int32_t local,
                                     int32_t set_remote, int32_t remote) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5AuthCtxGetSeqNo(Ctx *ctx, int32_t *local, int32_t *remote) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5AuthCtxSetIVector(Ctx *ctx, int32_t value) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5AuthCtxGetIVector(Ctx *ctx, int32_t *value) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5AuthCtxSetFlags(Ctx *ctx, int32_t value) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5AuthCtxGetFlags(Ctx *ctx, int32_t *value) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5AuthCtxGetAuthenticator(Ctx *ctx, Authenticator **out) KVKRB5_NOEXCEPT;

/* ---- Credentials caches -------------------------------------------------- */

/* Not a status: 2 and 3 unchanged, anything else the current DefCacheMedia. */
KVKRB5_API int32_t k5ccResolveType(int32_t cache_type) KVKRB5_NOEXCEPT;
/* A handle for the context's cache; close it with k5ccClose. */
KVKRB5_API int32_t k5ccResolveInternal(Ctx *ctx, CCache **out) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5ccGetName(CCache *cache, char **out) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5ccInitialize(Ctx *ctx, CCache *cache) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5ccDestroy(CCache *cache) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5ccClose(CCache **cache) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5ccStoreCred(CCache *cache, Creds *creds) KVKRB5_NOEXCEPT;
/* Copies the first match into the caller's record (free its fields with
 * k5FreeCredContents); 181 when none matches. */
KVKRB5_API int32_t k5ccRetrieveCred(CCache *cache, int32_t flags, Creds *mcreds, Creds *out) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5ccGetPrincipal(CCache *cache, Principal **out) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5ccStartSeqGet(CCache *cache, K5CCCursor *cursor) KVKRB5_NOEXCEPT;
/* 185 at the end of the cache; the record is then all zero. */
KVKRB5_API int32_t k5ccNextCred(CCache *cache, K5CCCursor *cursor, Creds *out) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5ccEndSeqGet(CCache *cache, K5CCCursor *cursor) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5ccRemoveCred(CCache *cache, int32_t flags, Creds *creds) KVKRB5_NOEXCEPT;
/* _k5ccRegisterNotify@28: window is the receiver's 32-bit endpoint number. */
KVKRB5_API int32_t k5ccRegisterNotify(int32_t enable, uint32_t window, uint32_t message,
                                      uint32_t wparam, int32_t lparam, const char *cache_name,
                                      int32_t cache_type) KVKRB5_NOEXCEPT;

/* The standard credentials-cache file of other Kerberos programs (format
 * version 4; FILE: caches). k5ccExportStandard writes every credential of
 * the cache to path (null: k5ccStandardCachePath's), replacing the file in
 * one step, mode 0600. k5ccImportStandard empties the context's cache and
 * stores the file's credentials in it; the file's principal must be the
 * context's (157 otherwise); nothing is touched when the file is damaged
 * (185 cut short, 231 not such a file or another version, 183 cannot be
 * opened). On failure *detail (free with k5Free) says why, with the path
 * and the operating system's reason where there is one.
 * k5ccStandardPrincipal: the principal of the standard cache file path
 * (free with k5FreePrincipal), with the codes and detail of the import.
 * k5ccStandardCachePath: $KRB5CCNAME when it names a file (FILE:path or a
 * path), else /tmp/krb5cc_<uid>; 113 with the reason when KRB5CCNAME names
 * another kind of cache.
 * The user value StandardCache (REG_SZ: a full path, or "default" for the path
 * above) keeps that file in step with the active profile's cache: it is
 * rewritten after every change of that cache and removed when the cache
 * holds no tickets. */
/* Why the last cache operation of the calling thread was refused, in words
 * with the path and the reason ("... is a symbolic link", "... is owned by
 * uid 1002, not by this user (uid 1001)", "...: No such file or directory",
 * "runtime folder ... is not yours"); *detail is null when nothing was
 * refused. Free it with k5Free. */
KVKRB5_API int32_t k5ccLastRefusal(char **detail) KVKRB5_NOEXCEPT;

/* Not a status: how many processes of the desktop hold its shared-memory
 * caches, the caller included (0 when it holds none). The caches, and the
 * tickets in them, go when the last of them ends. */
KVKRB5_API int32_t k5ccMemoryHolders(void) KVKRB5_NOEXCEPT;

KVKRB5_API int32_t k5ccExportStandard(CCache *from, const char *path, char **detail) KVKRB5_NOEXCEPT;
/* Why the standard cache that StandardCache keeps in step was not written
 * at the last change of the active profile's cache in this process: a cache
 * of a kind this suite cannot write (KEYRING:, KCM:, DIR: in KRB5CCNAME or
 * krb5.conf's default_ccache_name) or a file of another user, with what to
 * set instead. *text is null when it was written (k5Free). */
KVKRB5_API int32_t k5ccStandardCacheProblem(char **text) KVKRB5_NOEXCEPT;
/* The file of the standard cache that other programs read by default:
 * $KRB5CCNAME when it names a file, else krb5.conf's default_ccache_name as
 * imported when it names a file, else /tmp/krb5cc_<uid>. *path is null (and
 * *why says why, when given) for a cache of another kind (k5Free both). */
KVKRB5_API int32_t k5ccDefaultStandardPath(char **path, char **why) KVKRB5_NOEXCEPT;
/* The StandardCache setting in effect, read from the stores: the user's
 * value, else the machine's, else "" (off); "default" or a file's path
 * otherwise. *fromUser (when given) is 1 when the user's value holds.
 * Free *value with k5Free. */
KVKRB5_API int32_t k5ccGetStandardCache(char **value, int32_t *fromUser) KVKRB5_NOEXCEPT;
/* Stores the user's StandardCache value and reloads the configuration:
 * null or "" (off), "default", or a file as a full path (FILE:path or
 * path; stored as the path). Refused, with nothing stored and *why (when
 * given; k5Free) saying why: K5_E_UNSUPPORTED_TYPE for a cache of another
 * kind (KEYRING:, KCM:, DIR:, ...), K5_E_INVALID_ARGUMENT for a path that
 * is not a full one, K5_E_FILE_CREATE when its folder does not exist,
 * K5_E_CC_ACCESS for a file of another user or not a plain file, and
 * K5_E_GENERAL_FAILURE when the user's store did not take the value. */
KVKRB5_API int32_t k5ccSetStandardCache(const char *value, char **why) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5ccImportStandard(Ctx *ctx, CCache *to, const char *path, char **detail) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5ccStandardPrincipal(const char *path, Principal **out, char **detail) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5ccStandardCachePath(char **out) KVKRB5_NOEXCEPT;

#ifdef __cplusplus
}
#endif
#endif

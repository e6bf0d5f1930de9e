/*
 * kvkrb5_config.h - configuration store, operating-system services, the
 * library's dialogs (through a replaceable UI provider) and the manager
 * helper calls. Included by kvkrb5.h.
 *
 * Decorated names are exported undecorated: _kvCfgGetDefaults@4 is
 * kvCfgGetDefaults, _k5osLocalToGmt@8 is k5osLocalToGmt,
 * _k5amAddFileCache@4 is k5amAddFileCache, and so on.
 *
 * Time values are signed 32-bit seconds since 1970-01-01 00:00:00 UTC.
 * Strings handed out are allocated with kvMalloc and released with k5Free
 * (or kvFree) unless a free function is named.
 */
#ifndef KAVTEC_KVKRB5_CONFIG_H
#define KAVTEC_KVKRB5_CONFIG_H
#include <kavtec/kvkrb5.h>
#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* Protocol defaults of the machine or of one realm. After reading, flags
 * holds one bit per value that was missing (and took its fallback); when
 * writing, one bit per value to delete instead of write. */
typedef struct CfgDefaults {
    uint32_t flags;
    int32_t KDCDefOpts;     /* KDC option bits added to AS and TGS requests */
    int32_t TKTLifeTime;    /* seconds */
    int32_t ClockSkew;      /* seconds */
    uint16_t CacheVersion;  /* e.g. 0x0502 */
    uint8_t KDCReqSumType;
    uint8_t ApReqSumType;
    uint8_t SafeSumType;
    uint8_t TGSEncTypesCount;
    uint8_t TGSEncTypes[20]; /* the types, then a 0 byte */
    uint8_t TKTEncTypesCount;
    uint8_t TKTEncTypes[20]; /* the types, then a 0 byte */
    char SendAuthVersion[36]; /* NUL-terminated */
    uint8_t PreAuthListCount;
    uint8_t PreAuthList[11]; /* not terminated */
} CfgDefaults;

#define KV_CFG_KDCDEFOPTS      0x1u
#define KV_CFG_TKTLIFETIME     0x2u
#define KV_CFG_CLOCKSKEW       0x4u
#define KV_CFG_CACHEVERSION    0x8u
#define KV_CFG_KDCREQSUMTYPE   0x10u
#define KV_CFG_APREQSUMTYPE    0x20u
#define KV_CFG_SAFESUMTYPE     0x40u
#define KV_CFG_TGSENCTYPES_W   0x80u  /* writing: with 0x200 selects TGSEncTypes */
#define KV_CFG_TKTENCTYPES_W   0x100u /* writing: with 0x400 selects TKTEncTypes */
#define KV_CFG_TGSENCTYPES     0x200u
#define KV_CFG_TKTENCTYPES     0x400u
#define KV_CFG_SENDAUTHVERSION 0x800u
#define KV_CFG_PREAUTHLIST     0x1000u

/* One realm's configuration: one allocation holding the fixed part and its
 * strings, released with one kvFree (or kvCfgFreeRealmStruct). In a copy
 * handed out, next, previous and self all point at the copy itself. */
typedef struct CfgRealm {
    struct CfgRealm *next;
    struct CfgRealm *previous;
    struct CfgRealm *self;
    char *name;
    int32_t KDCCount;
    char *KDCs;        /* KDCCount names one after the other, each NUL-terminated */
    char *adminServer; /* may point at the first KDC */
    CfgDefaults defaults;
} CfgRealm;

/* The loaded domain-to-realm map: one allocation holding both arrays and
 * the strings; domains[i] maps to realms[i], in registry order. */
typedef struct D2RMap {
    int32_t count;
    char **domains;
    char **realms;
} D2RMap;

/* The user's configuration exchanged with the credentials manager. Each
 * field is valid only when its flag bit is set. */
typedef struct CfgUserData {
    uint32_t flags;
    char *DefCacheName;     /* 0x2 */
    int32_t DefCacheMedia;  /* 0x4: 2 file, 3 shared memory */
    char *DefPrincipal;     /* 0x8 */
    char *DefRealm;         /* 0x10 */
    int32_t CacheListCount; /* 0x20 */
    char **CacheList;       /* 0x20: count + 1 pointers, the last null */
    int32_t PrincipalListCount; /* 0x80 */
    char **PrincipalList;       /* 0x80 */
    int32_t TKTLifeTime;    /* 0x100: seconds */
    char *UserDir;          /* 0x200 */
} CfgUserData;

#define KV_USER_DEFCACHENAME  0x2u
#define KV_USER_DEFCACHEMEDIA 0x4u
#define KV_USER_DEFPRINCIPAL  0x8u
#define KV_USER_DEFREALM      0x10u
#define KV_USER_CACHELIST     0x20u
#define KV_USER_PRINCIPALLIST 0x80u
#define KV_USER_TKTLIFETIME   0x100u
#define KV_USER_USERDIR       0x200u

#pragma pack(pop)

/* ---- Configuration store (registry: machine and user
 *      "SOFTWARE\Lumetra\KAVTEC\KRB5"). Every function takes the
 *      configuration lock for its registry work. Writers marked "reloads"
 *      reload this process's configuration afterwards, keeping the
 *      temporary default; other processes see changes when they load. */

/* 1 when this process may write the machine configuration, else 0. */
KVKRB5_API int32_t kvCfgIsAdmin(void) KVKRB5_NOEXCEPT;
/* Fills the built-in defaults (flags 0xFFFFFFFF); returns the record. */
KVKRB5_API CfgDefaults *kvCfgGetDefaultDefaults(CfgDefaults *defaults) KVKRB5_NOEXCEPT;
/* Machine defaults with built-in fallbacks; -1 for null or missing keys. */
KVKRB5_API int32_t kvCfgGetDefaults(CfgDefaults *defaults) KVKRB5_NOEXCEPT;
/* Writes (or deletes, per defaults->flags) the values selected by mask.
 * 0 for a null record; 103 when the machine configuration (or its KRB5
 * key) cannot be opened or written, or its lock is not held (nothing
 * changed); 101 out of memory; else 0. Does not reload. */
KVKRB5_API int32_t kvCfgUpdateDefaults(uint32_t mask, const CfgDefaults *defaults) KVKRB5_NOEXCEPT;
/* Updates a realm (any of kdcs, adminServer, defaults, domains given) or
 * deletes it with its defaults and domain mappings (only the name given).
 * 1 for a null (or empty, or "\"-holding) name or when the realm's DEFAULTS
 * key cannot be created; 103 when the machine configuration cannot be
 * opened or written, or its lock is not held (nothing changed); 101 out of
 * memory; else 0. Reloads after a change. */
KVKRB5_API int32_t kvCfgUpdateRealm(const char *realm, int32_t kdcCount, const char *const *kdcs,
                                    const char *adminServer, const CfgDefaults *defaults,
                                    int32_t domainCount, const char *const *domains, void *reserved) KVKRB5_NOEXCEPT;
/* Maps each domain to realm; with a count other than 0 also removes every
 * other domain that maps to realm. 1 for a null name; 103 when nothing
 * changed (as kvCfgUpdateRealm); 101 out of memory; else 0. Reloads after a
 * change. */
KVKRB5_API int32_t kvCfgUpdateRealmD2rMap(const char *realm, int32_t domainCount,
                                          const char *const *domains, void *reserved) KVKRB5_NOEXCEPT;
/* The configuration as the two stores hold it, read fresh, for a report of
 * what is in effect: the stores' files, the machine's stored
 * AddresslessTickets (DEFAULTS, as a dword; -1 when not stored as one), the
 * machine's realm keys (in name order) with each one's PasswordProtocol as
 * stored ("" when none), the string values of DOMAIN_TO_REALM in stored
 * order, the user's own StandardCache (null when the user stores none), and
 * every stored value the configuration ignores because of its type or size
 * (scope 1 machine, 2 user; the value's full key, name, stored type and
 * size, and what it must be, in words), and whether the machine's store
 * holds the configuration's key at all. A store that cannot be opened
 * contributes nothing. The string lists are packed (count + 1 pointers, the
 * last null, then the strings). 113 for a null out, 101; release the record
 * with kvCfgFreeStoredReport. */
typedef struct CfgIgnoredValue {
    int32_t scope;
    char *key;
    char *name;
    uint32_t type;
    uint32_t size;
    const char *expected; /* static text */
} CfgIgnoredValue;
typedef struct CfgStoredReport {
    char *machinePath;
    char *userPath;
    int32_t addressless;
    int32_t realmCount;
    char **realms;
    char **passwordProtocols; /* one per realm */
    int32_t domainCount;
    char **domains;
    char **domainRealms;      /* one per domain */
    char *userStandardCache;
    int32_t ignoredCount;
    CfgIgnoredValue *ignored;
    int32_t machineConfigured; /* 1 when the machine's store has SOFTWARE\Lumetra\KAVTEC\KRB5 */
} CfgStoredReport;
KVKRB5_API int32_t kvCfgGetStoredReport(CfgStoredReport **out) KVKRB5_NOEXCEPT;
/* Null accepted; leaves *report null. Returns 0. */
KVKRB5_API int32_t kvCfgFreeStoredReport(CfgStoredReport **report) KVKRB5_NOEXCEPT;
/* The realm read fresh from the registry (built-in fallbacks). With both
 * domain outputs, also the domains that map to it: one allocation, an array
 * of domainCount + 1 pointers (the last null) followed by the strings.
 * Returns 0; a null or unknown name leaves the outputs untouched. */
KVKRB5_API int32_t kvCfgGetRealmStruct(const char *realm, CfgRealm **out, int32_t *domainCount,
                                       char ***domains) KVKRB5_NOEXCEPT;
/* Releases and nulls the record and the domain array; sets *count to 0. */
KVKRB5_API int32_t kvCfgFreeRealmStruct(CfgRealm **realm, int32_t *domainCount, char ***domains) KVKRB5_NOEXCEPT;
/* Kept for compatibility: do nothing and return 0. */
KVKRB5_API int32_t kvCfgGetD2RMap(int32_t *count, char ***domains, char ***realms) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t kvCfgUpdateD2RMap(int32_t count, char **domains, char **realms) KVKRB5_NOEXCEPT;
/* Sets *count to 0, releases and nulls both arrays. */
KVKRB5_API int32_t kvCfgFreeD2RMap(int32_t *count, char ***domains, char ***realms) KVKRB5_NOEXCEPT;
/* The machine DefRealm as stored; untouched when missing. 1 for null, else 0. */
KVKRB5_API int32_t kvCfgGetDefaultRealm(char **out) KVKRB5_NOEXCEPT;
/* Writes the machine DefRealm. 1 for null; 103 when nothing changed (as
 * kvCfgUpdateRealm); 101 out of memory; else 0. Reloads after a change. */
KVKRB5_API int32_t kvCfgSetDefaultRealm(const char *realm) KVKRB5_NOEXCEPT;
/* The machine DefCacheMedia, 0 when missing. */
KVKRB5_API int32_t kvCfgGetDefaultMedia(void) KVKRB5_NOEXCEPT;
/* Writes the low byte as the machine DefCacheMedia; returns media. */
KVKRB5_API int32_t kvCfgSetDefaultMedia(int32_t media) KVKRB5_NOEXCEPT;
/* The machine UserDir as stored (variables not expanded); untouched when missing. */
KVKRB5_API int32_t kvCfgGetGlobalUserDir(char **out) KVKRB5_NOEXCEPT;
/* New record with the user values selected by mask (KV_USER_*). Strings come
 * in 260-byte allocations. 1 for a null out, mask 0 or an unreadable user
 * key; else 0. Release with kvCfgFreeUserData. */
KVKRB5_API int32_t kvCfgGetUserData(uint32_t mask, CfgUserData **out) KVKRB5_NOEXCEPT;
/* Writes the user values named by data->flags. 1 for null, flags 0 or an
 * unwritable user key; else 0. Reloads. */
KVKRB5_API int32_t kvCfgSetUserData(const CfgUserData *data) KVKRB5_NOEXCEPT;
/* Releases the fields named by the flags and the record; nulls *data. */
KVKRB5_API int32_t kvCfgFreeUserData(CfgUserData **data) KVKRB5_NOEXCEPT;

/* ---- Operating-system services */

/* Current time value; *subsecond (when given) is milliseconds x 10 (0..9990). */
KVKRB5_API int32_t k5osGetLocalTime(int32_t *subsecond) KVKRB5_NOEXCEPT;
/* *out = t shifted so that its local calendar fields are the UTC fields of t
 * (t + zone bias - daylight adjustment at t). Returns 0. */
KVKRB5_API int32_t k5osLocalToGmt(int32_t t, int32_t *out) KVKRB5_NOEXCEPT;
/* The inverse: *out = t - zone bias + daylight adjustment at t. Returns 0. */
KVKRB5_API int32_t k5osGmtToLocal(int32_t t, int32_t *out) KVKRB5_NOEXCEPT;
/* Format 0: "YYYYMMDDhhmmssZ" (15 characters; a negative time counts as 0);
 * format 1: "dd-Mon-yy hh:mm:ss" (18 characters, the day right-aligned with a
 * space); both of the local calendar fields. When size leaves room for the
 * terminator (16 or more for format 0, 19 or more for format 1) the text and
 * its terminator are copied, otherwise exactly size characters and no
 * terminator. Another format gives an empty string. Returns 0. */
KVKRB5_API int32_t k5osTimeToStr(int32_t t, int32_t format, int32_t size, char *buffer) KVKRB5_NOEXCEPT;
/* Format 0: reads "YYYYMMDDhhmmss" as local calendar fields. Returns 0. */
KVKRB5_API int32_t k5osStrToTime(int32_t format, const char *text, int32_t *out) KVKRB5_NOEXCEPT;
/* Seconds of a duration text such as "1d12h" (a bare number is hours). */
KVKRB5_API int32_t k5osConvTime(const char *text) KVKRB5_NOEXCEPT;
/* New duration text ("1d1h1m1s"; empty for 0). 113 for null out, 101. */
KVKRB5_API int32_t k5osConvTimeToStr(int32_t seconds, char **out) KVKRB5_NOEXCEPT;
/* Decimal digits to a number, without checks; null gives 0. */
KVKRB5_API uint32_t k5osStrToDword(const char *text) KVKRB5_NOEXCEPT;
/* Full file name: absolute names (leading "/") unchanged, others placed in
 * the configured UserDir (variables %NAME% and ${NAME} expanded), else in
 * the library's directory. 113 for null out, 101. */
KVKRB5_API int32_t k5osQualifyFileName(const char *name, char **out) KVKRB5_NOEXCEPT;
/* 1 when both qualified names are equal ignoring case, else 0. */
KVKRB5_API int32_t k5osCompareFileName(const char *a, const char *b) KVKRB5_NOEXCEPT;
/* Replaces each run of / : * ? " < > | (and "." when keepDots is 0, "\" when
 * it is not) by one space, in place. Returns 0. */
KVKRB5_API int32_t k5osMakeSafeFilename(char *name, int32_t keepDots) KVKRB5_NOEXCEPT;
/* New text of a message or string id (at most 254 characters), also stored
 * in *out when out is given; null on memory failure. Free with k5Free. */
KVKRB5_API char *k5osRCString(int32_t id, char **out) KVKRB5_NOEXCEPT;
/* Centres window on reference (0, or a minimized one: the screen), kept on
 * the screen and clear of the reference's border and caption, through the UI
 * provider; returns the move's result (0 when there is no window system). */
KVKRB5_API int32_t k5osCenterWindow(uint32_t reference, uint32_t window) KVKRB5_NOEXCEPT;

/* ---- The library's dialogs. */

struct Ctx;

/* Asks for a password for the context's principal. In: *size is the buffer
 * size; out: the length typed. 0, 104 cancelled, 234 empty password,
 * 177 the dialog could not get its data, 113 null buffer or size. */
KVKRB5_API int32_t k5osReadPassword(uint32_t owner, struct Ctx *ctx, int32_t *size, char *buffer) KVKRB5_NOEXCEPT;
/* Completes the user's defaults, asking through the UI provider when the
 * principal or realm is missing. 1 when complete afterwards, 0 when the
 * user cancelled. */
KVKRB5_API int32_t k5osGetUserDefaults(void) KVKRB5_NOEXCEPT;

/* ---- UI provider: how the library shows its message boxes and dialogs.
 * The default provider uses the terminal (/dev/tty, echo off for
 * passwords), writes messages to stderr, and answers "cancel" to prompts
 * when there is no terminal. Programs with a window system install their
 * own. Members left null use the default provider's. */

#define K5UI_MB_OK          0x0u
#define K5UI_MB_OKCANCEL    0x1u
#define K5UI_MB_YESNO       0x4u
#define K5UI_MB_ICONERROR   0x10u
#define K5UI_MB_ICONQUESTION 0x20u
#define K5UI_MB_ICONWARNING 0x30u
#define K5UI_MB_ICONINFO    0x40u
#define K5UI_IDOK     1
#define K5UI_IDCANCEL 2
#define K5UI_IDYES    6
#define K5UI_IDNO     7

/* The initial-configuration dialog ("Initial Configuration"). */
typedef struct K5UiInitialConfig {
    const char *proposedPrincipal; /* null: none (OK disabled until one is typed) */
    const char *proposedRealm;     /* null: none */
    int32_t realmCount;            /* the configured realms, for the drop-down list */
    const char *const *realms;
    const char *helpFile;          /* "KVKAPPS.HLP>ref" */
    int32_t helpTopic;             /* 86 */
    char principal[260];           /* out: NUL-terminated */
    char realm[260];               /* out: NUL-terminated */
} K5UiInitialConfig;

/* A window's rectangle in screen coordinates (right and bottom exclusive). */
typedef struct K5UiRect {
    int32_t left, top, right, bottom;
} K5UiRect;

typedef struct K5UiProvider {
    void *context; /* passed back to every member */
    /* Shows text with caption; style is K5UI_MB_* bits; returns K5UI_ID*. */
    int32_t (*messageBox)(void *context, uint32_t owner, const char *text, const char *caption,
                          uint32_t style);
    /* Reads a password for principal into buffer (at most size - 1
     * characters and a NUL), *length = characters read. 0 or 104. */
    int32_t (*readPassword)(void *context, uint32_t owner, const char *principal, char *buffer,
                            int32_t size, int32_t *length, const char *helpFile, int32_t helpTopic);
    /* Runs the initial configuration: 0 (OK, outputs filled) or 104. */
    int32_t (*initialConfig)(void *context, K5UiInitialConfig *dialog);
    /* Centres window on reference (0: the screen); returns non-zero on success.
     * Used by k5osCenterWindow only when the three geometry members below
     * are not all given. */
    int32_t (*centerWindow)(void *context, uint32_t reference, uint32_t window);
    /* Window geometry: with all three, k5osCenterWindow places the window
     * itself. screenMetrics: the screen's size, the width of a window's
     * border and the height of its caption; non-zero on success. */
    int32_t (*screenMetrics)(void *context, int32_t *width, int32_t *height, int32_t *borderWidth,
                             int32_t *captionHeight);
    /* The window's rectangle and whether it is minimized; non-zero on success. */
    int32_t (*windowRect)(void *context, uint32_t window, K5UiRect *rect, int32_t *minimized);
    /* Moves the window's top left corner to x, y, keeping its size and its
     * z-order and without activating it; returns non-zero on success. */
    int32_t (*moveWindow)(void *context, uint32_t window, int32_t x, int32_t y);
} K5UiProvider;

/* Installs provider (copied); null restores the terminal provider. */
KVKRB5_API void k5osSetUiProvider(const K5UiProvider *provider) KVKRB5_NOEXCEPT;

/* ---- Manager helper calls */

/* Shows the code's text in a warning box captioned "Lumetra Kavtec"
 * (nothing for 0 and 104); for a refused cache (183, 187, 232) the text is
 * followed by the path and the reason that k5ccLastRefusal gives. Returns
 * code. */
KVKRB5_API int32_t k5amErrorMessage(uint32_t owner, int32_t code) KVKRB5_NOEXCEPT;
/* Copies of the loaded lists: *list is count + 1 pointers, the last null,
 * each string its own allocation. Either output may be null. 101 on memory
 * failure, 230 when no configuration is loaded. */
KVKRB5_API int32_t k5amGetPrincList(int32_t *count, char ***list) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5amFreePrincList(char **list) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5amGetRealmsList(int32_t *count, char ***list) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5amFreeRealmsList(char **list) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5amGetFileCacheList(int32_t *count, char ***list) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5amFreeFileCacheList(char **list) KVKRB5_NOEXCEPT;
/* Qualifies name, appends it to the user's CacheList (duplicates allowed)
 * and stores the list; returns kvCfgSetUserData's result. */
KVKRB5_API int32_t k5amAddFileCache(const char *name) KVKRB5_NOEXCEPT;

#ifdef __cplusplus
}
#endif
#endif

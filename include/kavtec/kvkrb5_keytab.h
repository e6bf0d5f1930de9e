/*
 * kvkrb5_keytab.h - key tables: the standard keytab file (versions 0x0502
 * and 0x0501) with which services and scripts obtain tickets without a
 * password. Included by kvkrb5.h.
 *
 * k5ktResolve: the file a key table name stands for (null or "": the
 * variable KRB5_CLIENT_KTNAME, else /etc/krb5.keytab; "FILE:" and "WRFILE:"
 * prefixes dropped); 147 for a key table of another kind.
 * k5ktRead: every live entry of the file in file order (deleted entries
 * skipped), as a null-ended list freed with k5ktFreeEntries. The file is
 * opened without following a link and must be a regular file; without
 * K5KT_ALLOW_SHARED a file that group or others may read is refused (151).
 * 151 cannot be opened, 152 cut short or malformed, 155 another version.
 * k5ktWrite: writes the entries as a new version 0x0502 file, mode 0600,
 * renamed into place in one step; an existing file must be a regular file
 * of the caller's (153 otherwise).
 * k5ktFindKey: the entry of principal with the newest key version, of
 * keytype unless keytype is 0; 150 when there is none. *found points into
 * the list.
 * On failure *detail (free with k5Free) names the path and the reason.
 * Timestamps are seconds since 1970-01-01 UTC, as the file keeps them.
 */
#ifndef KAVTEC_KVKRB5_KEYTAB_H
#define KAVTEC_KVKRB5_KEYTAB_H

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct KeytabEntry {
    Principal *principal;
    uint32_t timestamp;
    uint32_t kvno;
    Keyblock key;
} KeytabEntry;
#pragma pack(pop)

#define K5KT_ALLOW_SHARED 1u

KVKRB5_API int32_t k5ktResolve(const char *name, char **path, char **detail) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5ktRead(const char *path, uint32_t flags, KeytabEntry ***entries, char **detail) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5ktWrite(const char *path, KeytabEntry *const *entries, char **detail) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5ktFindKey(KeytabEntry *const *entries, const Principal *principal, int32_t keytype,
                               const KeytabEntry **found) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5ktFreeEntries(KeytabEntry **entries) KVKRB5_NOEXCEPT;

#ifdef __cplusplus
}
#endif
#endif

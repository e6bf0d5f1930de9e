/*
 * kvkrb5_core.h - memory, version, value types, the free and copy family of
 * the records, and principals. Included by kvkrb5.h.
 *
 * Ownership: everything these functions hand out comes from the crypto
 * library's guarded allocator; release it with k5Free or the record's own
 * free function. Free functions accept null and return 0. A copy that fails
 * releases everything it made and leaves its out pointer null.
 *
 * Codes: 101 out of memory, 113 a missing out pointer or required argument,
 * 120 a malformed principal.
 */
#ifndef KAVTEC_KVKRB5_CORE_H
#define KAVTEC_KVKRB5_CORE_H
#include <kavtec/kvkrb5.h>
#ifdef __cplusplus
extern "C" {
#endif

/* ---- Memory: the guarded allocator of the crypto library ---- */

KVKRB5_API void *k5Malloc(uint32_t size) KVKRB5_NOEXCEPT;             /* null on failure */
KVKRB5_API void *k5Realloc(void *pointer, uint32_t size) KVKRB5_NOEXCEPT; /* a null pointer allocates */
KVKRB5_API int32_t k5Free(void *pointer) KVKRB5_NOEXCEPT;             /* null accepted; always 0 */

/* ---- Version ----
 * Copies the library's version text "6.00" into buffer (size bytes with the
 * terminator) and returns the characters copied: the whole text when it is
 * shorter than size, otherwise size - 1 characters. Returns 0 and leaves
 * the buffer alone when the crypto library cannot be found on the loader's
 * search path or reports a major version below 6; a null buffer or a size
 * of 0 gives 0 and writes nothing. */
KVKRB5_API int32_t k5LibVersion(uint32_t size, char *buffer) KVKRB5_NOEXCEPT;
/* A program that defines (and exports) `int kvkrb5AttachOnDemand` keeps the
 * library from starting when it is loaded; k5LibAttach then runs the start-up
 * once (later calls give the first result): 0, or the refusal's code (230 no
 * usable configuration, 228 / 229 sockets) with *reason (free with k5Free)
 * saying what is missing. Nothing is shown to the user. */
KVKRB5_API int32_t k5LibAttach(char **reason) KVKRB5_NOEXCEPT;

/* ---- Buffers ---- */

/* New heap Buffer with size bytes of uninitialized data (null data for 0).
 * *out is cleared first. 113 for a null out or a negative size, 101. */
KVKRB5_API int32_t k5NewBuffer(int32_t size, Buffer **out) KVKRB5_NOEXCEPT;
/* Fills an existing record with a copy of string without its terminator;
 * a null or empty string gives length 0 and null data. 113 for a null
 * buffer; 101 (length 0, null data). */
KVKRB5_API int32_t k5StrToBuffer(const char *string, Buffer *buffer) KVKRB5_NOEXCEPT;
/* Fills an existing record with a copy of length bytes; length 0 or null
 * bytes gives length 0 and null data. 113 for a null buffer or a negative
 * length; 101. */
KVKRB5_API int32_t k5DataToBuffer(int32_t length, const void *bytes, Buffer *buffer) KVKRB5_NOEXCEPT;
/* New heap Buffer holding a copy of source's data. A null source gives a
 * null copy and 0. 113 for a null out; 101. */
KVKRB5_API int32_t k5CopyBuffer(const Buffer *source, Buffer **out) KVKRB5_NOEXCEPT;
/* Releases data and record; only for records from k5NewBuffer or k5CopyBuffer. */
KVKRB5_API int32_t k5FreeBuffer(Buffer *buffer) KVKRB5_NOEXCEPT;
/* 1 when both are null, or both are present with equal lengths and bytes. */
KVKRB5_API int32_t k5CompareBuffer(const Buffer *a, const Buffer *b) KVKRB5_NOEXCEPT;

/* ---- Addresses and authorization data (lists end with a null pointer) ---- */

/* 1 when types, lengths and contents are equal (or both are the same
 * pointer); 0 otherwise, also when either is null. */
KVKRB5_API int32_t k5CompareAddress(const Address *a, const Address *b) KVKRB5_NOEXCEPT;
/* 1 when list is null (a missing list matches every address) or holds an
 * element equal to address; 0 otherwise (an empty list matches nothing). */
KVKRB5_API int32_t k5SearchAddress(const Address *address, Address *const *list) KVKRB5_NOEXCEPT;
/* Deep copy. A null source gives a null copy and 0. 113 for a null out; 101. */
KVKRB5_API int32_t k5CopyAddress(const Address *source, Address **out) KVKRB5_NOEXCEPT;
/* Deep copy of a list; a null or empty list gives a null result and 0.
 * 113 for a null out; 101 with nothing left allocated. */
KVKRB5_API int32_t k5CopyAddresses(Address *const *list, Address ***out) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5FreeAddress(Address *address) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5FreeAddresses(Address **list) KVKRB5_NOEXCEPT;
/* As the address list functions. */
KVKRB5_API int32_t k5CopyAuthData(AuthDataEntry *const *list, AuthDataEntry ***out) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5FreeAuthData(AuthDataEntry **list) KVKRB5_NOEXCEPT;

/* ---- The records' free and copy family ----
 * A free function releases every owned field, then the record. A
 * "Contents" variant releases the owned fields and zeroes the record,
 * which stays the caller's. A copy takes (source, out): 113 for a null out;
 * a null source gives a null copy and 0; on failure everything made is
 * released, *out is null and the inner code (101 for memory) returned.
 * Session keys and sub-keys are overwritten with zeros before release. */

KVKRB5_API int32_t k5FreeTicket(Ticket *ticket) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5FreeTickets(Ticket **list) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5FreeEncTktPart(EncTktPart *part) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5FreeKdcRep(KdcRep *reply) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5FreeEncKdcRepPart(EncKdcRepPart *part) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5FreePAData(PAData **list) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5FreeLastReqEntry(LastReqEntry **list) KVKRB5_NOEXCEPT; /* the argument is the list */
KVKRB5_API int32_t k5FreeAuthenticator(Authenticator *authenticator) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5FreeAuthenticatorContents(Authenticator *authenticator) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5CopyAuthenticator(const Authenticator *source, Authenticator **out) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5FreeApRep(ApRep *reply) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5FreeApRepEncPart(ApRepEncPart *part) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5FreeError(KrbError *error) KVKRB5_NOEXCEPT;
/* _k5CopyError@8. The error text and data are copied as with k5DataToBuffer:
 * an empty one becomes length 0 with null data. */
KVKRB5_API int32_t k5CopyError(const KrbError *source, KrbError **out) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5FreeSafe(KrbSafe *safe) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5FreeCreds(Creds *creds) KVKRB5_NOEXCEPT;
/* Leaves the record all zero; freeing it again is harmless. */
KVKRB5_API int32_t k5FreeCredContents(Creds *creds) KVKRB5_NOEXCEPT;
/* A zero-length ticket still gets its own (empty) allocation in the copy. */
KVKRB5_API int32_t k5CopyCreds(const Creds *source, Creds **out) KVKRB5_NOEXCEPT;
KVKRB5_API int32_t k5FreeTgtCreds(Creds **list) KVKRB5_NOEXCEPT;
/* _k5FreeRealmTree@4: each Principal of a realm tree, then the list. */
KVKRB5_API int32_t k5FreeRealmTree(Principal **tree) KVKRB5_NOEXCEPT;

/* ---- Texts from outside, made safe for a terminal ----
 * The length bytes of text with printable ASCII and well-formed UTF-8
 * letters kept and every control character (C0, DEL, C1), every byte of a
 * malformed sequence and every bidirectional control written as "\xNN"; a
 * NUL byte inside counts as a control. *out is NUL-terminated (free with
 * k5Free). 113 for a null out or a null text of nonzero length, 101. */
KVKRB5_API int32_t k5PrintableText(const char *text, uint32_t length, char **out) KVKRB5_NOEXCEPT;

/* ---- Principals ----
 * Text form: components separated by "/", then "@" and the realm. When
 * printing, NUL, backspace, tab, line feed, "/", "@" and "\" inside a
 * component or the realm are written as "\" followed by the character
 * itself. Strings handed out are NUL-terminated and released with k5Free. */

/* The full text form. 113 for a null argument, 120 for no components, 101.
 * A null realm pointer gives the components without "@". */
KVKRB5_API int32_t k5UnparseName(const Principal *principal, char **out) KVKRB5_NOEXCEPT;
/* The components part and the escaped realm as two strings, each only when
 * its out pointer is given; a principal without realm bytes gives "".
 * 113 for a null principal, 120 for no components, 101; on failure both
 * outputs are null. */
KVKRB5_API int32_t k5UnparseFirstName(const Principal *principal, char **name, char **realm) KVKRB5_NOEXCEPT;
/* New principal (name type 0) from realm_length bytes of realm and the
 * NUL-terminated component strings that follow, ended by a null pointer.
 * 113 for a null out, 120 when no component is given, 101. */
KVKRB5_API int32_t k5BuildPrincipal(Principal **out, int32_t realm_length, const char *realm, ...) KVKRB5_NOEXCEPT;
/* As k5BuildPrincipal with counted components: pairs (int length,
 * const char *component) ended by a length of 0. */
KVKRB5_API int32_t k5BuildPrincipalExt(Principal **out, int32_t realm_length, const char *realm, ...) KVKRB5_NOEXCEPT;
/* Deep copy keeping the name type. 113 for a null out; a null source gives
 * a null copy and 0; 101. */
KVKRB5_API int32_t k5CopyPrincipal(const Principal *source, Principal **out) KVKRB5_NOEXCEPT;
/* 1 when realm and components are equal (the name type takes no part). */
KVKRB5_API int32_t k5PrincipalCompare(const Principal *a, const Principal *b) KVKRB5_NOEXCEPT;
/* Accepts null and partly built records (a null component array). */
KVKRB5_API int32_t k5FreePrincipal(Principal *principal) KVKRB5_NOEXCEPT;

#ifdef __cplusplus
}
#endif
#endif

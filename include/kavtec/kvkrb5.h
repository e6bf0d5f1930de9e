/*
 * kvkrb5.h - the Kerberos 5 client library's C interface.
 *
 * Every function returns a 32-bit status (0 = success, otherwise a code of
 * the library's error table) unless stated, and sets its out pointers to null
 * on failure. Everything the library hands out was allocated through the
 * crypto library's guarded allocator and is released by the caller with
 * k5Free or the record's own free function; free functions accept null.
 *
 * Records are byte-packed in the documented field order: callers allocate
 * and read some of them directly. Integers are 32-bit signed unless a width
 * is given. Times are seconds since 1970-01-01 in a signed 32-bit integer,
 * kept as local time in the records.
 *
 * Decorated names: the library's historic exports carry a decorated name
 * (a leading underscore, "@" and the argument byte count, for example
 * _k5osGetLocalTime@4). ELF symbols cannot carry "@", so each is exported
 * under its undecorated C name: _k5osGetLocalTime@4 is k5osGetLocalTime,
 * _kvCfgGetDefaults@4 is kvCfgGetDefaults, _k5MkReq@28 is k5MkReq,
 * _k5RdPriv@40 is k5RdPriv, _k5CopyError@8 is k5CopyError, and so on.
 */
#ifndef KAVTEC_KVKRB5_H
#define KAVTEC_KVKRB5_H

#include <stddef.h>
#include <stdint.h>

#include <kavtec/kvcrypto.h>
#include <kavtec/kvkrb5_status.h>

#if defined(KVKRB5_BUILD)
#define KVKRB5_API __attribute__((visibility("default")))
#else
#define KVKRB5_API
#endif
/* Every export promises not to throw: C++ callers see noexcept, C sees
 * nothing. */
#ifdef __cplusplus
#define KVKRB5_NOEXCEPT noexcept
#else
#define KVKRB5_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* A counted byte string; data is not NUL-terminated unless a function says so. */
typedef struct Buffer {
    int32_t length;
    uint8_t *data;
} Buffer;

/* Host address or port value. */
typedef struct Address {
    int32_t addrtype;
    int32_t length;
    uint8_t *contents;
} Address;

/* One element of an authorization-data list. */
typedef struct AuthDataEntry {
    int32_t ad_type;
    int32_t length;
    uint8_t *contents;
} AuthDataEntry;

/* A principal: realm (counted, owned), name type (1 after parsing, 0 after
 * building), and an owned array of count component buffers. Component and
 * realm bytes are counted; go by the lengths. */
typedef struct Principal {
    int32_t realm_length;
    uint8_t *realm;
    int32_t name_type;
    int32_t count;
    Buffer *components;
} Principal;

typedef struct EncryptedData {
    int32_t etype;
    uint8_t kvno; /* 0 when the encoding omits it */
    int32_t length;
    uint8_t *ciphertext;
} EncryptedData;

typedef struct TicketTimes {
    int32_t authtime;
    int32_t starttime; /* 0 when absent */
    int32_t endtime;
    int32_t renew_till; /* 0 when absent */
} TicketTimes;

typedef struct Transited {
    uint8_t tr_type;
    int32_t length;
    uint8_t *contents;
} Transited;

struct EncTktPart;
struct EncKdcRepPart;

typedef struct Ticket {
    Principal *server;           /* realm taken from the ticket's realm */
    EncryptedData enc_part;
    struct EncTktPart *enc_part2; /* null until decrypted */
} Ticket;

/* Ticket flags: bit 0 of the ASN.1 BIT STRING is the most significant bit. */
typedef struct EncTktPart {
    int32_t flags;
    Keyblock *session;
    Principal *client;
    Transited transited;
    TicketTimes times;
    Address **caddrs;     /* may be null */
    AuthDataEntry **authorization_data; /* may be null */
} EncTktPart;

typedef struct PAData {
    int32_t pa_type;
    int32_t length;
    uint8_t *contents;
} PAData;

typedef struct KdcRep {
    uint8_t msg_type; /* 11 AS-REP, 13 TGS-REP */
    PAData **padata;  /* may be null */
    Principal *client;
    Ticket *ticket;
    EncryptedData enc_part;
    struct EncKdcRepPart *enc_part2; /* null until decrypted */
} KdcRep;

typedef struct LastReqEntry {
    int8_t lr_type;
    int32_t value;
} LastReqEntry;

typedef struct EncKdcRepPart {
    Keyblock *session;
    LastReqEntry **last_req;
    int32_t nonce;
    int32_t key_exp; /* 0 if absent */
    int32_t flags;
    TicketTimes times;
    Principal *server;
    Address **caddrs; /* may be null */
} EncKdcRepPart;

typedef struct EtypeInfoEntry {
    int32_t etype;
    int32_t salt_length;
    uint8_t *salt; /* may be null */
} EtypeInfoEntry;

typedef struct Authenticator {
    Principal *client;
    Checksum *checksum; /* may be null */
    int32_t cusec;
    int32_t ctime;
    Keyblock *subkey;   /* may be null */
    int32_t seq_number; /* 0 if absent */
    AuthDataEntry **authorization_data; /* may be null */
} Authenticator;

typedef struct ApRep {
    EncryptedData enc_part;
} ApRep;

typedef struct ApRepEncPart {
    int32_t ctime;
    int32_t cusec;
    Keyblock *subkey; /* may be null */
    int32_t seq_number;
} ApRepEncPart;

typedef struct KrbError {
    int32_t ctime;
    int32_t cusec;
    int32_t susec;
    int32_t stime;
    int32_t error;      /* the protocol error number */
    Principal *client;  /* may be null */
    Principal *server;
    Buffer text;
    Buffer e_data;
} KrbError;

typedef struct KrbSafe {
    Buffer user_data;
    int32_t timestamp;
    int32_t usec;
    int32_t seq_number;
    Address *s_address;
    Address *r_address; /* may be null */
    Checksum *checksum;
} KrbSafe;

/* EncKrbPrivPart: the first six fields of KrbSafe. */
typedef struct PrivEncPart {
    Buffer user_data;
    int32_t timestamp;
    int32_t usec;
    int32_t seq_number;
    Address *s_address;
    Address *r_address; /* may be null */
} PrivEncPart;

/* One credential as stored in a credentials cache. */
typedef struct Creds {
    Principal *client;
    Principal *server;
    Keyblock keyblock;
    TicketTimes times;
    int32_t is_skey; /* session key is from a ticket: 0 or 1 */
    int32_t ticket_flags;
    Address **addresses;                /* may be null */
    AuthDataEntry **authorization_data; /* may be null */
    Buffer ticket;
    Buffer second_ticket; /* empty when none */
} Creds;

#pragma pack(pop)

#ifdef __cplusplus
}
#endif

/* The function families, one header each. */
#include <kavtec/kvkrb5_core.h>
#include <kavtec/kvkrb5_config.h>
#include <kavtec/kvkrb5_ccache.h>
#include <kavtec/kvkrb5_keytab.h>
#include <kavtec/kvkrb5_proto.h>

#endif

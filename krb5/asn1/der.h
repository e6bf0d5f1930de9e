// DER encoding and decoding of the Kerberos messages (the ASN.1 of RFC 1510).
//
// Encoders take a record and return 0 with a new Buffer record (its data
// from kvMalloc; release both with k5FreeBuffer), or 101 with *out null when
// an allocation fails. 101 is the only encoder failure (113 for a null out
// pointer aside): a KDC-REQ-BODY with neither a client nor a server
// principal is reported the same way. The buffer's length is the encoded
// size; the data block may be larger (it grows in 512-byte steps and is not
// shrunk).
//
// Decoders take the input bytes and return 0 with a new record (owned by the
// caller, released with the record's free function), or the code of the
// first problem (192-208, 115 or 101) with *out null; the offset of that
// problem goes into *error when one is given. A failed decode leaves nothing
// allocated. Bytes after the decoded structure are ignored, so decrypted
// plaintext can be decoded with its padding.
//
// Times: records hold seconds since 1970 UTC (what k5osGetLocalTime returns);
// the wire holds GeneralizedTime in GMT ("YYYYMMDDhhmmssZ"). Flags: a 32-bit
// integer whose most significant bit is bit 0 of the BIT STRING.
//
// Ownership: encoders only read their input; every pointer of an input
// record stays the caller's. Lists are arrays of pointers ending with null;
// a decoded optional list that was absent is null, one that was present but
// empty is an array holding only the terminator. Empty strings decode to
// length 0 and a null pointer.
#pragma once

#include <kavtec/kvkrb5.h>

#include "krb5/core/records.h"

#include <cstdint>
#include <optional>
#include <span>

namespace kavtec::krb5::der {

// ---------------------------------------------------------------------------
// Records the library builds only to encode them (no stored form).

#pragma pack(push, 1)

// A KDC request: AS-REQ (msg_type 10) or TGS-REQ (12). Pointers are borrowed.
struct KdcReq {
    uint8_t msg_type;       // 10 or 12; written as the msg-type field
    PAData **padata;        // sent when non-empty
    int32_t kdc_options;    // flags, bit 0 in the most significant bit
    Principal *client;      // cname, sent when present
    Principal *server;      // sname, sent when present; its realm is the request's realm
    int32_t from;           // local time, sent when nonzero
    int32_t till;           // local time
    int32_t rtime;          // local time, sent when nonzero
    int32_t nonce;          // written as a signed 32-bit integer
    int32_t etype_count;    // number of entries in etypes (0 sends an empty list)
    int32_t *etypes;
    Address **addresses;    // null: not sent; an empty list sends an empty SEQUENCE
    EncryptedData authorization_data; // enc-authorization-data, sent when length is nonzero
    Ticket **second_ticket; // additional-tickets, sent when non-empty
};

// An AP-REQ. The ticket is borrowed.
struct ApReq {
    int32_t ap_options;          // flags, bit 0 in the most significant bit
    Ticket *ticket;
    EncryptedData authenticator; // the sealed Authenticator
};

#pragma pack(pop)

// ---------------------------------------------------------------------------
// Decode errors: the first code recorded and the input offset where it was
// noticed.

struct DecodeError {
    int32_t code = 0;
    uint32_t offset = 0;
};

// Decode error codes (the library's shared numbering).
enum DecodeCode : int32_t {
    kOutOfMemory = K5_E_NO_MEMORY,
    kBadGmtTime = K5_E_BAD_GMT_TIME, // a time not ending in 'Z'
    kEndOfTagExpected = K5_E_ASN1_END_OF_TAG, // a context field does not end where it said
    kEndOfSequenceExpected = K5_E_ASN1_END_OF_SEQUENCE,
    kEndOfApplicationExpected = K5_E_ASN1_END_OF_APPLICATION,
    kBadMessageType = K5_E_ASN1_MESSAGE_TYPE,
    kBadSequence = K5_E_ASN1_SEQUENCE, // 0x30 expected
    kBadSize = K5_E_ASN1_SIZE, // an element runs past its input or its parent
    kBadTag = K5_E_ASN1_TAG, // context tag [n] expected
    kPastEnd = K5_E_ASN1_PAST_END, // a read would start or run past the input
    kBadApplicationTag = K5_E_ASN1_APPLICATION_TAG,
    kBadString = K5_E_ASN1_STRING, // GeneralString (0x1B) expected
    kBadVersion = K5_E_ASN1_VERSION, // pvno / tkt-vno / authenticator-vno is not 5
    kBadInteger = K5_E_ASN1_INTEGER,
    kBadOctetString = K5_E_ASN1_OCTET_STRING,
    kBadBitString = K5_E_ASN1_BIT_STRING,
    kBadBitStringSize = K5_E_ASN1_BIT_STRING_SIZE, // only 32-bit flag strings are read
    kBadTime = K5_E_ASN1_TIME, // only 15-character times are read
};

// ---------------------------------------------------------------------------
// Recognisers: look only at the first octet of a non-empty input. Each also
// accepts the primitive form of its application tag, which the decoder then
// refuses with 201.

bool isAsRep(std::span<const uint8_t> in);    // 0x6B or 0x4B
bool isTgsRep(std::span<const uint8_t> in);   // 0x6D or 0x4D
bool isKrbPriv(std::span<const uint8_t> in);  // 0x75 or 0x55
bool isKrbError(std::span<const uint8_t> in); // 0x7E or 0x5E

// ---------------------------------------------------------------------------
// Encoders.

// Messages and parts the client sends or seals.
int32_t encodeAsReq(const KdcReq &req, Buffer **out);          // [APPLICATION 10]
int32_t encodeTgsReq(const KdcReq &req, Buffer **out);         // [APPLICATION 12]
int32_t encodeKdcReqBody(const KdcReq &req, Buffer **out);     // the body alone, for the request checksum
int32_t encodeAuthorizationData(AuthDataEntry *const *list, Buffer **out); // to seal as enc-authorization-data
int32_t encodeAuthenticator(const Authenticator &auth, Buffer **out);     // [APPLICATION 2]
int32_t encodeApReq(const ApReq &req, Buffer **out);           // [APPLICATION 14]
int32_t encodeTicket(const Ticket &ticket, Buffer **out);      // [APPLICATION 1]
int32_t encodeEncKrbPrivPart(const PrivEncPart &part, Buffer **out); // [APPLICATION 28]
int32_t encodeKrbPriv(const EncryptedData &enc_part, Buffer **out);  // [APPLICATION 21]
int32_t encodeKrbError(const KrbError &error, Buffer **out);   // [APPLICATION 30]
// PA-ENC-TS-ENC: patimestamp (local time) and pausec (omitted when 0).
int32_t encodePaEncTsEnc(int32_t timestamp, int32_t usec, Buffer **out);
int32_t encodeEncryptedData(const EncryptedData &data, Buffer **out);
int32_t encodeMethodData(PAData *const *list, Buffer **out);   // SEQUENCE OF PA-DATA

// The KDC and server side (no exchange of the client uses these).
int32_t encodeEncTktPart(const EncTktPart &part, Buffer **out);       // [APPLICATION 3]
int32_t encodeAsRep(const KdcRep &rep, Buffer **out);                 // [APPLICATION 11]
int32_t encodeTgsRep(const KdcRep &rep, Buffer **out);                // [APPLICATION 13]
int32_t encodeEncAsRepPart(const EncKdcRepPart &part, Buffer **out);  // [APPLICATION 25]
int32_t encodeEncTgsRepPart(const EncKdcRepPart &part, Buffer **out); // [APPLICATION 26]
int32_t encodeApRep(const ApRep &rep, Buffer **out);                  // [APPLICATION 15]
int32_t encodeEncApRepPart(const ApRepEncPart &part, Buffer **out);   // [APPLICATION 27]
int32_t encodeKrbSafe(const KrbSafe &safe, Buffer **out);             // [APPLICATION 20]

// ---------------------------------------------------------------------------
// Decoders. Every one has the form
//     int32_t decodeX(std::span<const uint8_t> in, T **out, DecodeError *error)
// so that the sealing layer can take any of them as a template argument.

using Bytes = std::span<const uint8_t>;

// The Ticket element of an AS-REP or TGS-REP exactly as it stands in the
// reply; nothing when the reply is not in the definite-length form.
std::optional<Bytes> kdcRepTicketBytes(Bytes reply);

// Free with k5FreeTicket.
int32_t decodeTicket(Bytes in, Ticket **out, DecodeError *error = nullptr);
// Free with k5FreeKdcRep. decodeAsRep accepts only [APPLICATION 11],
// decodeTgsRep only [APPLICATION 13], decodeKdcRep either; msg_type holds
// the decoded msg-type field, which the caller checks.
int32_t decodeAsRep(Bytes in, KdcRep **out, DecodeError *error = nullptr);
int32_t decodeTgsRep(Bytes in, KdcRep **out, DecodeError *error = nullptr);
int32_t decodeKdcRep(Bytes in, KdcRep **out, DecodeError *error = nullptr);
// Free with k5FreeEncKdcRepPart. Accepts a bare SEQUENCE, [APPLICATION 25]
// or [APPLICATION 26], whichever exchange the reply came from.
int32_t decodeEncKdcRepPart(Bytes in, EncKdcRepPart **out, DecodeError *error = nullptr);
// Free with k5FreeApRep; msg-type must be 15 (196).
int32_t decodeApRep(Bytes in, ApRep **out, DecodeError *error = nullptr);
// Free with k5FreeApRepEncPart.
int32_t decodeEncApRepPart(Bytes in, ApRepEncPart **out, DecodeError *error = nullptr);
// A KRB-PRIV is its encrypted part; msg-type must be 21 (196). Free with freeEncryptedData.
int32_t decodeKrbPriv(Bytes in, EncryptedData **out, DecodeError *error = nullptr);
// Free with freePrivEncPart.
int32_t decodeEncKrbPrivPart(Bytes in, PrivEncPart **out, DecodeError *error = nullptr);
// Free with k5FreeError; msg-type must be 30 (196). A client without crealm
// gets an empty realm.
int32_t decodeKrbError(Bytes in, KrbError **out, DecodeError *error = nullptr);
// METHOD-DATA (a KRB-ERROR's e-data): free with k5FreePAData.
int32_t decodeMethodData(Bytes in, PAData ***out, DecodeError *error = nullptr);
// ETYPE-INFO: free with freeEtypeInfo. Each entry is
//     SEQUENCE { [0] etype INTEGER, [1] salt OPTIONAL }
// where [1] holds either the salt OCTET STRING directly (the common form) or
// [1] INTEGER (ignored) followed by [2] OCTET STRING (the salt). Without [1]
// the salt is empty and null.
int32_t decodeEtypeInfo(Bytes in, EtypeInfoEntry ***out, DecodeError *error = nullptr);
// One ETYPE-INFO2 entry (PA type 19): SEQUENCE { [0] etype INTEGER,
// [1] salt KerberosString OPTIONAL, [2] s2kparams OCTET STRING OPTIONAL }.
// An internal record: the shared EtypeInfoEntry has no room for s2kparams.
#pragma pack(push, 1)
struct EtypeInfo2Entry {
    int32_t etype;
    int32_t salt_length;
    uint8_t *salt;   // null when absent
    int32_t params_length;
    uint8_t *params; // null when absent
};
#pragma pack(pop)
// ETYPE-INFO2: free with freeEtypeInfo2.
int32_t decodeEtypeInfo2(Bytes in, EtypeInfo2Entry ***out, DecodeError *error = nullptr);
void freeEtypeInfo2(EtypeInfo2Entry **list);
// EncryptedData alone (a PA-ENC-TIMESTAMP value): free with freeEncryptedData.
int32_t decodeEncryptedData(Bytes in, EncryptedData **out, DecodeError *error = nullptr);

// The KDC and server side.
int32_t decodeAuthenticator(Bytes in, Authenticator **out, DecodeError *error = nullptr); // k5FreeAuthenticator
int32_t decodeEncTktPart(Bytes in, EncTktPart **out, DecodeError *error = nullptr);       // k5FreeEncTktPart
int32_t decodeKrbSafe(Bytes in, KrbSafe **out, DecodeError *error = nullptr);             // k5FreeSafe
// Each with its own application tag only.
int32_t decodeEncAsRepPart(Bytes in, EncKdcRepPart **out, DecodeError *error = nullptr);
int32_t decodeEncTgsRepPart(Bytes in, EncKdcRepPart **out, DecodeError *error = nullptr);
// AuthorizationData (decrypted enc-authorization-data): free with k5FreeAuthData.
int32_t decodeAuthorizationData(Bytes in, AuthDataEntry ***out, DecodeError *error = nullptr);

// ---------------------------------------------------------------------------
// Releases for the decoded records that have no free function of their own.
// Each accepts null.

using krb5::freeEtypeInfo;                   // each salt and entry, then the list
void freeEncryptedData(EncryptedData *data); // cipher text, then the record
using krb5::freePrivEncPart;                 // user data (wiped), addresses, record

// A Buffer handed as a span.
inline Bytes bytesOf(const Buffer &buffer) {
    return {buffer.data, buffer.data && buffer.length > 0 ? static_cast<size_t>(buffer.length) : 0};
}

} // namespace kavtec::krb5::der

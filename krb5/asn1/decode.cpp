// The structure decoders. Each record is zero-filled on allocation and
// linked into its parent before its own fields are read, so that on any
// failure the top-level record's free function releases everything decoded
// so far.
#include "krb5/asn1/der.h"
#include "krb5/asn1/reader.h"
#include "krb5/asn1/unaligned.h"
#include "krb5/asn1/writer.h"

#include <kavtec/kvkrb5_status.h>

#include <kavtec/kvkrb5_core.h>

#include <cstring>

namespace kavtec::krb5::der {
namespace {

constexpr int32_t kProtocolVersion = 5;

// ---- Framing -------------------------------------------------------------

template <class Body> bool sequence(Reader &r, Body &&body) {
    Element e;
    return r.enter(kSequence, kBadSequence, e) && body(e) && r.close(e, kEndOfSequenceExpected);
}

template <class Body> bool application(Reader &r, unsigned n, Body &&body) {
    Element e;
    return r.enter(applicationTag(n), kBadApplicationTag, e) && body() && r.close(e, kEndOfApplicationExpected);
}

template <class Body> bool field(Reader &r, unsigned n, Body &&body) {
    Element e;
    return r.enter(contextTag(n), kBadTag, e) && body() && r.close(e, kEndOfTagExpected);
}

// An optional field: absent (and nothing read) unless the next octet is its tag.
template <class Body> bool optional(Reader &r, unsigned n, Body &&body) {
    return !r.next(contextTag(n)) || field(r, n, body);
}

bool version(Reader &r, unsigned n) {
    return field(r, n, [&] {
        const uint32_t at = r.position();
        int32_t v;
        if (!r.integer(v)) return false;
        return v == kProtocolVersion || r.fail(kBadVersion, at);
    });
}

bool messageType(Reader &r, unsigned n, int32_t expected) {
    return field(r, n, [&] {
        const uint32_t at = r.position();
        int32_t v;
        if (!r.integer(v)) return false;
        return v == expected || r.fail(kBadMessageType, at);
    });
}

// Field readers: the value is read into a local and stored into the
// record's field through its slot.
template <class T> bool integerInto(Reader &r, Slot<T> slot) {
    int32_t v;
    if (!r.integer(v)) return false;
    slot = static_cast<T>(v); // small fields keep the low 8 bits
    return true;
}
// A sequence number: unsigned on the wire, kept in the record's int32 field
// with the same bits.
bool seqNumberInto(Reader &r, Slot<int32_t> slot) {
    uint32_t v;
    if (!r.unsigned32(v)) return false;
    slot = static_cast<int32_t>(v);
    return true;
}
bool timeInto(Reader &r, Slot<int32_t> slot) {
    int32_t v;
    if (!r.time(v)) return false;
    slot = v;
    return true;
}
template <class Length> bool octetsInto(Reader &r, uint8_t identifier, Slot<Length> length, Slot<uint8_t *> data) {
    int32_t n;
    uint8_t *bytes;
    if (!r.octets(identifier, n, bytes)) return false;
    length = static_cast<Length>(n);
    data = bytes;
    return true;
}

template <class T> bool integerField(Reader &r, unsigned n, Slot<T> slot) {
    return field(r, n, [&] { return integerInto(r, slot); });
}
bool timeField(Reader &r, unsigned n, Slot<int32_t> slot) {
    return field(r, n, [&] { return timeInto(r, slot); });
}
bool flagsField(Reader &r, unsigned n, Slot<int32_t> slot) {
    return field(r, n, [&] {
        int32_t v;
        if (!r.flags(v)) return false;
        slot = v;
        return true;
    });
}
template <class Length>
bool octetsField(Reader &r, unsigned n, uint8_t identifier, Slot<Length> length, Slot<uint8_t *> data) {
    return field(r, n, [&] { return octetsInto(r, identifier, length, data); });
}

// Allocates a zeroed T, links it into slot, then reads it.
template <class T, class Body> bool child(Reader &r, Slot<T *> slot, Body &&body) {
    T *p = static_cast<T *>(r.allocate(sizeof(T)));
    if (p == nullptr) return false;
    slot = p;
    return body(*p);
}

// SEQUENCE OF: elements are appended to a null-terminated array that is
// linked into slot from the start (so the owner's free releases what was
// read) and grown by doubling. A present but empty list is an array holding
// only the terminator.
template <class T, class ElementBody> bool sequenceOf(Reader &r, Slot<T **> slot, ElementBody &&element) {
    return sequence(r, [&](const Element &e) {
        uint32_t count = 0, capacity = 4;
        T **list = static_cast<T **>(r.allocate(sizeof(T *) * (capacity + 1)));
        if (list == nullptr) return false;
        slot = list;
        while (!r.atEnd(e)) {
            if (count == capacity) {
                // Block sizes are 32-bit: a list that would need more is refused, never truncated.
                const uint64_t size = uint64_t{sizeof(T *)} * (2 * uint64_t{capacity} + 1);
                auto *grown = size > UINT32_MAX ? nullptr : static_cast<T **>(kvRealloc(list, static_cast<uint32_t>(size)));
                if (grown == nullptr) return r.fail(kOutOfMemory, r.position());
                std::memset(reinterpret_cast<uint8_t *>(grown) + sizeof(T *) * (capacity + 1), 0, sizeof(T *) * capacity);
                list = grown;
                slot = list;
                capacity *= 2;
            }
            T *item = static_cast<T *>(r.allocate(sizeof(T)));
            if (item == nullptr) return false;
            setEntry(list, count++, item);
            if (!element(*item)) return false;
        }
        return true;
    });
}

// ---- Common types --------------------------------------------------------

// A realm read before the principal it belongs to.
struct RealmBytes {
    int32_t length = 0;
    uint8_t *data = nullptr;
    ~RealmBytes() { kvFree(data); }
    void moveInto(Principal *p) {
        if (p == nullptr) return;
        p->realm_length = length;
        p->realm = data;
        length = 0;
        data = nullptr;
    }
};

bool realmField(Reader &r, unsigned n, RealmBytes &realm) {
    return field(r, n, [&] { return r.octets(kGeneralString, realm.length, realm.data); });
}

bool principalName(Reader &r, Principal &p) {
    return sequence(r, [&](const Element &) {
        return integerField(r, 0, KV_FIELD(p, name_type)) && field(r, 1, [&] {
            return sequence(r, [&](const Element &names) {
                uint32_t capacity = 0;
                while (!r.atEnd(names)) {
                    if (static_cast<uint32_t>(p.count) == capacity) {
                        const uint32_t grown_capacity = capacity == 0 ? 4 : 2 * capacity;
                        const uint64_t size = uint64_t{sizeof(Buffer)} * grown_capacity;
                        auto *grown = size > UINT32_MAX
                                          ? nullptr
                                          : static_cast<Buffer *>(kvRealloc(p.components, static_cast<uint32_t>(size)));
                        if (grown == nullptr) return r.fail(kOutOfMemory, r.position());
                        p.components = grown;
                        capacity = grown_capacity;
                    }
                    Buffer &component = p.components[p.count]; // Buffer is packed: any address will do
                    if (!octetsInto(r, kGeneralString, KV_FIELD(component, length), KV_FIELD(component, data)))
                        return false;
                    ++p.count;
                }
                return true;
            });
        });
    });
}

bool principalField(Reader &r, unsigned n, Slot<Principal *> slot) {
    return field(r, n, [&] { return child(r, slot, [&](Principal &p) { return principalName(r, p); }); });
}

bool encryptedData(Reader &r, EncryptedData &e) {
    return sequence(r, [&](const Element &) {
        return integerField(r, 0, KV_FIELD(e, etype)) &&
               optional(r, 1, [&] { return integerInto(r, KV_FIELD(e, kvno)); }) &&
               octetsField(r, 2, kOctetString, KV_FIELD(e, length), KV_FIELD(e, ciphertext));
    });
}

// SEQUENCE { [0] INTEGER, [1] OCTET STRING }, all fields required.
template <class Type, class Length>
bool typedOctets(Reader &r, Slot<Type> type, Slot<Length> length, Slot<uint8_t *> data) {
    return sequence(r, [&](const Element &) {
        return integerField(r, 0, type) && octetsField(r, 1, kOctetString, length, data);
    });
}

bool key(Reader &r, Keyblock &k) {
    return typedOctets(r, KV_FIELD(k, keytype), KV_FIELD(k, length), KV_FIELD(k, contents));
}
bool checksum(Reader &r, Checksum &c) {
    return typedOctets(r, KV_FIELD(c, checksum_type), KV_FIELD(c, length), KV_FIELD(c, contents));
}
bool hostAddress(Reader &r, Address &a) {
    return typedOctets(r, KV_FIELD(a, addrtype), KV_FIELD(a, length), KV_FIELD(a, contents));
}
bool authDataEntry(Reader &r, AuthDataEntry &a) {
    return typedOctets(r, KV_FIELD(a, ad_type), KV_FIELD(a, length), KV_FIELD(a, contents));
}
bool transited(Reader &r, Transited &t) {
    return typedOctets(r, KV_FIELD(t, tr_type), KV_FIELD(t, length), KV_FIELD(t, contents));
}

bool keyField(Reader &r, unsigned n, Slot<Keyblock *> slot) {
    return field(r, n, [&] { return child(r, slot, [&](Keyblock &k) { return key(r, k); }); });
}
bool addressField(Reader &r, unsigned n, Slot<Address *> slot) {
    return field(r, n, [&] { return child(r, slot, [&](Address &a) { return hostAddress(r, a); }); });
}
bool checksumInto(Reader &r, Slot<Checksum *> slot) {
    return child(r, slot, [&](Checksum &c) { return checksum(r, c); });
}
bool hostAddresses(Reader &r, Slot<Address **> list) {
    return sequenceOf(r, list, [&](Address &a) { return hostAddress(r, a); });
}
bool authorizationData(Reader &r, Slot<AuthDataEntry **> list) {
    return sequenceOf(r, list, [&](AuthDataEntry &a) { return authDataEntry(r, a); });
}

bool paData(Reader &r, PAData &pa) {
    return sequence(r, [&](const Element &) {
        return integerField(r, 1, KV_FIELD(pa, pa_type)) &&
               octetsField(r, 2, kOctetString, KV_FIELD(pa, length), KV_FIELD(pa, contents));
    });
}
bool methodData(Reader &r, Slot<PAData **> list) {
    return sequenceOf(r, list, [&](PAData &pa) { return paData(r, pa); });
}

bool lastReq(Reader &r, Slot<LastReqEntry **> list) {
    return sequenceOf(r, list, [&](LastReqEntry &lr) {
        return sequence(r, [&](const Element &) {
            return integerField(r, 0, KV_FIELD(lr, lr_type)) && timeField(r, 1, KV_FIELD(lr, value));
        });
    });
}

// The salt of an ETYPE-INFO entry: its [1] holds either the OCTET STRING
// itself, or [1] INTEGER (ignored) and [2] OCTET STRING.
bool etypeInfoEntry(Reader &r, EtypeInfoEntry &entry) {
    const auto salt_length = KV_FIELD(entry, salt_length);
    const auto salt = KV_FIELD(entry, salt);
    return sequence(r, [&](const Element &) {
        return integerField(r, 0, KV_FIELD(entry, etype)) && optional(r, 1, [&] {
                   if (r.next(kOctetString)) return octetsInto(r, kOctetString, salt_length, salt);
                   int32_t ignored;
                   return field(r, 1, [&] { return r.integer(ignored); }) &&
                          octetsField(r, 2, kOctetString, salt_length, salt);
               });
    });
}

bool ticket(Reader &r, Ticket &t) {
    RealmBytes realm;
    return application(r, 1, [&] {
        return sequence(r, [&](const Element &) {
            if (!version(r, 0) || !realmField(r, 1, realm) || !principalField(r, 2, KV_FIELD(t, server)))
                return false;
            realm.moveInto(t.server);
            return field(r, 3, [&] { return encryptedData(r, t.enc_part); });
        });
    });
}

bool kdcRep(Reader &r, KdcRep &rep, unsigned application_tag) {
    RealmBytes realm;
    return application(r, application_tag, [&] {
        return sequence(r, [&](const Element &) {
            if (!version(r, 0) || !integerField(r, 1, KV_FIELD(rep, msg_type))) return false;
            if (!optional(r, 2, [&] { return methodData(r, KV_FIELD(rep, padata)); })) return false;
            if (!realmField(r, 3, realm) || !principalField(r, 4, KV_FIELD(rep, client))) return false;
            realm.moveInto(rep.client);
            return field(r, 5, [&] {
                       return child(r, KV_FIELD(rep, ticket), [&](Ticket &t) { return ticket(r, t); });
                   }) &&
                   field(r, 6, [&] { return encryptedData(r, rep.enc_part); });
        });
    });
}

bool encKdcRepPartBody(Reader &r, EncKdcRepPart &p) {
    RealmBytes realm;
    return sequence(r, [&](const Element &) {
        if (!keyField(r, 0, KV_FIELD(p, session)) ||
            !field(r, 1, [&] { return lastReq(r, KV_FIELD(p, last_req)); }) ||
            !integerField(r, 2, KV_FIELD(p, nonce)) ||
            !optional(r, 3, [&] { return timeInto(r, KV_FIELD(p, key_exp)); }) ||
            !flagsField(r, 4, KV_FIELD(p, flags)) || !timeField(r, 5, KV_FIELD(p.times, authtime)) ||
            !optional(r, 6, [&] { return timeInto(r, KV_FIELD(p.times, starttime)); }) ||
            !timeField(r, 7, KV_FIELD(p.times, endtime)) ||
            !optional(r, 8, [&] { return timeInto(r, KV_FIELD(p.times, renew_till)); }) ||
            !realmField(r, 9, realm) || !principalField(r, 10, KV_FIELD(p, server)))
            return false;
        realm.moveInto(p.server);
        // encrypted-pa-data [12] (RFC 6806), which a KDC sends with a
        // canonicalized reply, is not used.
        return optional(r, 11, [&] { return hostAddresses(r, KV_FIELD(p, caddrs)); }) &&
               (!r.next(contextTag(12)) || [&] {
                   Element e;
                   return r.enter(contextTag(12), kBadTag, e) && r.skipContents(e) && r.close(e, kEndOfTagExpected);
               }());
    });
}

bool encKdcRepPart(Reader &r, EncKdcRepPart &p, unsigned application_tag) {
    return application(r, application_tag, [&] { return encKdcRepPartBody(r, p); });
}

// KRB-SAFE-BODY and EncKrbPrivPart share their fields. The module marks the
// sender address required in both, but RFC 4120 (section 5.7.1) lets a
// private message leave it out, and password servers do: for an
// EncKrbPrivPart it is optional and the caller decides.
enum class Sender { Required, Optional };
template <class Part> bool safeBody(Reader &r, Part &p, Sender sender = Sender::Required) {
    return sequence(r, [&](const Element &) {
        return octetsField(r, 0, kOctetString, KV_FIELD(p.user_data, length), KV_FIELD(p.user_data, data)) &&
               optional(r, 1, [&] { return timeInto(r, KV_FIELD(p, timestamp)); }) &&
               optional(r, 2, [&] { return integerInto(r, KV_FIELD(p, usec)); }) &&
               optional(r, 3, [&] { return seqNumberInto(r, KV_FIELD(p, seq_number)); }) &&
               ((sender == Sender::Optional && !r.next(contextTag(4))) || addressField(r, 4, KV_FIELD(p, s_address))) &&
               (!r.next(contextTag(5)) || addressField(r, 5, KV_FIELD(p, r_address)));
    });
}

bool authenticator(Reader &r, Authenticator &a) {
    RealmBytes realm;
    return application(r, 2, [&] {
        return sequence(r, [&](const Element &) {
            if (!version(r, 0) || !realmField(r, 1, realm) || !principalField(r, 2, KV_FIELD(a, client)))
                return false;
            realm.moveInto(a.client);
            return optional(r, 3, [&] { return checksumInto(r, KV_FIELD(a, checksum)); }) &&
                   integerField(r, 4, KV_FIELD(a, cusec)) && timeField(r, 5, KV_FIELD(a, ctime)) &&
                   (!r.next(contextTag(6)) || keyField(r, 6, KV_FIELD(a, subkey))) &&
                   optional(r, 7, [&] { return seqNumberInto(r, KV_FIELD(a, seq_number)); }) &&
                   optional(r, 8, [&] { return authorizationData(r, KV_FIELD(a, authorization_data)); });
        });
    });
}

bool encTktPart(Reader &r, EncTktPart &p) {
    RealmBytes realm;
    return application(r, 3, [&] {
        return sequence(r, [&](const Element &) {
            if (!flagsField(r, 0, KV_FIELD(p, flags)) || !keyField(r, 1, KV_FIELD(p, session)) ||
                !realmField(r, 2, realm) || !principalField(r, 3, KV_FIELD(p, client)))
                return false;
            realm.moveInto(p.client);
            return field(r, 4, [&] { return transited(r, p.transited); }) &&
                   timeField(r, 5, KV_FIELD(p.times, authtime)) &&
                   optional(r, 6, [&] { return timeInto(r, KV_FIELD(p.times, starttime)); }) &&
                   timeField(r, 7, KV_FIELD(p.times, endtime)) &&
                   optional(r, 8, [&] { return timeInto(r, KV_FIELD(p.times, renew_till)); }) &&
                   optional(r, 9, [&] { return hostAddresses(r, KV_FIELD(p, caddrs)); }) &&
                   optional(r, 10, [&] { return authorizationData(r, KV_FIELD(p, authorization_data)); });
        });
    });
}

bool krbError(Reader &r, KrbError &e) {
    RealmBytes crealm, realm;
    return application(r, 30, [&] {
        return sequence(r, [&](const Element &) {
            if (!version(r, 0) || !messageType(r, 1, 30) ||
                !optional(r, 2, [&] { return timeInto(r, KV_FIELD(e, ctime)); }) ||
                !optional(r, 3, [&] { return integerInto(r, KV_FIELD(e, cusec)); }) ||
                !timeField(r, 4, KV_FIELD(e, stime)) || !integerField(r, 5, KV_FIELD(e, susec)) ||
                !integerField(r, 6, KV_FIELD(e, error)))
                return false;
            if (r.next(contextTag(7)) && !realmField(r, 7, crealm)) return false;
            if (r.next(contextTag(8)) && !principalField(r, 8, KV_FIELD(e, client))) return false;
            crealm.moveInto(e.client); // a client without crealm keeps an empty realm
            if (!realmField(r, 9, realm) || !principalField(r, 10, KV_FIELD(e, server))) return false;
            realm.moveInto(e.server);
            return optional(r, 11, [&] {
                       return octetsInto(r, kGeneralString, KV_FIELD(e.text, length), KV_FIELD(e.text, data));
                   }) &&
                   optional(r, 12, [&] {
                       return octetsInto(r, kOctetString, KV_FIELD(e.e_data, length), KV_FIELD(e.e_data, data));
                   });
        });
    });
}

// ---- Top level -----------------------------------------------------------

int32_t finishDecode(const Reader &r, bool ok, DecodeError *error) {
    DecodeError result = r.error();
    if (!ok && result.code == 0) result.code = K5_E_PROGRAMMING_ERROR; // a failure path that recorded nothing
    if (ok) result = {};
    if (error != nullptr) *error = result;
    return result.code;
}

// Decodes one record of type T with body; on failure releases it with release.
template <class T, class Release, class Body>
int32_t decodeRecord(Bytes in, T **out, DecodeError *error, Release release, Body &&body) {
    if (out == nullptr) return K5_E_INVALID_ARGUMENT;
    *out = nullptr;
    Reader r(in);
    T *record = static_cast<T *>(r.allocate(sizeof(T)));
    const bool ok = record != nullptr && body(r, *record);
    const int32_t code = finishDecode(r, ok, error);
    if (code == 0) *out = record;
    else release(record);
    return code;
}

// Decodes a list (the record is the array itself).
template <class T, class Release, class Body>
int32_t decodeList(Bytes in, T ***out, DecodeError *error, Release release, Body &&body) {
    if (out == nullptr) return K5_E_INVALID_ARGUMENT;
    *out = nullptr;
    Reader r(in);
    T **list = nullptr;
    const bool ok = body(r, Slot<T **>(&list));
    const int32_t code = finishDecode(r, ok, error);
    if (code == 0) *out = list;
    else release(list);
    return code;
}

} // namespace

// ---- Recognisers -----------------------------------------------------------

bool isAsRep(Bytes in) { return !in.empty() && (in[0] == 0x6B || in[0] == 0x4B); }
bool isTgsRep(Bytes in) { return !in.empty() && (in[0] == 0x6D || in[0] == 0x4D); }
bool isKrbPriv(Bytes in) { return !in.empty() && (in[0] == 0x75 || in[0] == 0x55); }
bool isKrbError(Bytes in) { return !in.empty() && (in[0] == 0x7E || in[0] == 0x5E); }

// ---- Decoders ----------------------------------------------------------------

int32_t decodeTicket(Bytes in, Ticket **out, DecodeError *error) {
    return decodeRecord(in, out, error, k5FreeTicket, [](Reader &r, Ticket &t) { return ticket(r, t); });
}

int32_t decodeAsRep(Bytes in, KdcRep **out, DecodeError *error) {
    return decodeRecord(in, out, error, k5FreeKdcRep, [](Reader &r, KdcRep &rep) { return kdcRep(r, rep, 11); });
}

int32_t decodeTgsRep(Bytes in, KdcRep **out, DecodeError *error) {
    return decodeRecord(in, out, error, k5FreeKdcRep, [](Reader &r, KdcRep &rep) { return kdcRep(r, rep, 13); });
}

int32_t decodeKdcRep(Bytes in, KdcRep **out, DecodeError *error) {
    return decodeRecord(in, out, error, k5FreeKdcRep, [&](Reader &r, KdcRep &rep) {
        return kdcRep(r, rep, !in.empty() && in[0] == applicationTag(13) ? 13 : 11);
    });
}

int32_t decodeEncKdcRepPart(Bytes in, EncKdcRepPart **out, DecodeError *error) {
    // A bare SEQUENCE, then [APPLICATION 25], then [APPLICATION 26]: only the
    // form whose outer identifier matches can succeed, so the first octet
    // picks it; anything else fails as the last form tried would.
    return decodeRecord(in, out, error, k5FreeEncKdcRepPart, [&](Reader &r, EncKdcRepPart &p) {
        const uint8_t first = in.empty() ? 0 : in[0];
        if (first == kSequence) return encKdcRepPartBody(r, p);
        return encKdcRepPart(r, p, first == applicationTag(25) ? 25 : 26);
    });
}

int32_t decodeEncAsRepPart(Bytes in, EncKdcRepPart **out, DecodeError *error) {
    return decodeRecord(in, out, error, k5FreeEncKdcRepPart,
                        [](Reader &r, EncKdcRepPart &p) { return encKdcRepPart(r, p, 25); });
}

int32_t decodeEncTgsRepPart(Bytes in, EncKdcRepPart **out, DecodeError *error) {
    return decodeRecord(in, out, error, k5FreeEncKdcRepPart,
                        [](Reader &r, EncKdcRepPart &p) { return encKdcRepPart(r, p, 26); });
}

int32_t decodeApRep(Bytes in, ApRep **out, DecodeError *error) {
    return decodeRecord(in, out, error, k5FreeApRep, [](Reader &r, ApRep &rep) {
        return application(r, 15, [&] {
            return sequence(r, [&](const Element &) {
                return version(r, 0) && messageType(r, 1, 15) &&
                       field(r, 2, [&] { return encryptedData(r, rep.enc_part); });
            });
        });
    });
}

int32_t decodeEncApRepPart(Bytes in, ApRepEncPart **out, DecodeError *error) {
    return decodeRecord(in, out, error, k5FreeApRepEncPart, [](Reader &r, ApRepEncPart &p) {
        return application(r, 27, [&] {
            return sequence(r, [&](const Element &) {
                return timeField(r, 0, KV_FIELD(p, ctime)) && integerField(r, 1, KV_FIELD(p, cusec)) &&
                       (!r.next(contextTag(2)) || keyField(r, 2, KV_FIELD(p, subkey))) &&
                       optional(r, 3, [&] { return seqNumberInto(r, KV_FIELD(p, seq_number)); });
            });
        });
    });
}

int32_t decodeKrbPriv(Bytes in, EncryptedData **out, DecodeError *error) {
    return decodeRecord(in, out, error, freeEncryptedData, [](Reader &r, EncryptedData &e) {
        return application(r, 21, [&] {
            return sequence(r, [&](const Element &) {
                return version(r, 0) && messageType(r, 1, 21) && field(r, 3, [&] { return encryptedData(r, e); });
            });
        });
    });
}

int32_t decodeEncKrbPrivPart(Bytes in, PrivEncPart **out, DecodeError *error) {
    return decodeRecord(in, out, error, freePrivEncPart,
                        [](Reader &r, PrivEncPart &p) { return application(r, 28, [&] { return safeBody(r, p, Sender::Optional); }); });
}

int32_t decodeKrbSafe(Bytes in, KrbSafe **out, DecodeError *error) {
    return decodeRecord(in, out, error, k5FreeSafe, [](Reader &r, KrbSafe &s) {
        return application(r, 20, [&] {
            return sequence(r, [&](const Element &) {
                return version(r, 0) && messageType(r, 1, 20) && field(r, 2, [&] { return safeBody(r, s); }) &&
                       field(r, 3, [&] { return checksumInto(r, KV_FIELD(s, checksum)); });
            });
        });
    });
}

int32_t decodeKrbError(Bytes in, KrbError **out, DecodeError *error) {
    return decodeRecord(in, out, error, k5FreeError, [](Reader &r, KrbError &e) { return krbError(r, e); });
}

int32_t decodeMethodData(Bytes in, PAData ***out, DecodeError *error) {
    return decodeList(in, out, error, k5FreePAData, [](Reader &r, Slot<PAData **> list) { return methodData(r, list); });
}

int32_t decodeEtypeInfo(Bytes in, EtypeInfoEntry ***out, DecodeError *error) {
    return decodeList(in, out, error, freeEtypeInfo, [](Reader &r, Slot<EtypeInfoEntry **> list) {
        return sequenceOf(r, list, [&](EtypeInfoEntry &entry) { return etypeInfoEntry(r, entry); });
    });
}

void freeEtypeInfo2(EtypeInfo2Entry **list) {
    if (list == nullptr) return;
    for (EtypeInfo2Entry **e = list; *e != nullptr; ++e) {
        kvFree((*e)->salt);
        kvFree((*e)->params);
        kvFree(*e);
    }
    kvFree(list);
}

int32_t decodeEtypeInfo2(Bytes in, EtypeInfo2Entry ***out, DecodeError *error) {
    return decodeList(in, out, error, freeEtypeInfo2, [](Reader &r, Slot<EtypeInfo2Entry **> list) {
        return sequenceOf(r, list, [&](EtypeInfo2Entry &entry) {
            return sequence(r, [&](const Element &) {
                return integerField(r, 0, KV_FIELD(entry, etype)) &&
                       optional(r, 1, [&] {
                           return octetsInto(r, kGeneralString, KV_FIELD(entry, salt_length), KV_FIELD(entry, salt));
                       }) &&
                       optional(r, 2, [&] {
                           return octetsInto(r, kOctetString, KV_FIELD(entry, params_length), KV_FIELD(entry, params));
                       });
            });
        });
    });
}

int32_t decodeEncryptedData(Bytes in, EncryptedData **out, DecodeError *error) {
    return decodeRecord(in, out, error, freeEncryptedData,
                        [](Reader &r, EncryptedData &e) { return encryptedData(r, e); });
}

int32_t decodeAuthenticator(Bytes in, Authenticator **out, DecodeError *error) {
    return decodeRecord(in, out, error, k5FreeAuthenticator,
                        [](Reader &r, Authenticator &a) { return authenticator(r, a); });
}

int32_t decodeEncTktPart(Bytes in, EncTktPart **out, DecodeError *error) {
    return decodeRecord(in, out, error, k5FreeEncTktPart, [](Reader &r, EncTktPart &p) { return encTktPart(r, p); });
}

int32_t decodeAuthorizationData(Bytes in, AuthDataEntry ***out, DecodeError *error) {
    return decodeList(in, out, error, k5FreeAuthData,
                      [](Reader &r, Slot<AuthDataEntry **> list) { return authorizationData(r, list); });
}

// ---- Releases ----------------------------------------------------------------

void freeEncryptedData(EncryptedData *data) {
    if (data == nullptr) return;
    kvFree(data->ciphertext);
    kvFree(data);
}

} // namespace kavtec::krb5::der

// The structure encoders: each field inside its context tag, in table order,
// optional fields written only when present (a non-null pointer), non-empty
// (a list whose first entry is non-null) or nonzero.
#include "krb5/asn1/der.h"
#include "krb5/asn1/unaligned.h"
#include "krb5/asn1/writer.h"

#include <kavtec/kvkrb5_status.h>

namespace kavtec::krb5::der {
namespace {

constexpr int32_t kProtocolVersion = 5;

template <class T> bool nonEmpty(T *const *list) { return list != nullptr && entry(list, 0) != nullptr; }

// Calls f for each entry of a null-terminated list (a null list is empty).
template <class T, class F> void forEach(T *const *list, F &&f) {
    for (size_t i = 0; list != nullptr; ++i) {
        T *item = entry(list, i);
        if (item == nullptr) break;
        f(*item);
    }
}

void principalName(Writer &w, const Principal &p) {
    w.element(kSequence, [&] {
        w.field(0, [&] { w.integer(p.name_type); });
        w.field(1, [&] {
            w.element(kSequence, [&] {
                for (int32_t i = 0; p.components != nullptr && i < p.count; ++i)
                    w.bytes(kGeneralString, p.components[i].data, p.components[i].length);
            });
        });
    });
}

void realm(Writer &w, const Principal &p) { w.bytes(kGeneralString, p.realm, p.realm_length); }

void encryptedData(Writer &w, const EncryptedData &e) {
    w.element(kSequence, [&] {
        w.field(0, [&] { w.integer(e.etype); });
        if (e.kvno != 0) w.field(1, [&] { w.integer(e.kvno); });
        w.field(2, [&] { w.bytes(kOctetString, e.ciphertext, e.length); });
    });
}

// EncryptionKey, Checksum, HostAddress, AuthorizationData element,
// TransitedEncoding: SEQUENCE { [0] INTEGER, [1] OCTET STRING }.
void typedOctets(Writer &w, int32_t type, const uint8_t *data, int32_t length) {
    w.element(kSequence, [&] {
        w.field(0, [&] { w.integer(type); });
        w.field(1, [&] { w.bytes(kOctetString, data, length); });
    });
}

void key(Writer &w, const Keyblock &k) {
    typedOctets(w, k.keytype, k.contents, static_cast<int32_t>(k.length));
}
void checksum(Writer &w, const Checksum &c) {
    typedOctets(w, c.checksum_type, c.contents, static_cast<int32_t>(c.length));
}
void hostAddress(Writer &w, const Address &a) { typedOctets(w, a.addrtype, a.contents, a.length); }

void hostAddresses(Writer &w, Address *const *list) {
    w.element(kSequence, [&] {
        forEach(list, [&](const Address &a) { hostAddress(w, a); });
    });
}

void authorizationData(Writer &w, AuthDataEntry *const *list) {
    w.element(kSequence, [&] {
        forEach(list, [&](const AuthDataEntry &ad) { typedOctets(w, ad.ad_type, ad.contents, ad.length); });
    });
}

void paData(Writer &w, PAData *const *list) {
    w.element(kSequence, [&] {
        forEach(list, [&](const PAData &pa) {
            w.element(kSequence, [&] {
                w.field(1, [&] { w.integer(pa.pa_type); });
                w.field(2, [&] { w.bytes(kOctetString, pa.contents, pa.length); });
            });
        });
    });
}

void lastReq(Writer &w, LastReqEntry *const *list) {
    w.element(kSequence, [&] {
        forEach(list, [&](const LastReqEntry &lr) {
            w.element(kSequence, [&] {
                w.field(0, [&] { w.integer(lr.lr_type); });
                w.field(1, [&] { w.time(lr.value); });
            });
        });
    });
}

// The absent principal of a record the encoder must still describe: an
// empty name, so that a malformed record encodes instead of crashing.
const Principal kNoPrincipal{};

const Principal &orEmpty(const Principal *p) { return p != nullptr ? *p : kNoPrincipal; }

void ticket(Writer &w, const Ticket &t) {
    const Principal &server = orEmpty(t.server);
    w.element(applicationTag(1), [&] {
        w.element(kSequence, [&] {
            w.field(0, [&] { w.integer(kProtocolVersion); });
            w.field(1, [&] { realm(w, server); });
            w.field(2, [&] { principalName(w, server); });
            w.field(3, [&] { encryptedData(w, t.enc_part); });
        });
    });
}

void kdcReqBody(Writer &w, const KdcReq &req) {
    const Principal *realm_of = req.server != nullptr ? req.server : req.client;
    if (realm_of == nullptr) {
        w.fail();
        return;
    }
    w.element(kSequence, [&] {
        w.field(0, [&] { w.flags(req.kdc_options); });
        if (req.client != nullptr) w.field(1, [&] { principalName(w, *req.client); });
        w.field(2, [&] { realm(w, *realm_of); });
        if (req.server != nullptr) w.field(3, [&] { principalName(w, *req.server); });
        if (req.from != 0) w.field(4, [&] { w.time(req.from); });
        w.field(5, [&] { w.time(req.till); });
        if (req.rtime != 0) w.field(6, [&] { w.time(req.rtime); });
        w.field(7, [&] { w.integer(req.nonce); });
        w.field(8, [&] {
            w.element(kSequence, [&] {
                for (int32_t i = 0; req.etypes != nullptr && i < req.etype_count; ++i)
                    w.integer(load<int32_t>(req.etypes + i));
            });
        });
        if (req.addresses != nullptr) w.field(9, [&] { hostAddresses(w, req.addresses); });
        if (req.authorization_data.length != 0) w.field(10, [&] { encryptedData(w, req.authorization_data); });
        if (nonEmpty(req.second_ticket)) {
            w.field(11, [&] {
                w.element(kSequence, [&] {
                    forEach(req.second_ticket, [&](const Ticket &t) { ticket(w, t); });
                });
            });
        }
    });
}

void kdcReq(Writer &w, unsigned application, const KdcReq &req) {
    w.element(applicationTag(application), [&] {
        w.element(kSequence, [&] {
            w.field(1, [&] { w.integer(kProtocolVersion); });
            w.field(2, [&] { w.integer(req.msg_type); });
            if (nonEmpty(req.padata)) w.field(3, [&] { paData(w, req.padata); });
            w.field(4, [&] { kdcReqBody(w, req); });
        });
    });
}

void kdcRep(Writer &w, unsigned application, const KdcRep &rep) {
    const Principal &client = orEmpty(rep.client);
    w.element(applicationTag(application), [&] {
        w.element(kSequence, [&] {
            w.field(0, [&] { w.integer(kProtocolVersion); });
            w.field(1, [&] { w.integer(rep.msg_type); });
            if (nonEmpty(rep.padata)) w.field(2, [&] { paData(w, rep.padata); });
            w.field(3, [&] { realm(w, client); });
            w.field(4, [&] { principalName(w, client); });
            w.field(5, [&] {
                static const Ticket no_ticket{};
                ticket(w, rep.ticket != nullptr ? *rep.ticket : no_ticket);
            });
            w.field(6, [&] { encryptedData(w, rep.enc_part); });
        });
    });
}

void encKdcRepPart(Writer &w, unsigned application, const EncKdcRepPart &p) {
    const Principal &server = orEmpty(p.server);
    w.element(applicationTag(application), [&] {
        w.element(kSequence, [&] {
            w.field(0, [&] {
                static const Keyblock no_key{};
                key(w, p.session != nullptr ? *p.session : no_key);
            });
            w.field(1, [&] { lastReq(w, p.last_req); });
            w.field(2, [&] { w.integer(p.nonce); });
            if (p.key_exp != 0) w.field(3, [&] { w.time(p.key_exp); });
            w.field(4, [&] { w.flags(p.flags); });
            w.field(5, [&] { w.time(p.times.authtime); });
            if (p.times.starttime != 0) w.field(6, [&] { w.time(p.times.starttime); });
            w.field(7, [&] { w.time(p.times.endtime); });
            if (p.times.renew_till != 0) w.field(8, [&] { w.time(p.times.renew_till); });
            w.field(9, [&] { realm(w, server); });
            w.field(10, [&] { principalName(w, server); });
            if (nonEmpty(p.caddrs)) w.field(11, [&] { hostAddresses(w, p.caddrs); });
        });
    });
}

// Runs one encoding into a fresh writer and hands the result over.
template <class Body> int32_t encode(Buffer **out, Body &&body) {
    if (out == nullptr) return K5_E_INVALID_ARGUMENT;
    Writer w;
    if (!w.failed()) body(w);
    return w.finish(out);
}

} // namespace

int32_t encodeTicket(const Ticket &t, Buffer **out) {
    return encode(out, [&](Writer &w) { ticket(w, t); });
}

int32_t encodeAuthenticator(const Authenticator &a, Buffer **out) {
    return encode(out, [&](Writer &w) {
        const Principal &client = orEmpty(a.client);
        w.element(applicationTag(2), [&] {
            w.element(kSequence, [&] {
                w.field(0, [&] { w.integer(kProtocolVersion); });
                w.field(1, [&] { realm(w, client); });
                w.field(2, [&] { principalName(w, client); });
                if (a.checksum != nullptr) w.field(3, [&] { checksum(w, *a.checksum); });
                w.field(4, [&] { w.integer(a.cusec); });
                w.field(5, [&] { w.time(a.ctime); });
                if (a.subkey != nullptr) w.field(6, [&] { key(w, *a.subkey); });
                if (a.seq_number != 0) w.field(7, [&] { w.unsigned32(static_cast<uint32_t>(a.seq_number)); });
                if (nonEmpty(a.authorization_data)) w.field(8, [&] { authorizationData(w, a.authorization_data); });
            });
        });
    });
}

int32_t encodeEncTktPart(const EncTktPart &p, Buffer **out) {
    return encode(out, [&](Writer &w) {
        const Principal &client = orEmpty(p.client);
        w.element(applicationTag(3), [&] {
            w.element(kSequence, [&] {
                w.field(0, [&] { w.flags(p.flags); });
                w.field(1, [&] {
                    static const Keyblock no_key{};
                    key(w, p.session != nullptr ? *p.session : no_key);
                });
                w.field(2, [&] { realm(w, client); });
                w.field(3, [&] { principalName(w, client); });
                w.field(4, [&] { typedOctets(w, p.transited.tr_type, p.transited.contents, p.transited.length); });
                w.field(5, [&] { w.time(p.times.authtime); });
                if (p.times.starttime != 0) w.field(6, [&] { w.time(p.times.starttime); });
                w.field(7, [&] { w.time(p.times.endtime); });
                if (p.times.renew_till != 0) w.field(8, [&] { w.time(p.times.renew_till); });
                if (nonEmpty(p.caddrs)) w.field(9, [&] { hostAddresses(w, p.caddrs); });
                if (nonEmpty(p.authorization_data)) w.field(10, [&] { authorizationData(w, p.authorization_data); });
            });
        });
    });
}

int32_t encodeAsReq(const KdcReq &req, Buffer **out) {
    return encode(out, [&](Writer &w) { kdcReq(w, 10, req); });
}

int32_t encodeTgsReq(const KdcReq &req, Buffer **out) {
    return encode(out, [&](Writer &w) { kdcReq(w, 12, req); });
}

int32_t encodeKdcReqBody(const KdcReq &req, Buffer **out) {
    return encode(out, [&](Writer &w) { kdcReqBody(w, req); });
}

int32_t encodeAuthorizationData(AuthDataEntry *const *list, Buffer **out) {
    return encode(out, [&](Writer &w) { authorizationData(w, list); });
}

int32_t encodeAsRep(const KdcRep &rep, Buffer **out) {
    return encode(out, [&](Writer &w) { kdcRep(w, 11, rep); });
}

int32_t encodeTgsRep(const KdcRep &rep, Buffer **out) {
    return encode(out, [&](Writer &w) { kdcRep(w, 13, rep); });
}

int32_t encodeEncAsRepPart(const EncKdcRepPart &part, Buffer **out) {
    return encode(out, [&](Writer &w) { encKdcRepPart(w, 25, part); });
}

int32_t encodeEncTgsRepPart(const EncKdcRepPart &part, Buffer **out) {
    return encode(out, [&](Writer &w) { encKdcRepPart(w, 26, part); });
}

int32_t encodeApReq(const ApReq &req, Buffer **out) {
    return encode(out, [&](Writer &w) {
        w.element(applicationTag(14), [&] {
            w.element(kSequence, [&] {
                w.field(0, [&] { w.integer(kProtocolVersion); });
                w.field(1, [&] { w.integer(14); });
                w.field(2, [&] { w.flags(req.ap_options); });
                w.field(3, [&] {
                    static const Ticket no_ticket{};
                    ticket(w, req.ticket != nullptr ? *req.ticket : no_ticket);
                });
                w.field(4, [&] { encryptedData(w, req.authenticator); });
            });
        });
    });
}

int32_t encodeApRep(const ApRep &rep, Buffer **out) {
    return encode(out, [&](Writer &w) {
        w.element(applicationTag(15), [&] {
            w.element(kSequence, [&] {
                w.field(0, [&] { w.integer(kProtocolVersion); });
                w.field(1, [&] { w.integer(15); });
                w.field(2, [&] { encryptedData(w, rep.enc_part); });
            });
        });
    });
}

int32_t encodeEncApRepPart(const ApRepEncPart &p, Buffer **out) {
    return encode(out, [&](Writer &w) {
        w.element(applicationTag(27), [&] {
            w.element(kSequence, [&] {
                w.field(0, [&] { w.time(p.ctime); });
                w.field(1, [&] { w.integer(p.cusec); });
                if (p.subkey != nullptr) w.field(2, [&] { key(w, *p.subkey); });
                if (p.seq_number != 0) w.field(3, [&] { w.unsigned32(static_cast<uint32_t>(p.seq_number)); });
            });
        });
    });
}

int32_t encodeKrbSafe(const KrbSafe &s, Buffer **out) {
    return encode(out, [&](Writer &w) {
        w.element(applicationTag(20), [&] {
            w.element(kSequence, [&] {
                w.field(0, [&] { w.integer(kProtocolVersion); });
                w.field(1, [&] { w.integer(20); });
                w.field(2, [&] {
                    w.element(kSequence, [&] {
                        w.field(0, [&] { w.bytes(kOctetString, s.user_data.data, s.user_data.length); });
                        if (s.timestamp != 0) w.field(1, [&] { w.time(s.timestamp); });
                        if (s.usec != 0) w.field(2, [&] { w.integer(s.usec); });
                        if (s.seq_number != 0) w.field(3, [&] { w.unsigned32(static_cast<uint32_t>(s.seq_number)); });
                        w.field(4, [&] {
                            static const Address no_address{};
                            hostAddress(w, s.s_address != nullptr ? *s.s_address : no_address);
                        });
                        if (s.r_address != nullptr) w.field(5, [&] { hostAddress(w, *s.r_address); });
                    });
                });
                w.field(3, [&] {
                    static const Checksum no_checksum{};
                    checksum(w, s.checksum != nullptr ? *s.checksum : no_checksum);
                });
            });
        });
    });
}

int32_t encodeEncKrbPrivPart(const PrivEncPart &p, Buffer **out) {
    return encode(out, [&](Writer &w) {
        w.element(applicationTag(28), [&] {
            w.element(kSequence, [&] {
                w.field(0, [&] { w.bytes(kOctetString, p.user_data.data, p.user_data.length); });
                if (p.timestamp != 0) w.field(1, [&] { w.time(p.timestamp); });
                if (p.usec != 0) w.field(2, [&] { w.integer(p.usec); });
                if (p.seq_number != 0) w.field(3, [&] { w.unsigned32(static_cast<uint32_t>(p.seq_number)); });
                w.field(4, [&] {
                    static const Address no_address{};
                    hostAddress(w, p.s_address != nullptr ? *p.s_address : no_address);
                });
                if (p.r_address != nullptr) w.field(5, [&] { hostAddress(w, *p.r_address); });
            });
        });
    });
}

int32_t encodeKrbPriv(const EncryptedData &enc_part, Buffer **out) {
    return encode(out, [&](Writer &w) {
        w.element(applicationTag(21), [&] {
            w.element(kSequence, [&] {
                w.field(0, [&] { w.integer(kProtocolVersion); });
                w.field(1, [&] { w.integer(21); });
                w.field(3, [&] { encryptedData(w, enc_part); });
            });
        });
    });
}

int32_t encodeKrbError(const KrbError &e, Buffer **out) {
    return encode(out, [&](Writer &w) {
        const Principal &server = orEmpty(e.server);
        w.element(applicationTag(30), [&] {
            w.element(kSequence, [&] {
                w.field(0, [&] { w.integer(kProtocolVersion); });
                w.field(1, [&] { w.integer(30); });
                if (e.ctime != 0) w.field(2, [&] { w.time(e.ctime); });
                if (e.cusec != 0) w.field(3, [&] { w.integer(e.cusec); });
                w.field(4, [&] { w.time(e.stime); });
                w.field(5, [&] { w.integer(e.susec); });
                w.field(6, [&] { w.integer(e.error); });
                if (e.client != nullptr) {
                    w.field(7, [&] { realm(w, *e.client); });
                    w.field(8, [&] { principalName(w, *e.client); });
                }
                w.field(9, [&] { realm(w, server); });
                w.field(10, [&] { principalName(w, server); });
                if (e.text.length != 0) w.field(11, [&] { w.bytes(kGeneralString, e.text.data, e.text.length); });
                if (e.e_data.length != 0) w.field(12, [&] { w.bytes(kOctetString, e.e_data.data, e.e_data.length); });
            });
        });
    });
}

int32_t encodePaEncTsEnc(int32_t timestamp, int32_t usec, Buffer **out) {
    return encode(out, [&](Writer &w) {
        w.element(kSequence, [&] {
            w.field(0, [&] { w.time(timestamp); });
            if (usec != 0) w.field(1, [&] { w.integer(usec); });
        });
    });
}

int32_t encodeEncryptedData(const EncryptedData &data, Buffer **out) {
    return encode(out, [&](Writer &w) { encryptedData(w, data); });
}

int32_t encodeMethodData(PAData *const *list, Buffer **out) {
    return encode(out, [&](Writer &w) { paData(w, list); });
}

} // namespace kavtec::krb5::der

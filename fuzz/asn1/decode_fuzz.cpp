// Decodes the input as one message type (chosen at build time). When it
// decodes, the record is encoded and decoded again a few times and the
// encodings must settle. Any crash, leak, overread, undefined behaviour or
// mismatch is a finding.
#include "krb5/asn1/der.h"

#include <kavtec/kvkrb5_core.h>

#include <cstdlib>
#include <cstring>

using namespace kavtec::krb5::der;

namespace {

// Decoder, encoder (or none) and release of one record type.
template <class T> struct Codec {
    int32_t (*decode)(Bytes, T **, DecodeError *);
    int32_t (*encode)(const T &, Buffer **);
    void (*release)(T *);
};

[[maybe_unused]] bool sameBuffers(const Buffer *a, const Buffer *b) {
    return a->length == b->length && std::memcmp(a->data, b->data, static_cast<size_t>(a->length)) == 0;
}

// Encodes record, decodes that, and returns the new record and its encoding.
template <class T> T *reencode(const Codec<T> &codec, const T &record, Buffer **encoding) {
    if (codec.encode(record, encoding) != 0) abort();
    T *again = nullptr;
    if (codec.decode(bytesOf(**encoding), &again, nullptr) != 0) abort();
    return again;
}

template <class T> [[maybe_unused]] void exercise(const Codec<T> &codec, Bytes in) {
    T *record = nullptr;
    DecodeError error;
    const int32_t code = codec.decode(in, &record, &error);
    if (code != 0) {
        if (record != nullptr || error.code != code || error.offset > in.size()) abort();
        return;
    }
    if (codec.encode != nullptr) {
        // The first encoding may normalise what the input held (a time
        // before 1970 is written as 1970, a zero then left out); from then
        // on encoding and decoding must agree exactly.
        Buffer *first = nullptr, *second = nullptr, *third = nullptr;
        T *normalised = reencode(codec, *record, &first);
        T *again = reencode(codec, *normalised, &second);
        T *last = reencode(codec, *again, &third);
        if (!sameBuffers(second, third)) abort();
        codec.release(last);
        codec.release(again);
        codec.release(normalised);
        k5FreeBuffer(first);
        k5FreeBuffer(second);
        k5FreeBuffer(third);
    }
    codec.release(record);
}

// Encoders whose application tag follows the record.
[[maybe_unused]] int32_t encodeKdcRep(const KdcRep &rep, Buffer **out) {
    return rep.msg_type == 13 ? encodeTgsRep(rep, out) : encodeAsRep(rep, out);
}
[[maybe_unused]] void releaseKdcRep(KdcRep *r) { k5FreeKdcRep(r); }
[[maybe_unused]] void releaseEncKdcRepPart(EncKdcRepPart *p) { k5FreeEncKdcRepPart(p); }
[[maybe_unused]] void releaseApRep(ApRep *r) { k5FreeApRep(r); }
[[maybe_unused]] void releaseError(KrbError *e) { k5FreeError(e); }
[[maybe_unused]] void releaseTicket(Ticket *t) { k5FreeTicket(t); }
[[maybe_unused]] void releasePAData(PAData **l) { k5FreePAData(l); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Bytes in(data, size);
#if defined(FUZZ_TYPE_kdc_rep)
    exercise(Codec<KdcRep>{decodeKdcRep, encodeKdcRep, releaseKdcRep}, in);
    // The ticket kept from a reply lies inside it and is a ticket whenever
    // the whole reply decodes.
    if (const auto ticket = kdcRepTicketBytes(in)) {
        if (ticket->data() < in.data() || ticket->data() + ticket->size() > in.data() + in.size()) abort();
        KdcRep *rep = nullptr;
        if (decodeKdcRep(in, &rep, nullptr) == 0) {
            Ticket *t = nullptr;
            if (decodeTicket(*ticket, &t, nullptr) != 0) abort();
            releaseTicket(t);
        }
        releaseKdcRep(rep);
    }
#elif defined(FUZZ_TYPE_enc_kdc_rep_part)
    exercise(Codec<EncKdcRepPart>{decodeEncKdcRepPart, encodeEncAsRepPart, releaseEncKdcRepPart}, in);
#elif defined(FUZZ_TYPE_ap_rep)
    exercise(Codec<ApRep>{decodeApRep, encodeApRep, releaseApRep}, in);
#elif defined(FUZZ_TYPE_krb_priv)
    exercise(Codec<EncryptedData>{decodeKrbPriv, encodeKrbPriv, freeEncryptedData}, in);
#elif defined(FUZZ_TYPE_krb_error)
    exercise(Codec<KrbError>{decodeKrbError, encodeKrbError, releaseError}, in);
#elif defined(FUZZ_TYPE_ticket)
    exercise(Codec<Ticket>{decodeTicket, encodeTicket, releaseTicket}, in);
#elif defined(FUZZ_TYPE_method_data)
    // The list is its own record: decode, encode, decode, encode.
    PAData **list = nullptr;
    if (decodeMethodData(in, &list, nullptr) == 0) {
        Buffer *first = nullptr, *second = nullptr;
        PAData **again = nullptr;
        if (encodeMethodData(list, &first) != 0 || decodeMethodData(bytesOf(*first), &again, nullptr) != 0 ||
            encodeMethodData(again, &second) != 0 || !sameBuffers(first, second))
            abort();
        releasePAData(again);
        k5FreeBuffer(first);
        k5FreeBuffer(second);
        releasePAData(list);
    } else if (list != nullptr) {
        abort();
    }
#elif defined(FUZZ_TYPE_etype_info)
    EtypeInfoEntry **list = nullptr;
    if (decodeEtypeInfo(in, &list, nullptr) == 0) freeEtypeInfo(list);
    else if (list != nullptr) abort();
#else
#error "FUZZ_TYPE_<type> selects the decoder"
#endif
    return 0;
}

// The ticket of a KDC reply as the KDC encoded it. A credential keeps
// these bytes: the decoded Ticket record cannot stand for every ticket (its
// key version number has 8 bits), so a ticket encoded anew from it could
// differ from the one the KDC issued.
#include "krb5/asn1/der.h"

namespace kavtec::krb5::der {

namespace {

// One element with a definite length at at: its identifier and where its
// contents lie. False for the indefinite form or a length past the end.
bool element(Bytes in, size_t at, uint8_t &identifier, size_t &contents, size_t &end)
{
    if (at + 2 > in.size())
        return false;
    identifier = in[at];
    size_t length = in[at + 1];
    size_t header = 2;
    if (length & 0x80) {
        const size_t n = length & 0x7F;
        if (n == 0 || n > 4 || at + 2 + n > in.size())
            return false;
        length = 0;
        for (size_t i = 0; i < n; ++i)
            length = length << 8 | in[at + 2 + i];
        header += n;
    }
    if (length > in.size() - at - header)
        return false;
    contents = at + header;
    end = contents + length;
    return true;
}

} // namespace

std::optional<Bytes> kdcRepTicketBytes(Bytes reply)
{
    uint8_t id = 0;
    size_t contents = 0, end = 0;
    if (!element(reply, 0, id, contents, end) || (id != 0x6B && id != 0x6D))
        return std::nullopt;
    size_t seqEnd = 0;
    if (!element(reply, contents, id, contents, seqEnd) || id != 0x30)
        return std::nullopt;
    for (size_t at = contents; at < seqEnd;) {
        size_t fieldContents = 0, fieldEnd = 0;
        if (!element(reply, at, id, fieldContents, fieldEnd) || fieldEnd > seqEnd)
            return std::nullopt;
        if (id == 0xA5) {
            size_t ticketContents = 0, ticketEnd = 0;
            if (!element(reply, fieldContents, id, ticketContents, ticketEnd) || id != 0x61 || ticketEnd != fieldEnd)
                return std::nullopt;
            return reply.subspan(fieldContents, fieldEnd - fieldContents);
        }
        at = fieldEnd;
    }
    return std::nullopt;
}

} // namespace kavtec::krb5::der

#include "tools/kvk/names.h"

#include <kavtec/kvkrb5_owned.h>

#include <optional>

namespace kvk {

namespace {

// The encryption type and key version of a ticket's enc-part, read from its
// DER encoding: [APPLICATION 1] SEQUENCE { [0] vno, [1] realm, [2] sname,
// [3] EncryptedData { [0] etype, [1] kvno OPTIONAL, [2] cipher } }.
class Der {
public:
    Der(const uint8_t *p, size_t n) : p_(p), end_(p + n) {}
    // Enters an element of the given identifier; false otherwise.
    bool enter(uint8_t id, Der &inner)
    {
        size_t len;
        if (!header(id, len))
            return false;
        inner = Der(p_, len);
        p_ += len;
        return true;
    }
    bool skip()
    {
        if (end_ - p_ < 1)
            return false;
        const uint8_t id = *p_;
        Der ignored(nullptr, 0);
        return enter(id, ignored);
    }
    bool peek(uint8_t id) const { return p_ < end_ && *p_ == id; }
    bool integer(int64_t &v)
    {
        Der in(nullptr, 0);
        if (!enter(0x02, in) || in.end_ - in.p_ < 1 || in.end_ - in.p_ > 5)
            return false;
        v = int8_t(*in.p_);
        for (const uint8_t *q = in.p_ + 1; q < in.end_; ++q)
            v = v * 256 + *q;
        return true;
    }

private:
    bool header(uint8_t id, size_t &len)
    {
        if (end_ - p_ < 2 || *p_ != id)
            return false;
        ++p_;
        len = *p_++;
        if (len & 0x80) {
            const size_t bytes = len & 0x7F;
            if (bytes == 0 || bytes > 4 || size_t(end_ - p_) < bytes)
                return false;
            len = 0;
            for (size_t i = 0; i < bytes; ++i)
                len = len << 8 | *p_++;
        }
        return size_t(end_ - p_) >= len;
    }
    const uint8_t *p_;
    const uint8_t *end_;
};


} // namespace

std::string etypeName(int32_t etype)
{
    switch (etype) {
    case 1: return "des-cbc-crc";
    case 2: return "des-cbc-md4";
    case 3: return "des-cbc-md5";
    case 4: return "des-cbc-raw";
    case 16: return "des3-cbc-sha1";
    case 17: return "aes128-cts-hmac-sha1-96";
    case 18: return "aes256-cts-hmac-sha1-96";
    case 19: return "aes128-cts-hmac-sha256-128";
    case 20: return "aes256-cts-hmac-sha384-192";
    case 23: return "rc4-hmac (deprecated)"; // weak: used only where the realm allows weak crypto
    default: return "etype " + std::to_string(etype);
    }
}

std::string flagLetters(int32_t flags)
{
    static const struct {
        uint32_t bit;
        char letter;
    } letters[] = {{0x40000000u, 'F'}, {0x20000000u, 'f'}, {0x10000000u, 'P'}, {0x08000000u, 'p'},
                   {0x04000000u, 'D'}, {0x02000000u, 'd'}, {0x01000000u, 'i'}, {0x00800000u, 'R'},
                   {0x00400000u, 'I'}, {0x00200000u, 'A'}, {0x00100000u, 'H'}, {0x00080000u, 'T'},
                   {0x00040000u, 'O'}};
    std::string s;
    for (const auto &l : letters)
        if (uint32_t(flags) & l.bit)
            s.push_back(l.letter);
    return s;
}

std::optional<TicketPart> ticketPart(const Buffer &ticket)
{
    if (!ticket.data || ticket.length <= 0)
        return std::nullopt;
    Der all(ticket.data, size_t(ticket.length)), app(nullptr, 0), seq(nullptr, 0);
    if (!all.enter(0x61, app) || !app.enter(0x30, seq))
        return std::nullopt;
    for (int i = 0; i < 3; ++i)
        if (!seq.skip())
            return std::nullopt;
    Der field(nullptr, 0), enc(nullptr, 0), x(nullptr, 0);
    if (!seq.enter(0xA3, field) || !field.enter(0x30, enc) || !enc.enter(0xA0, x))
        return std::nullopt;
    TicketPart part;
    int64_t v;
    if (!x.integer(v))
        return std::nullopt;
    part.etype = int32_t(v);
    if (enc.peek(0xA1) && enc.enter(0xA1, x) && x.integer(v))
        part.kvno = uint32_t(v);
    return part;
}

std::string printable(std::string_view text)
{
    kavtec::LibString shown;
    if (k5PrintableText(text.data(), uint32_t(text.size()), shown.out()) != 0 || !shown)
        return {};
    return shown.get();
}

} // namespace kvk

#include "krb5/asn1/reader.h"

#include "krb5/asn1/gmt_time.h"
#include "krb5/asn1/writer.h"

#include <cstring>

namespace kavtec::krb5::der {

bool Reader::header(uint8_t &identifier, uint32_t &contents, uint32_t &length, bool &open) {
    const uint32_t p = pos_;
    if (p >= limit_) return fail(kPastEnd, p);
    if (p + 1 >= limit_) return fail(kPastEnd, p + 1);
    identifier = data_[p];
    const uint8_t first = data_[p + 1];
    uint32_t size = 2;
    open = false;
    if (first < 0x80) {
        length = first;
    } else if (const uint32_t n = first & 0x7F; n >= 1 && n <= 4) {
        if (uint64_t{p} + 2 + n > limit_) return fail(kPastEnd, p + 1);
        length = 0;
        for (uint32_t i = 0; i < n; ++i) length = length << 8 | data_[p + 2 + i];
        size += n;
    } else {
        // The indefinite form, or more length octets than a 32-bit length
        // holds: the element is open-ended and closed by 00 00.
        length = 0;
        open = true;
    }
    if (uint64_t{p} + size + length > limit_) return fail(kBadSize, p);
    contents = p + size;
    return true;
}

bool Reader::enter(uint8_t identifier, int32_t bad_identifier, Element &e) {
    uint8_t id;
    uint32_t contents, length;
    bool open;
    const uint32_t start = pos_;
    if (!header(id, contents, length, open)) return false;
    if (id != identifier) return fail(bad_identifier, start);
    if (open && open_depth_ >= kMaxOpenDepth) return fail(kBadSize, start);
    e.start = start;
    e.open = open;
    e.end = contents + length;
    e.outer_limit = limit_;
    if (open) ++open_depth_;
    else limit_ = e.end;
    pos_ = contents;
    return true;
}

bool Reader::atEnd(const Element &e) const {
    if (!e.open) return pos_ >= e.end;
    return pos_ >= limit_ || (pos_ + 1 < limit_ && data_[pos_] == 0 && data_[pos_ + 1] == 0);
}

bool Reader::skipContents(const Element &e) {
    if (e.open) return fail(kBadSize, e.start);
    pos_ = e.end;
    return true;
}

bool Reader::close(const Element &e, int32_t code) {
    if (e.open) {
        if (pos_ + 1 >= limit_ || data_[pos_] != 0 || data_[pos_ + 1] != 0) return fail(code, pos_);
        pos_ += 2;
        --open_depth_;
    } else if (pos_ != e.end) {
        return fail(code, pos_);
    }
    limit_ = e.outer_limit;
    return true;
}

bool Reader::integer(int32_t &value) {
    // The minimum size is checked against the input, the contents against
    // the enclosing element.
    const uint32_t p = pos_;
    if (p >= limit_ || uint64_t{p} + 3 > size_) return fail(kPastEnd, p);
    const uint32_t n = data_[p + 1];
    if (data_[p] != kInteger || n < 1 || n > 4) return fail(kBadInteger, p);
    if (uint64_t{p} + 2 + n > limit_) return fail(kPastEnd, p);
    const uint8_t *c = data_ + p + 2;
    uint32_t u = c[0] & 0x80 ? UINT32_MAX : 0; // sign extension
    for (uint32_t i = 0; i < n; ++i) u = u << 8 | c[i];
    value = static_cast<int32_t>(u);
    pos_ = p + 2 + n;
    return true;
}

bool Reader::unsigned32(uint32_t &value) {
    const uint32_t p = pos_;
    if (p < limit_ && uint64_t{p} + 7 <= limit_ && data_[p] == kInteger && data_[p + 1] == 5) {
        const uint8_t *c = data_ + p + 2;
        // A fifth octet is only a sign octet in front of a number with its
        // top bit set; anything else is wider than 32 bits or not minimal.
        if (c[0] != 0 || (c[1] & 0x80) == 0) return fail(kBadInteger, p);
        value = uint32_t{c[1]} << 24 | uint32_t{c[2]} << 16 | uint32_t{c[3]} << 8 | c[4];
        pos_ = p + 7;
        return true;
    }
    int32_t v;
    if (!integer(v)) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

bool Reader::flags(int32_t &value) {
    const uint32_t p = pos_;
    if (p >= limit_ || uint64_t{p} + 4 > size_) return fail(kPastEnd, p);
    if (data_[p] != kBitString) return fail(kBadBitString, p);
    if (data_[p + 1] != 5) return fail(kBadBitStringSize, p);
    if (uint64_t{p} + 7 > limit_) return fail(kPastEnd, p);
    const uint8_t *c = data_ + p + 3; // past the unused-bit count
    value = static_cast<int32_t>(uint32_t{c[0]} << 24 | uint32_t{c[1]} << 16 | uint32_t{c[2]} << 8 | c[3]);
    pos_ = p + 7;
    return true;
}

bool Reader::time(int32_t &value) {
    const uint32_t p = pos_;
    if (p >= limit_ || uint64_t{p} + 17 > size_) return fail(kPastEnd, p);
    if (data_[p] != kGeneralizedTime || data_[p + 1] != 15) return fail(kBadTime, p);
    if (uint64_t{p} + 17 > limit_) return fail(kPastEnd, p);
    if (data_[p + 16] != 'Z') return fail(kBadGmtTime, p + 16);
    value = parseKerberosTime(data_ + p + 2);
    pos_ = p + 17;
    return true;
}

bool Reader::octets(uint8_t identifier, int32_t &length, uint8_t *&data) {
    uint8_t id;
    uint32_t contents, n;
    bool open;
    const uint32_t start = pos_;
    if (!header(id, contents, n, open)) return false;
    if (id != identifier) return fail(identifier == kOctetString ? kBadOctetString : kBadString, start);
    uint8_t *copy = nullptr;
    if (n > 0) {
        copy = static_cast<uint8_t *>(kvMalloc(n));
        if (copy == nullptr) return fail(kOutOfMemory, start);
        std::memcpy(copy, data_ + contents, n);
    }
    length = static_cast<int32_t>(n); // below the input size, which is at most INT32_MAX
    data = copy;
    pos_ = contents + n;
    return true;
}

void *Reader::allocate(uint32_t size) {
    void *p = kvMalloc(size);
    if (p == nullptr) {
        fail(kOutOfMemory, pos_);
        return nullptr;
    }
    std::memset(p, 0, size);
    return p;
}

} // namespace kavtec::krb5::der

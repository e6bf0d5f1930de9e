// The decoder's state and primitive elements.
//
// One Reader per decode operation: the input, the position, and the first
// error with its offset. Every read checks what it needs against the end of
// the innermost element with a definite length (the limit), which is never
// past the end of the input, so no read leaves the input. A constructed
// element opened with enter() is closed with close(), which checks that its
// contents ended exactly at its declared end, or, for an open-ended element
// (indefinite length), that two end-of-contents octets 00 00 follow.
#pragma once

#include "krb5/asn1/der.h"

#include <cstdint>

namespace kavtec::krb5::der {

// Open-ended elements may nest only this deep.
inline constexpr int kMaxOpenDepth = 32;

struct Element {
    uint32_t start = 0;      // offset of the identifier octet
    uint32_t end = 0;        // end of the contents, when the length is definite
    uint32_t outer_limit = 0; // the limit to restore at close
    bool open = false;        // indefinite length: ends at 00 00
};

class Reader {
public:
    explicit Reader(Bytes in)
        : data_(in.data()), size_(in.size() > INT32_MAX ? INT32_MAX : static_cast<uint32_t>(in.size())),
          limit_(size_) {}

    // Records code at offset unless an earlier error is kept; returns false.
    bool fail(int32_t code, uint32_t offset) {
        if (error_.code == 0) error_ = {code, offset};
        return false;
    }
    const DecodeError &error() const { return error_; }
    uint32_t position() const { return pos_; }

    // True when the next octet (inside the current limit) is identifier.
    bool next(uint8_t identifier) const { return pos_ < limit_ && data_[pos_] == identifier; }
    // True at the end of the current element's contents: its definite end,
    // or end-of-contents octets (or the limit) inside an open-ended one.
    bool atEnd(const Element &e) const;

    // Reads a constructed element's header; bad_identifier is the code for
    // any identifier other than the one expected.
    bool enter(uint8_t identifier, int32_t bad_identifier, Element &e);
    bool close(const Element &e, int32_t code);
    // Leaves the contents of an element just entered unread, for a field
    // the library has no use for (definite length only; 198 otherwise).
    bool skipContents(const Element &e);

    bool integer(int32_t &value);
    // An unsigned 32-bit number (a sequence number): what integer() reads,
    // its bits taken as unsigned, and also the 5-octet form 00 xx xx xx xx
    // that peers encoding the number as an unsigned DER integer send for
    // 2^31 and above.
    bool unsigned32(uint32_t &value);
    bool flags(int32_t &value);
    bool time(int32_t &value);
    // OCTET STRING (0x04, else 205) or GeneralString (0x1B, else 202): a
    // new block of exactly the length (null for an empty one).
    bool octets(uint8_t identifier, int32_t &length, uint8_t *&data);

    // Allocates a zero-filled block; 101 on failure.
    void *allocate(uint32_t size);

private:
    // Header at the position: identifier, contents start, length, open.
    bool header(uint8_t &identifier, uint32_t &contents, uint32_t &length, bool &open);

    const uint8_t *data_;
    uint32_t size_;
    uint32_t limit_;
    uint32_t pos_ = 0;
    int open_depth_ = 0;
    DecodeError error_;
};

} // namespace kavtec::krb5::der

// The encoder's output buffer and primitive elements.
//
// Contents are written at increasing offsets; a constructed element is
// closed by inserting its identifier and length in front of its contents
// (wrap), so nested elements are wrapped innermost first. The block starts
// at 512 bytes and grows in 512-byte steps through kvRealloc. After the
// first allocation failure every call does nothing and finish() reports 101.
#pragma once

#include <kavtec/kvkrb5.h>

#include <cstdint>

namespace kavtec::krb5::der {

// Identifier octets.
inline constexpr uint8_t kInteger = 0x02;
inline constexpr uint8_t kBitString = 0x03;
inline constexpr uint8_t kOctetString = 0x04;
inline constexpr uint8_t kGeneralizedTime = 0x18;
inline constexpr uint8_t kGeneralString = 0x1B;
inline constexpr uint8_t kSequence = 0x30;
constexpr uint8_t contextTag(unsigned n) { return static_cast<uint8_t>(0xA0 + n); }
constexpr uint8_t applicationTag(unsigned n) { return static_cast<uint8_t>(0x60 + n); }

inline constexpr uint32_t kGrowthStep = 512;

class Writer {
public:
    Writer();
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    uint32_t mark() const { return end_; }
    bool failed() const { return failed_; }
    void fail() { failed_ = true; }

    // Inserts identifier and length in front of the contents [start, end).
    void wrap(uint32_t start, uint8_t identifier);

    void integer(int32_t value);
    // A number the protocol defines as unsigned 32-bit (a sequence number):
    // below 2^31 as integer() writes it; from 2^31 on always as the 4-octet
    // negative integer with the same bits, never shortened, so that a peer
    // that reads the octets as unsigned and one that sign-extends them both
    // get the number back.
    void unsigned32(uint32_t value);
    void bytes(uint8_t identifier, const uint8_t *data, int32_t length); // octet and general strings
    void flags(int32_t value);                                          // 32-bit BIT STRING
    void time(int32_t local_time);                                      // KerberosTime

    // Hands the encoding over as a new Buffer record: 0, or 101 with *out
    // null (and the block released) when anything failed.
    int32_t finish(Buffer **out);

    // Writes body() and wraps it with identifier.
    template <class Body> void element(uint8_t identifier, Body &&body) {
        const uint32_t start = end_;
        body();
        wrap(start, identifier);
    }
    template <class Body> void field(unsigned n, Body &&body) { element(contextTag(n), body); }

private:
    bool reserve(uint32_t needed);

    uint8_t *data_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t end_ = 0;
    bool failed_ = false;
};

} // namespace kavtec::krb5::der

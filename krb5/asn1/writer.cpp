#include "krb5/asn1/writer.h"

#include "krb5/asn1/gmt_time.h"

#include <kavtec/kvkrb5_status.h>

#include <cstring>

namespace kavtec::krb5::der {

Writer::Writer() {
    data_ = static_cast<uint8_t *>(kvMalloc(kGrowthStep));
    if (data_ == nullptr) failed_ = true;
    else capacity_ = kGrowthStep;
}

Writer::~Writer() { kvFree(data_); }

bool Writer::reserve(uint32_t needed) {
    if (failed_) return false;
    if (needed <= capacity_) return true;
    uint64_t capacity = capacity_;
    while (capacity < needed) capacity += kGrowthStep;
    void *grown = capacity > UINT32_MAX ? nullptr : kvRealloc(data_, static_cast<uint32_t>(capacity));
    if (grown == nullptr) {
        // kvRealloc leaves the old block alone on failure; it is released
        // with the writer.
        capacity_ = 0;
        failed_ = true;
        return false;
    }
    data_ = static_cast<uint8_t *>(grown);
    capacity_ = static_cast<uint32_t>(capacity);
    return true;
}

void Writer::wrap(uint32_t start, uint8_t identifier) {
    const uint32_t length = end_ - start;
    uint8_t header[6];
    uint32_t size = 0;
    header[size++] = identifier;
    if (length <= 127) {
        header[size++] = static_cast<uint8_t>(length);
    } else {
        uint32_t count = length > 0xFFFFFF ? 4 : length > 0xFFFF ? 3 : length > 0xFF ? 2 : 1;
        header[size++] = static_cast<uint8_t>(0x80 + count);
        while (count > 0) header[size++] = static_cast<uint8_t>(length >> (8 * --count));
    }
    if (uint64_t{end_} + size > UINT32_MAX) {
        failed_ = true;
        return;
    }
    if (!reserve(end_ + size)) return;
    std::memmove(data_ + start + size, data_ + start, length);
    std::memcpy(data_ + start, header, size);
    end_ += size;
}

void Writer::integer(int32_t value) {
    // Shortest two's-complement form: drop a leading octet while the top
    // nine bits of what remains are all equal.
    const uint32_t u = static_cast<uint32_t>(value);
    uint32_t count = 4;
    while (count > 1) {
        const uint32_t top9 = (u >> (8 * count - 9)) & 0x1FF;
        if (top9 != 0 && top9 != 0x1FF) break;
        --count;
    }
    if (!reserve(end_ + 2 + count)) return;
    data_[end_++] = kInteger;
    data_[end_++] = static_cast<uint8_t>(count);
    while (count > 0) data_[end_++] = static_cast<uint8_t>(u >> (8 * --count));
}

void Writer::unsigned32(uint32_t value) {
    if (value < 0x80000000u) {
        integer(static_cast<int32_t>(value));
        return;
    }
    if (!reserve(end_ + 6)) return;
    data_[end_++] = kInteger;
    data_[end_++] = 4;
    for (int shift = 24; shift >= 0; shift -= 8) data_[end_++] = static_cast<uint8_t>(value >> shift);
}

void Writer::bytes(uint8_t identifier, const uint8_t *data, int32_t length) {
    const uint32_t n = data != nullptr && length > 0 ? static_cast<uint32_t>(length) : 0;
    if (uint64_t{end_} + n > UINT32_MAX - 6) {
        failed_ = true;
        return;
    }
    if (!reserve(end_ + n)) return;
    const uint32_t start = end_;
    if (n > 0) std::memcpy(data_ + end_, data, n);
    end_ += n;
    wrap(start, identifier);
}

void Writer::flags(int32_t value) {
    if (!reserve(end_ + 7)) return;
    const uint32_t u = static_cast<uint32_t>(value);
    uint8_t *p = data_ + end_;
    p[0] = kBitString;
    p[1] = 5;
    p[2] = 0; // no unused bits: always 32 flags
    p[3] = static_cast<uint8_t>(u >> 24);
    p[4] = static_cast<uint8_t>(u >> 16);
    p[5] = static_cast<uint8_t>(u >> 8);
    p[6] = static_cast<uint8_t>(u);
    end_ += 7;
}

void Writer::time(int32_t local_time) {
    if (!reserve(end_ + 17)) return;
    data_[end_] = kGeneralizedTime;
    data_[end_ + 1] = 15;
    formatKerberosTime(local_time, reinterpret_cast<char *>(data_ + end_ + 2));
    end_ += 17;
}

int32_t Writer::finish(Buffer **out) {
    *out = nullptr;
    if (failed_) return K5_E_NO_MEMORY;
    auto *buffer = static_cast<Buffer *>(kvMalloc(sizeof(Buffer)));
    if (buffer == nullptr) return K5_E_NO_MEMORY;
    buffer->length = static_cast<int32_t>(end_);
    buffer->data = data_;
    data_ = nullptr;
    capacity_ = 0;
    *out = buffer;
    return 0;
}

} // namespace kavtec::krb5::der

#include "clocksync/engine/time_packets.h"

#include "platform/clock/file_time.h"

namespace kavtec::lcs {

namespace {

uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void putBe32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

} // namespace

int64_t ntpEraOrigin()
{
    static const int64_t origin = [] {
        clk::CalendarTime t;
        t.year = 1900;
        return clk::fromCalendar(t);
    }();
    return origin;
}

void toNtpTimestamp(int64_t fileTime, uint8_t out[8], uint32_t noise)
{
    uint64_t x = uint64_t(fileTime - ntpEraOrigin());
    uint32_t seconds = uint32_t(x / 10'000'000u);
    uint32_t ms = uint32_t((x % 10'000'000u) / 10'000u);
    putBe32(out, seconds);
    // 999 * 4294967 + 4294966 < 2^32: the noise never carries into seconds.
    putBe32(out + 4, ms * 4'294'967u + noise % 4'294'967u);
}

int64_t nearestEra(int64_t ticksInEra, int64_t pivot)
{
    const int64_t t0 = ntpEraOrigin() + ticksInEra;
    if (pivot <= t0)
        return t0;
    // Whole eras between the era-0 reading and the pivot, rounded to nearest.
    const int64_t eras = (pivot - t0 + kNtpEraTicks / 2) / kNtpEraTicks;
    return t0 + eras * kNtpEraTicks;
}

int64_t fromNtpTimestamp(const uint8_t in[8], int64_t pivot)
{
    const int64_t ms = int64_t(be32(in)) * 1000 + be32(in + 4) / 4'294'967u;
    return nearestEra(ms * 10'000, pivot);
}

uint64_t rawTimestamp(const uint8_t in[8]) { return uint64_t(be32(in)) << 32 | be32(in + 4); }

std::array<uint8_t, kNtpPacketSize> buildNtpRequest(int64_t t1, uint32_t noise)
{
    std::array<uint8_t, kNtpPacketSize> p{};
    p[0] = 0x0B; // leap 0, version 1, mode 3
    p[1] = 0;
    p[2] = 4;
    p[3] = 0xFA;
    putBe32(&p[4], 0x00010000);
    putBe32(&p[8], 0x00010000);
    toNtpTimestamp(t1, &p[40], noise);
    return p;
}

std::optional<NtpReply> readNtpReply(std::span<const uint8_t> d, int64_t pivot)
{
    if (d.size() != kNtpPacketSize)
        return std::nullopt;
    const unsigned version = (d[0] >> 3) & 7;
    const unsigned mode = d[0] & 7;
    if (version != 1 || mode != 4 || d[1] > 15)
        return std::nullopt;
    NtpReply r;
    r.leapIndicator = uint8_t(d[0] >> 6);
    r.stratum = d[1];
    r.precision = int8_t(d[3]);
    r.rootDelay = be32(&d[4]);
    r.rootDispersion = be32(&d[8]);
    r.referenceId = be32(&d[12]);
    r.referenceTime = fromNtpTimestamp(&d[16], pivot);
    r.originateTime = fromNtpTimestamp(&d[24], pivot);
    r.originateRaw = rawTimestamp(&d[24]);
    r.receiveTime = fromNtpTimestamp(&d[32], pivot);
    r.transmitTime = fromNtpTimestamp(&d[40], pivot);
    return r;
}

bool isKissOfDeath(const NtpReply &reply)
{
    if (reply.stratum != 0)
        return false;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned c = (reply.referenceId >> shift) & 0xFF;
        if (c < 'A' || c > 'Z')
            return false;
    }
    return true;
}

TimeReply readTimeReply(std::span<const uint8_t> received, int64_t pivot)
{
    TimeReply r;
    if (received.size() != 4)
        return r;
    r.seconds = be32(received.data());
    r.time = nearestEra(int64_t(r.seconds) * 10'000'000, pivot);
    const int64_t floor = ntpEraOrigin() + int64_t(kTimeProtocolFloor) * 10'000'000;
    r.status = r.time <= floor ? TimeReplyStatus::TooEarly : TimeReplyStatus::Ok;
    return r;
}

} // namespace kavtec::lcs

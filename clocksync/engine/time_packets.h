// The two wire formats of the time clients: NTP (48-byte datagrams, version 1
// requests) and the TIME protocol's 4-byte answer. Times are file times
// (100 ns since 1601-01-01 UTC); NTP timestamps are 32.32 seconds since
// 1900, converted in whole milliseconds both ways.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace kavtec::lcs {

// E: the file time of 1900-01-01 00:00:00.000 UTC, computed from that date
// on first use (94354848000000000).
int64_t ntpEraOrigin();

constexpr size_t kNtpPacketSize = 48;

// x := t - E; seconds := x / 10^7; fraction := (x mod 10^7) / 10^4 * 4294967.
void toNtpTimestamp(int64_t fileTime, uint8_t out[8]);
// t := E + (seconds * 1000 + fraction / 4294967) * 10^4, unsigned arithmetic.
int64_t fromNtpTimestamp(const uint8_t in[8]);

// The client request: LI 0, version 1, mode 3, poll 4, precision -6, root
// delay and dispersion 1.0 s, transmit timestamp T1.
std::array<uint8_t, kNtpPacketSize> buildNtpRequest(int64_t t1);

struct NtpReply {
    uint8_t leapIndicator = 0;
    uint8_t stratum = 0;
    int8_t precision = 0;
    uint32_t rootDelay = 0;
    uint32_t rootDispersion = 0;
    uint32_t referenceId = 0;
    int64_t referenceTime = 0; // offset 16
    int64_t originateTime = 0; // offset 24
    int64_t receiveTime = 0;   // offset 32, T2
    int64_t transmitTime = 0;  // offset 40, T3
};

// A server reply worth looking at: exactly 48 bytes, version 1, mode 4,
// stratum at most 15. Anything else is nullopt (dropped silently).
std::optional<NtpReply> readNtpReply(std::span<const uint8_t> datagram);

// The TIME protocol's answer: seconds since 1900, big-endian.
enum class TimeReplyStatus {
    Ok,
    WrongLength, // not exactly 4 bytes
    TooEarly,    // at or before 1980-01-01 00:00:00 UTC (0x96792480): ignored
};
struct TimeReply {
    TimeReplyStatus status = TimeReplyStatus::WrongLength;
    uint32_t seconds = 0;
};
constexpr uint32_t kTimeProtocolFloor = 0x96792480u; // 2,524,521,600
TimeReply readTimeReply(std::span<const uint8_t> received);

} // namespace kavtec::lcs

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

// Length of one NTP era (2^32 seconds) in file-time units.
constexpr int64_t kNtpEraTicks = (int64_t(1) << 32) * 10'000'000;

// x := t - E; seconds := x / 10^7; fraction := (x mod 10^7) / 10^4 * 4294967
// plus `noise` mod 4294967: bits below one millisecond, which the reading
// below drops, so the millisecond survives while a request's transmit
// timestamp cannot be guessed from the time it was sent.
void toNtpTimestamp(int64_t fileTime, uint8_t out[8], uint32_t noise = 0);
// t := (seconds * 1000 + fraction / 4294967) * 10^4 from the start of the
// era nearest `pivot` (file time; the local clock), never before era 0, so
// that timestamps after February 2036 read as such.
int64_t fromNtpTimestamp(const uint8_t in[8], int64_t pivot);
// The file time of `seconds` since the start of the NTP era nearest `pivot`
// (era 0 or later).
int64_t nearestEra(int64_t ticksInEra, int64_t pivot);

// The client request: LI 0, version 1, mode 3, poll 4, precision -6, root
// delay and dispersion 1.0 s, transmit timestamp T1 with `noise` below its
// millisecond.
std::array<uint8_t, kNtpPacketSize> buildNtpRequest(int64_t t1, uint32_t noise = 0);
// The transmit (or, in a reply, originate) timestamp as one 64-bit number.
uint64_t rawTimestamp(const uint8_t in[8]);

struct NtpReply {
    uint8_t leapIndicator = 0;
    uint8_t stratum = 0;
    int8_t precision = 0;
    uint32_t rootDelay = 0;
    uint32_t rootDispersion = 0;
    uint32_t referenceId = 0;
    int64_t referenceTime = 0; // offset 16
    int64_t originateTime = 0; // offset 24
    uint64_t originateRaw = 0; // offset 24 as sent back, all 64 bits
    int64_t receiveTime = 0;   // offset 32, T2
    int64_t transmitTime = 0;  // offset 40, T3
};

// A server reply worth looking at: exactly 48 bytes, version 1, mode 4,
// stratum at most 15. Anything else is nullopt (dropped silently). Times
// are read in the era nearest `pivot` (the local clock, file time).
std::optional<NtpReply> readNtpReply(std::span<const uint8_t> datagram, int64_t pivot);

// Stratum 0 with a reference identifier of four ASCII capitals is a
// kiss-of-death: the server tells the client to stop or slow down.
bool isKissOfDeath(const NtpReply &reply);

// The TIME protocol's answer: seconds since 1900, big-endian.
enum class TimeReplyStatus {
    Ok,
    WrongLength, // not exactly 4 bytes
    TooEarly,    // at or before 1980-01-01 00:00:00 UTC (0x96792480): ignored
};
struct TimeReply {
    TimeReplyStatus status = TimeReplyStatus::WrongLength;
    uint32_t seconds = 0;
    int64_t time = 0; // file time of the answer, in the era nearest the pivot
};
constexpr uint32_t kTimeProtocolFloor = 0x96792480u; // 2,524,521,600
// The answer is read in the era nearest `pivot` (the local clock); one that
// falls at or before 1980-01-01 is too early.
TimeReply readTimeReply(std::span<const uint8_t> received, int64_t pivot);

} // namespace kavtec::lcs

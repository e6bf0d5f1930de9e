// The NTP client: one exchange asks both server slots at once. Requests are
// paced by a periodic timer thread (tick of at least 200 ms; the next
// request of a slot 10 ticks later, at once after an accepted reply; at most
// 5 per slot) while the run's thread receives. Times are file times.
#pragma once

#include <array>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <span>
#include <string>

namespace kavtec::lcs {

constexpr int kSampleSlots = 8;
constexpr int kFilterPositions = 5;
constexpr uint32_t kRequestLimit = 5;
constexpr int64_t kMaxDispersion = 640'000'000; // 64 s
constexpr int64_t kMinDelay = 200'000;          // 20 ms

struct NtpPeer {
    std::string serverName; // set only when the name resolved
    sockaddr_storage serverAddress{}; // IPv4 or IPv6, with the port
    socklen_t serverAddressLength = 0;
    bool active = false;
    bool retired = false;
    uint32_t requestsSent = 0; // includes requests that could not be sent
    uint32_t validReplies = 0;
    uint8_t leapIndicator = 0;
    uint8_t stratum = 0;
    int8_t precision = 0;
    uint32_t rootDelay = 0, rootDispersion = 0, referenceId = 0;
    uint32_t nextSendTick = 0;
    uint16_t sampleCount = 0;
    std::array<int64_t, kSampleSlots> delaySamples{};
    std::array<int64_t, kSampleSlots> offsetSamples{};
    int64_t referenceTime = 0, t3 = 0, t2 = 0, t4 = 0;
    int64_t t1 = 0;
    uint64_t transmitted = 0; // the last request's transmit timestamp as sent, random bits included
    int64_t filterDelay = 0, filterDispersion = 0, filterOffset = 0;
};

// Records one reply's sample (delay 0 marks an empty one).
void recordSample(NtpPeer &peer, int64_t delay, int64_t offset);

// The best of the first five samples by delay; dispersion from the spread
// of the others' offsets.
void ClockFilter(NtpPeer &peer);

// The slot to take the time from, or -1.
int SelectPeer(std::span<const NtpPeer> peers);

// Server result bits.
enum : uint32_t { NTP_PRIMARY_REPLIED = 0x1, NTP_PRIMARY_USED = 0x2, NTP_SECONDARY_REPLIED = 0x4, NTP_SECONDARY_USED = 0x8 };

struct NtpResult {
    bool clockSet = false;
    uint32_t serverBits = 0;
    unsigned reason = 0;
    // What the exchange found, for a dry run's report.
    std::array<NtpPeer, 2> peers;
    int chosen = -1;
};

struct ExchangeOptions {
    bool dryRun = false;    // measure only: no clock setting, no events
    bool allowStep = false; // set the clock even beyond the panic threshold
};

// An empty name is not asked.
NtpResult NtpExchange(const std::string &primaryName, const std::string &secondaryName,
                      const ExchangeOptions &options = {});

} // namespace kavtec::lcs

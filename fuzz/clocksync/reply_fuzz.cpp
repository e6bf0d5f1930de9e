// The NTP and TIME reply readers on arbitrary bytes, and for an NTP reply
// that is read, the sample arithmetic a run does with it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "clocksync/engine/ntp_exchange.h"
#include "clocksync/engine/time_packets.h"

using namespace kavtec::lcs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::span<const uint8_t> input(data, size);
#ifdef FUZZ_TIME_REPLY
    // Read against a local clock of 2027 and of 2040 (after the era wrap).
    for (int64_t pivot : {int64_t(134'400'000'000'000'000), int64_t(138'500'000'000'000'000)}) {
        TimeReply r = readTimeReply(input, pivot);
        const int64_t floor = ntpEraOrigin() + int64_t(kTimeProtocolFloor) * 10'000'000;
        if (r.status == TimeReplyStatus::Ok && r.time <= floor)
            __builtin_trap();
        if (r.status == TimeReplyStatus::Ok && (r.time - pivot > kNtpEraTicks / 2 || pivot - r.time > kNtpEraTicks / 2))
            __builtin_trap(); // not the era nearest the local clock
    }
#else
    // Every timestamp reads in the era nearest the local clock, before the
    // era wrap of 2036 and after it.
    for (int64_t pivot : {int64_t(134'400'000'000'000'000), int64_t(138'500'000'000'000'000)}) {
        auto r = readNtpReply(input, pivot);
        if (!r)
            return 0;
        for (int64_t t : {r->referenceTime, r->originateTime, r->receiveTime, r->transmitTime})
            if (t - pivot > kNtpEraTicks / 2 || pivot - t > kNtpEraTicks / 2)
                __builtin_trap();
    }
    auto reply = readNtpReply(input, 134'400'000'000'000'000);
    NtpPeer peer;
    peer.t1 = reply->originateTime;
    peer.validReplies = 1;
    peer.stratum = reply->stratum;
    peer.leapIndicator = reply->leapIndicator;
    peer.precision = reply->precision;
    peer.referenceTime = reply->referenceTime;
    peer.t3 = reply->transmitTime;
    peer.t2 = reply->receiveTime;
    peer.t4 = reply->transmitTime;
    const int64_t out = peer.t2 - peer.t1;
    const int64_t back = peer.t3 - peer.t4;
    recordSample(peer, out - back, (out + back) / 2);
    ClockFilter(peer);
    NtpPeer peers[2] = {peer, peer};
    SelectPeer(peers);
#endif
    return 0;
}

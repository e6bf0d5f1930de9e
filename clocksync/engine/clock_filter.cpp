// The sample filter of one slot and the choice between the slots.
#include "clocksync/engine/ntp_exchange.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace kavtec::lcs {

namespace {

int64_t absDiff(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

constexpr int64_t kDay = 864'000'000'000; // 24 hours

bool isCandidate(const NtpPeer &p)
{
    return p.validReplies > 0 && p.stratum >= 1 && p.stratum <= 15 && p.filterDelay != 0 && p.leapIndicator != 3
        && absDiff(p.t3, p.referenceTime) < kDay;
}

// 2^precision seconds in file-time units.
int64_t precisionTicks(int precision)
{
    if (precision >= 0)
        return int64_t(10'000'000) << (precision > 30 ? 30 : precision);
    return -precision >= 63 ? 0 : int64_t(10'000'000) >> -precision;
}

} // namespace

void recordSample(NtpPeer &peer, int64_t delay, int64_t offset)
{
    if (peer.sampleCount >= kSampleSlots)
        return;
    peer.delaySamples[peer.sampleCount] = delay;
    peer.offsetSamples[peer.sampleCount] = offset;
    ++peer.sampleCount;
}

void ClockFilter(NtpPeer &peer)
{
    std::array<int64_t, kFilterPositions> delay{}, offset{};
    for (int i = 0; i < kFilterPositions; ++i) {
        delay[i] = peer.delaySamples[size_t(i)];
        offset[i] = peer.offsetSamples[size_t(i)];
    }
    // Empty samples (delay 0) go last; the others by delay, compared
    // unsigned, so a negative delay sorts after every positive one.
    for (int i = 0; i < kFilterPositions - 1; ++i)
        for (int j = i + 1; j < kFilterPositions; ++j)
            if (delay[j] != 0 && (delay[i] == 0 || uint64_t(delay[i]) > uint64_t(delay[j]))) {
                std::swap(delay[i], delay[j]);
                std::swap(offset[i], offset[j]);
            }
    if (delay[0] == 0) {
        peer.filterDelay = 0;
        peer.filterOffset = 0;
        peer.filterDispersion = kMaxDispersion;
        return;
    }
    peer.filterDelay = delay[0];
    peer.filterOffset = offset[0];
    int64_t dispersion = 0;
    for (int k = 1; k < kFilterPositions; ++k) {
        int64_t epsilon = kMaxDispersion;
        if (delay[k] != 0) {
            int64_t spread = absDiff(offset[k], offset[0]);
            epsilon = spread < kMaxDispersion ? spread : kMaxDispersion;
        }
        dispersion += epsilon >> k;
    }
    peer.filterDispersion = dispersion;
}

int SelectPeer(std::span<const NtpPeer> peers)
{
    std::vector<int> list; // slot numbers, best first
    for (int s = 0; s < int(peers.size()); ++s) {
        const NtpPeer &p = peers[size_t(s)];
        if (!isCandidate(p))
            continue;
        size_t at = 0;
        while (at < list.size()) {
            const NtpPeer &q = peers[size_t(list[at])];
            if (q.stratum > p.stratum || (q.stratum == p.stratum && q.filterDispersion > p.filterDispersion))
                break;
            ++at;
        }
        if (at < 5)
            list.insert(list.begin() + long(at), s);
        if (list.size() > 5)
            list.pop_back();
    }
    if (list.empty())
        return -1;
    if (list.size() == 1)
        return list[0];

    auto peer = [&](size_t i) -> const NtpPeer & { return peers[size_t(list[i])]; };
    for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = i + 1; j < list.size(); ++j)
            if (peer(j).stratum <= peer(i).stratum && uint64_t(peer(j).filterDelay) <= uint64_t(peer(i).filterDelay))
                std::swap(list[i], list[j]);

    while (list.size() > 1) {
        size_t worst = 0;
        int64_t worstDispersion = -1;
        int smallestPrecision = 127;
        for (size_t l = 0; l < list.size(); ++l) {
            int64_t select = 0;
            for (size_t m = 0; m < list.size(); ++m) {
                if (m == l)
                    continue;
                int64_t x = absDiff(peer(m).filterOffset, peer(l).filterOffset);
                for (size_t step = 0; step < m; ++step)
                    x = (x >> 2) + (x >> 1);
                select += x;
            }
            if (select >= worstDispersion) {
                worstDispersion = select;
                worst = l;
            }
            if (peer(l).precision < smallestPrecision)
                smallestPrecision = peer(l).precision;
        }
        if (worstDispersion < precisionTicks(smallestPrecision) + 256'250)
            break;
        list.erase(list.begin() + long(worst));
    }
    return list[0];
}

} // namespace kavtec::lcs

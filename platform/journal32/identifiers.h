// Record identifiers and the sequence numbers behind them.
//
// Inside a log every record has a 64-bit sequence number that only grows
// (it survives clearing and is never reused). The 32-bit identifier callers
// see is derived from it: 1, 2, ... 0xFFFFFFFF, then 1 again. 0 is left out
// because the log state uses 0, 0 for "empty".
#pragma once

#include <cstdint>

namespace kavtec::journal {

constexpr uint64_t kIdCycle = 0xFFFFFFFFull; // identifiers per turn

constexpr uint32_t idOfSeq(uint64_t seq)
{
    return seq == 0 ? 0 : static_cast<uint32_t>((seq - 1) % kIdCycle) + 1;
}

// The sequence number with identifier id nearest to reference (a sequence
// number of this log), or 0 when that would lie before the first one. A log
// holds far fewer than 2^31 records, so the nearest one is the one meant.
constexpr uint64_t seqOfId(uint32_t id, uint64_t reference)
{
    if (id == 0 || reference == 0)
        return 0;
    int64_t delta = int64_t(id) - int64_t(idOfSeq(reference));
    if (delta > int64_t(kIdCycle / 2))
        delta -= int64_t(kIdCycle);
    else if (delta < -int64_t(kIdCycle / 2))
        delta += int64_t(kIdCycle);
    int64_t seq = int64_t(reference) + delta;
    return seq < 1 ? 0 : uint64_t(seq);
}

// The first sequence number after base whose identifier is id.
constexpr uint64_t firstSeqWithId(uint64_t base, uint32_t id)
{
    uint64_t next = base + 1;
    uint64_t step = (uint64_t(id) + kIdCycle - idOfSeq(next)) % kIdCycle;
    return next + step;
}

static_assert(idOfSeq(1) == 1 && idOfSeq(kIdCycle) == 0xFFFFFFFFu && idOfSeq(kIdCycle + 1) == 1);
static_assert(seqOfId(0xFFFFFFFFu, kIdCycle + 2) == kIdCycle);
static_assert(seqOfId(2, kIdCycle) == kIdCycle + 2);
static_assert(firstSeqWithId(0, 0xFFFFFFF0u) == 0xFFFFFFF0u);
static_assert(firstSeqWithId(10, 5) == kIdCycle + 5);

} // namespace kavtec::journal

// Binding by number: qnJournalOrdinal(n) returns the entry of ordinal n,
// the way the viewer and the time applet reach this library.
#include <kavtec/journal32.h>

namespace {

template <typename F>
void *entry(F *f)
{
    return reinterpret_cast<void *>(f);
}

struct Ordinal {
    int number;
    void *function;
};

const Ordinal kOrdinals[] = {
    {15, entry(QNReportEvent)},  {16, entry(QNAnnounceSource)}, {17, entry(QNReleaseSource)},
    {22, entry(QNReadOldest)},   {23, entry(QNOpenLog)},        {24, entry(QNCloseLog)},
    {25, entry(QNReadNewer)},    {26, entry(QNReadOlder)},      {27, entry(QNReadNewest)},
    {28, entry(QNClearLog)},     {30, entry(QNGetSource)},      {31, entry(QNSetSource)},
    {32, entry(QNFormatRecord)}, {33, entry(QNGetLogState)},    {34, entry(QNReadRecord)},
    {35, entry(QNEnumSource)},   {36, entry(QNGetSetting)},     {37, entry(QNSetSetting)},
    {38, entry(QNCanClear)},
};

} // namespace

extern "C" JOURNAL32_API void *qnJournalOrdinal(int n) noexcept
{
    for (const Ordinal &o : kOrdinals)
        if (o.number == n)
            return o.function;
    return nullptr;
}

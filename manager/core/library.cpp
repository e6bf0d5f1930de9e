#include "manager/core/library.h"

#include <algorithm>

namespace kvkapps {

bool storageOf(Ctx *ctx, std::string &name, int32_t &media)
{
    LibString cacheName;
    int32_t type = 0;
    if (ctx == nullptr || k5CtxGetCCache(ctx, cacheName.out(), &type) != 0 || !cacheName)
        return false;
    name = cacheName.str();
    media = type;
    return true;
}

QString fullName(Ctx *ctx)
{
    LibString full;
    if (ctx == nullptr || k5CtxGetPrincName(ctx, full.out(), nullptr) != 0)
        return {};
    return full.qstr();
}

std::string qualifyFileName(const std::string &name)
{
    LibString full;
    if (k5osQualifyFileName(name.empty() ? nullptr : name.c_str(), full.out()) != 0 || !full)
        return name;
    return full.str();
}

bool sameFile(const std::string &a, const std::string &b) { return k5osCompareFileName(a.c_str(), b.c_str()) == 1; }

QString timeText(int32_t t)
{
    char buffer[512] = {};
    k5osTimeToStr(t, 1, int32_t(sizeof buffer), buffer);
    buffer[sizeof buffer - 1] = '\0';
    return QString::fromUtf8(buffer);
}

int32_t tgtEndtime(Ctx *ctx)
{
    LibString realm;
    if (ctx == nullptr || k5CtxGetRealm(ctx, realm.out()) != 0 || !realm)
        return 0;
    const std::string tgs = "krbtgt/" + realm.str() + "@" + realm.str();
    Storage storage(ctx);
    K5CCCursor cursor = 0;
    if (!storage || k5ccStartSeqGet(storage.get(), &cursor) != 0)
        return 0;
    int32_t end = 0;
    for (;;) {
        LibCredContents creds;
        if (k5ccNextCred(storage.get(), &cursor, creds.get()) != 0)
            break;
        LibString server;
        if (k5UnparseName(creds->server, server.out()) == 0 && server.str() == tgs)
            end = std::max(end, creds->times.endtime);
    }
    k5ccEndSeqGet(storage.get(), &cursor);
    return end;
}

QString durationText(int32_t seconds)
{
    LibString text;
    if (k5osConvTimeToStr(seconds, text.out()) != 0)
        return {};
    return text.qstr();
}

} // namespace kvkapps

// The ticket list. Names come from the KDC's replies and are shown escaped.
#include "tools/kvk/ticket_list.h"

#include "tools/kvk/keytab_commands.h"

#include "tools/kvk/cache_target.h"
#include "tools/kvk/commands.h"
#include "tools/kvk/names.h"
#include "tools/kvk/options.h"

#include <kavtec/kvkrb5.h>
#include <kavtec/kvkrb5_owned.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace kvk {

namespace {

const char *kUsage = "usage: kvk klist [-e] [-f] [-v] [-l | -A] [-s] [-c CACHE]\n"
                     "       kvk klist -k [-t KEYTAB] [-e]\n"
                     "  -e  show the encryption types of the session key and the ticket\n"
                     "  -f  show the ticket flags (F forwardable, f forwarded, P proxiable,\n"
                     "      p proxy, D may-postdate, d postdated, i invalid, R renewable,\n"
                     "      I initial, A preauthenticated, H hardware, T transit checked,\n"
                     "      O ok as delegate)\n"
                     "  -v  everything: flags, types, key version, times, addresses\n"
                     "  -l  list the caches of the user's profiles with their principals\n"
                     "  -A  list the tickets of every cache of the user's profiles\n"
                     "  -s  print nothing; exit status 1 without a valid ticket-granting ticket\n"
                     "  -c  the cache CACHE instead of the current profile's: FILE:PATH, a path\n"
                     "      (a standard cache or one of this suite's) or a cache name; without it\n"
                     "      $KRB5CCNAME when set\n"
                     "  -k  list a key table's entries instead (key version, timestamp,\n"
                     "      principal, with -e the type; never a key): -t KEYTAB (FILE:PATH or\n"
                     "      a path), else $KRB5_CLIENT_KTNAME, else /etc/krb5.keytab\n";

struct ListOptions {
    bool etypes = false, flags = false, verbose = false, caches = false, all = false, silent = false;
    bool keytab = false;
    std::string cache, keytabName;
};

std::string principalText(const Principal *p)
{
    kavtec::LibString text;
    std::string s;
    if (p && k5UnparseName(p, text.out()) == 0 && text)
        s = printable(text.get());
    return s;
}

// Every time of the list is this wide, so that the columns stay under
// their headings.
constexpr int kTimeWidth = 19;

std::string timeText(int32_t t)
{
    if (t == 0)
        return std::string(kTimeWidth, ' ');
    char stamp[32] = {};
    if (k5osTimeToStr(t, 0, sizeof stamp, stamp) != 0 || std::strlen(stamp) < 14)
        return std::to_string(t);
    // YYYYMMDDhhmmss -> YYYY-MM-DD hh:mm:ss
    char out[24];
    std::snprintf(out, sizeof out, "%.4s-%.2s-%.2s %.2s:%.2s:%.2s", stamp, stamp + 4, stamp + 6, stamp + 8,
                  stamp + 10, stamp + 12);
    return out;
}

std::string addressText(const Address &a)
{
    if (a.addrtype == 2 && a.length == 4)
        return std::to_string(a.contents[0]) + "." + std::to_string(a.contents[1]) + "." +
               std::to_string(a.contents[2]) + "." + std::to_string(a.contents[3]);
    return "type " + std::to_string(a.addrtype) + ", " + std::to_string(a.length) + " bytes";
}

bool isTgs(const Principal *server)
{
    return server && server->count == 2 && server->components[0].length == 6 &&
           std::memcmp(server->components[0].data, "krbtgt", 6) == 0;
}

// The tickets of one cache; the exit status (1 when it holds none, or with
// silent when no ticket-granting ticket is still valid).
int listCache(const ListOptions &o, const CacheTarget &target)
{
    OpenCache open;
    if (!open.open("kvk klist", target, o.silent))
        return 1;
    CCache *cache = open.cache;
    const std::string where = target.kind == CacheTarget::Kind::Standard ? "FILE:" + target.name : open.where();
    kavtec::LibPrincipal owner;
    if (int32_t got = k5ccGetPrincipal(cache, owner.out()); got != 0) {
        // 187: no file (or one too short to be a cache); anything else, such
        // as a file that is not ours, is said as it is.
        if (!o.silent && got == K5_E_CC_ACCESS) {
            std::fprintf(stderr, "kvk: no credentials cache found (%s)\n", where.c_str());
        } else if (!o.silent) {
            const kavtec::LibString text(k5osRCString(got, nullptr));
            std::fprintf(stderr, "kvk: cannot read the credentials cache %s: %s (%d)\n", where.c_str(),
                         text ? text.get() : "error", got);
            // Which path was refused and why.
            kavtec::LibString why;
            if (k5ccLastRefusal(why.out()) == 0 && why)
                std::fprintf(stderr, "kvk: %s\n", why.get());
        }
        if (!o.silent && cache->type == K5_CACHE_MEMORY && (got == K5_E_CC_OPEN || got == K5_E_CC_ACCESS)) {
            std::fprintf(stderr, "kvk: a shared-memory cache lasts only while a program of this desktop "
                                 "(kvkapps, say) holds it\n");
        }
        return 1;
    }
    if (!o.silent)
        std::printf("Credentials cache: %s\n        Principal: %s\n\n", where.c_str(), principalText(owner.get()).c_str());
    owner.reset();
    if (!o.silent && !o.verbose)
        std::printf("%-*s  %-*s  %s\n", kTimeWidth, "Issued", kTimeWidth, "Expires", "Principal");
    const int32_t now = k5osGetLocalTime(nullptr);
    bool validTgt = false;
    K5CCCursor cursor = 0;
    if (k5ccStartSeqGet(cache, &cursor) == 0) {
        for (;;) {
            kavtec::LibCredContents owned;
            if (k5ccNextCred(cache, &cursor, owned.get()) != 0)
                break;
            const Creds &c = *owned.get();
            const bool expired = c.times.endtime != 0 && c.times.endtime <= now;
            if (isTgs(c.server) && !expired)
                validTgt = true;
            if (o.silent)
                continue;
            const int32_t issued = c.times.starttime ? c.times.starttime : c.times.authtime;
            const auto part = ticketPart(c.ticket);
            if (o.verbose) {
                std::printf("Server: %s%s\n", principalText(c.server).c_str(), expired ? "  (expired)" : "");
                std::printf("Client: %s\n", principalText(c.client).c_str());
                std::printf("Ticket etype: %s", part ? etypeName(part->etype).c_str() : "?");
                if (part && part->kvno)
                    std::printf(", kvno %u", *part->kvno);
                std::printf("\nSession key: %s\n", etypeName(c.keyblock.keytype).c_str());
                std::printf("Auth time:  %s\nStart time: %s\nEnd time:   %s%s\n", timeText(c.times.authtime).c_str(),
                            timeText(issued).c_str(), timeText(c.times.endtime).c_str(), expired ? " (expired)" : "");
                if (c.times.renew_till)
                    std::printf("Renew till: %s\n", timeText(c.times.renew_till).c_str());
                std::printf("Ticket flags: %s\n", flagLetters(c.ticket_flags).c_str());
                std::printf("Addresses: ");
                if (!c.addresses || !c.addresses[0])
                    std::printf("addressless");
                for (Address **a = c.addresses; a && *a; ++a)
                    std::printf("%s%s", a == c.addresses ? "" : ", ", addressText(**a).c_str());
                std::printf("\n\n");
            } else {
                std::printf("%s  %-*s  %s", timeText(issued).c_str(), kTimeWidth,
                            expired ? "expired" : timeText(c.times.endtime).c_str(), principalText(c.server).c_str());
                if (o.flags)
                    std::printf("  [%s]", flagLetters(c.ticket_flags).c_str());
                std::printf("\n");
                if (c.times.renew_till)
                    std::printf("%*srenew until %s\n", kTimeWidth + 2, "", timeText(c.times.renew_till).c_str());
                if (o.etypes)
                    std::printf("%*sEtype (skey, tkt): %s, %s\n", kTimeWidth + 2, "", etypeName(c.keyblock.keytype).c_str(),
                                part ? etypeName(part->etype).c_str() : "?");
            }
        }
        k5ccEndSeqGet(cache, &cursor);
    }
    return o.silent ? (validTgt ? 0 : 1) : 0;
}

std::vector<std::string> profileCaches()
{
    std::vector<std::string> names;
    CfgUserData *data = nullptr;
    if (kvCfgGetUserData(0xFFFFFFFFu, &data) == 0 && data) {
        for (int32_t i = 0; i < data->CacheListCount && data->CacheList && data->CacheList[i]; ++i)
            names.push_back(data->CacheList[i]);
        if (names.empty() && data->DefCacheName && *data->DefCacheName)
            names.push_back(data->DefCacheName);
    }
    kvCfgFreeUserData(&data);
    return names;
}

} // namespace

int klistCommand(const std::vector<std::string> &args)
{
    ListOptions o;
    static const option longOptions[] = {{"cache", required_argument, nullptr, 'c'},
                                         {"keytab", required_argument, nullptr, 't'},
                                         {"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}};
    std::vector<std::string> operands;
    const int rc = parseOptions(
        "kvk klist", args, "efvlAsc:kt:h", longOptions,
        [&](int code, const std::string &value) {
            switch (code) {
            case 'h': std::fputs(kUsage, stdout); return -1;
            case 'e': o.etypes = true; return 0;
            case 'f': o.flags = true; return 0;
            case 'v': o.verbose = true; return 0;
            case 'l': o.caches = true; return 0;
            case 'A': o.all = true; return 0;
            case 's': o.silent = true; return 0;
            case 'c': o.cache = value; return 0;
            case 'k': o.keytab = true; return 0;
            case 't': o.keytabName = value; return 0;
            }
            return 2;
        },
        operands);
    if (rc == 0 && !operands.empty()) {
        std::fprintf(stderr, "kvk klist: unexpected argument %s\n", operands[0].c_str());
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (rc != 0) {
        if (rc > 0)
            std::fputs(kUsage, stderr);
        return rc < 0 ? 0 : rc;
    }
    if (o.keytab || !o.keytabName.empty())
        return klistKeytab(o.keytabName, o.etypes);
    if (!libraryReady("kvk klist"))
        return 1;
    if (o.caches && !o.all) {
        std::printf("%-40s %s\n", "Principal", "Cache");
        for (const std::string &name : profileCaches()) {
            kavtec::LibContext ctx;
            CCache *cache = nullptr;
            std::string who = "(no tickets)";
            if (k5CtxInit(1, nullptr, nullptr, name.c_str(), 0, ctx.out()) == 0 &&
                k5ccResolveInternal(ctx.get(), &cache) == 0) {
                kavtec::LibPrincipal owner;
                if (k5ccGetPrincipal(cache, owner.out()) == 0)
                    who = principalText(owner.get());
                k5ccClose(&cache);
            }
            std::printf("%-40s %s\n", who.c_str(), name.c_str());
        }
        return 0;
    }
    if (o.all) {
        int status = 1;
        for (const std::string &name : profileCaches()) {
            if (listCache(o, CacheTarget{CacheTarget::Kind::Suite, name, "-A"}) == 0)
                status = 0;
            if (!o.silent)
                std::printf("\n");
        }
        return status;
    }
    const auto target = resolveCacheTarget("kvk klist", o.cache);
    if (!target)
        return 1;
    return listCache(o, *target);
}

} // namespace kvk

#include "tools/kvk/kinit_command.h"
#include "tools/kvk/names.h"

#include "tools/kvk/cache_target.h"
#include "tools/kvk/commands.h"
#include "tools/kvk/durations.h"
#include "tools/kvk/keytab_commands.h"
#include "tools/kvk/options.h"
#include "tools/kvk/terminal.h"


#include <kavtec/kvkrb5.h>
#include <kavtec/kvkrb5_owned.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace kvk {

namespace {

const char *kUsage =
    "usage: kvk kinit [options] [principal[@realm]]\n"
    "  -l LIFETIME        ticket lifetime (3600, 10h, 1d2h, 90m)\n"
    "  -r RENEWABLE       renewable for that long\n"
    "  -f / -F            forwardable / not forwardable\n"
    "  -p / -P            proxiable / not proxiable\n"
    "  -a / -A            tickets for this host's addresses / addressless (default:\n"
    "                     the configuration's AddresslessTickets)\n"
    "  -R                 renew the ticket-granting ticket instead\n"
    "  -E                 the principal is an enterprise name (a user principal name\n"
    "                     such as alice@corp.example, asked for in the default realm;\n"
    "                     the KDC's canonical name owns the cache)\n"
    "  -c CACHE           one of this suite's caches, or FILE:PATH or a path for a\n"
    "                     standard cache (the profile's tickets are then written there\n"
    "                     too); default $KRB5CCNAME when it is set, else the current\n"
    "                     profile\n"
    "  --password-file FILE\n"
    "                     the password is the first line of FILE (- for standard input)\n"
    "  -k                 sign in with a key table's keys instead of a password; the\n"
    "                     principal defaults to the table's first\n"
    "  -t KEYTAB          the key table (FILE:PATH or a path; default\n"
    "                     $KRB5_CLIENT_KTNAME, else /etc/krb5.keytab)\n"
    "  --allow-shared-keytab\n"
    "                     use a key table that group or others may read\n"
    "Every kinit starts from the configured lifetime and options; only those given\n"
    "change its request.\n";

struct KinitOptions {
    std::optional<int32_t> lifetime, renewable;
    std::optional<bool> forwardable, proxiable, addressless;
    bool renew = false;
    bool enterprise = false;
    std::string cache;
    std::optional<std::string> passwordFile;
    std::string principal;
    bool keytab = false, allowSharedKeytab = false;
    std::string keytabName;
};

// "kdc1.example.com:88, kdc2.example.com:88": the KDCs of realm as they are
// asked (port 88 where none is configured).
std::string kdcsOf(const std::string &realm)
{
    CfgRealm *r = nullptr;
    std::string list;
    if (kvCfgGetRealmStruct(realm.c_str(), &r, nullptr, nullptr) == 0 && r) {
        const char *p = r->KDCs;
        for (int32_t i = 0; p && i < r->KDCCount; ++i, p += std::strlen(p) + 1) {
            std::string kdc = p;
            if (kdc.find(':') == std::string::npos)
                kdc += ":88";
            list += (list.empty() ? "" : ", ") + kdc;
        }
    }
    kvCfgFreeRealmStruct(&r, nullptr, nullptr);
    return list;
}

void report(const char *what, int32_t code, Ctx *ctx)
{
    const kavtec::LibString text(k5osRCString(code, nullptr));
    std::fprintf(stderr, "kvk: %s: %s (%d)\n", what, text ? text.get() : "error", code);
    // A refused cache: which path and why.
    kavtec::LibString why;
    if (k5ccLastRefusal(why.out()) == 0 && why)
        std::fprintf(stderr, "kvk: %s\n", why.get());
    if (code == K5_E_CC_OPEN)
        if (const std::string busy = busyCacheNote(ctx); !busy.empty())
            std::fprintf(stderr, "kvk: %s and stayed busy for 10 s\n", busy.c_str());
    int32_t kdcCode = 0;
    kavtec::LibString kdcText;
    if (ctx && k5CtxGetError(ctx, 0, &kdcCode, kdcText.out()) != 0 && kdcText)
        std::fprintf(stderr, "kvk: the KDC said: %s\n", serverText(kdcText.get(), "     ").c_str());
    // No KDC answered: name the ones asked.
    if (ctx && code == K5_E_KDC_UNREACHABLE) {
        kavtec::LibString realm;
        if (k5CtxGetRealm(ctx, realm.out()) == 0 && realm)
            std::fprintf(stderr, "kvk: the KDCs of %s asked: %s\n", realm.get(), kdcsOf(realm.get()).c_str());
    }
}

// Shared-memory caches last only while a program of the desktop holds
// them: tickets that kvk alone holds go when it exits.
void warnIfNothingKeepsTheCache(Ctx *ctx)
{
    kavtec::LibString name;
    int32_t type = 0;
    if (k5CtxGetCCache(ctx, name.out(), &type) != 0 || type != K5_CACHE_MEMORY || k5ccMemoryHolders() > 1)
        return;
    std::fprintf(stderr,
                 "kvk: warning: the tickets are in shared memory (MEMORY:%s), which lasts only while a program of "
                 "this desktop holds it; none other does, so they go when kvk ends. Keep kvkapps running, or store "
                 "them in a file (DefCacheMedia 2).\n",
                 name ? name.get() : "");
}

// The standard cache that other programs read, which StandardCache keeps in
// step, could not be written: said once, with what to set instead.
void sayStandardCacheProblem()
{
    kavtec::LibString problem;
    if (k5ccStandardCacheProblem(problem.out()) == 0 && problem)
        std::fprintf(stderr, "kvk: warning: %s\n", problem.get());
}

// 0 parsed, 2 bad usage (said why), -1 help printed.
int parse(const std::vector<std::string> &args, KinitOptions &o)
{
    static const option longOptions[] = {{"lifetime", required_argument, nullptr, 'l'},
                                         {"renewable", required_argument, nullptr, 'r'},
                                         {"cache", required_argument, nullptr, 'c'},
                                         {"enterprise", no_argument, nullptr, 'E'},
                                         {"password-file", required_argument, nullptr, 'W'},
                                         {"keytab", required_argument, nullptr, 't'},
                                         {"allow-shared-keytab", no_argument, nullptr, 'S'},
                                         {"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}};
    std::vector<std::string> operands;
    const int rc = parseOptions(
        "kvk kinit", args, "l:r:fFpPaAREc:kt:h", longOptions,
        [&](int code, const std::string &value) {
            switch (code) {
            case 'h': std::fputs(kUsage, stdout); return -1;
            case 'l':
            case 'r': {
                auto d = parseDuration(value);
                if (!d || *d <= 0) {
                    std::fprintf(stderr, "kvk kinit: %s: not a duration (3600, 10h, 1d2h, 90m)\n", value.c_str());
                    return 2;
                }
                (code == 'l' ? o.lifetime : o.renewable) = *d;
                return 0;
            }
            case 'f':
            case 'F': o.forwardable = code == 'f'; return 0;
            case 'p':
            case 'P': o.proxiable = code == 'p'; return 0;
            case 'a':
            case 'A': o.addressless = code == 'A'; return 0;
            case 'R': o.renew = true; return 0;
            case 'E': o.enterprise = true; return 0;
            case 'c': o.cache = value; return 0;
            case 'k': o.keytab = true; return 0;
            case 't': o.keytabName = value; return 0;
            case 'S': o.allowSharedKeytab = true; return 0;
            case 'W':
                if (value.empty()) {
                    std::fprintf(stderr, "kvk kinit: --password-file needs the name of a file\n");
                    return 2;
                }
                o.passwordFile = value;
                return 0;
            }
            return 2;
        },
        operands);
    if (rc != 0)
        return rc;
    if (operands.size() > 1) {
        std::fprintf(stderr, "kvk kinit: more than one principal\n");
        return 2;
    }
    if (!operands.empty())
        o.principal = operands[0];
    if (o.enterprise) {
        if (o.principal.empty()) {
            std::fprintf(stderr, "kvk kinit: -E needs the enterprise name (such as alice@corp.example)\n");
            return 2;
        }
        // The whole operand is one name component: every "@" in it is part
        // of the name, and the realm is the default one.
        std::string escaped;
        for (char c : o.principal) {
            if (c == '@')
                escaped += '\\';
            escaped += c;
        }
        o.principal = escaped;
    }
    if (o.passwordFile && *o.passwordFile == "-")
        o.passwordFile = "/dev/stdin";
    return 0;
}

// "name@realm" split at the last "@" not escaped by a backslash.
void splitRealm(const std::string &text, std::string &name, std::string &realm)
{
    name = text;
    realm.clear();
    for (size_t i = text.size(); i-- > 0;)
        if (text[i] == '@' && (i == 0 || text[i - 1] != '\\')) {
            name = text.substr(0, i);
            realm = text.substr(i + 1);
            return;
        }
}

} // namespace

int kinitCommand(const std::vector<std::string> &args)
{
    KinitOptions o;
    if (int rc = parse(args, o); rc != 0) {
        if (rc > 0)
            std::fputs(kUsage, stderr);
        return rc < 0 ? 0 : rc;
    }
    if (!libraryReady("kvk kinit"))
        return 1;
    // A standard cache (FILE:path, a path, or KRB5CCNAME's): the tickets go
    // into the profile's cache and are then written there as well.
    const auto target = resolveCacheTarget("kvk kinit", o.cache);
    if (!target)
        return 1;
    std::string standardFile;
    o.cache.clear();
    if (target->kind == CacheTarget::Kind::Standard)
        standardFile = target->name;
    else if (target->kind == CacheTarget::Kind::Suite)
        o.cache = target->name;

    KeytabFile table;
    if (o.keytab || !o.keytabName.empty()) {
        if (!table.open("kvk kinit", o.keytabName, o.allowSharedKeytab))
            return 1;
        if (o.principal.empty())
            o.principal = firstPrincipal(table);
        if (o.principal.empty()) {
            std::fprintf(stderr, "kvk kinit: the key table %s holds no entry\n", table.path.c_str());
            return 1;
        }
    }
    std::string name, realm;
    splitRealm(o.principal, name, realm);
    Ctx *ctx = nullptr;
    int32_t rc = k5CtxInit(1, name.empty() ? nullptr : name.c_str(), realm.empty() ? nullptr : realm.c_str(),
                           o.cache.empty() ? nullptr : o.cache.c_str(), 0, &ctx);
    if (rc != 0) {
        report("cannot set up the context", rc, nullptr);
        return 1;
    }
    struct Free {
        Ctx *c;
        ~Free() { k5CtxFree(c); }
    } freeCtx{ctx};

    auto writeStandard = [&](CCache *cache) {
        if (standardFile.empty())
            return 0;
        kavtec::LibString detail;
        if (int32_t e = k5ccExportStandard(cache, standardFile.c_str(), detail.out()); e != 0) {
            report(("cannot write " + standardFile).c_str(), e, nullptr);
            if (detail)
                std::fprintf(stderr, "kvk: %s\n", detail.get());
            return 1;
        }
        return 0;
    };

    if (o.renew) {
        CCache *cache = nullptr;
        rc = k5ccResolveInternal(ctx, &cache);
        if (rc == 0)
            rc = k5RenewTgt(ctx, cache);
        int status = rc == 0 ? writeStandard(cache) : 1;
        if (rc != 0)
            report("cannot renew the ticket-granting ticket", rc, ctx);
        if (cache)
            k5ccClose(&cache);
        return status;
    }

    // The configured defaults, not what the cache's last ticket had: an
    // option of an earlier kinit never carries over.
    int32_t proxiable = 0, forwardable = 0, renewLife = 0, life = 0;
    CfgUserData *user = nullptr;
    if (kvCfgGetUserData(KV_USER_TKTLIFETIME, &user) == 0 && user && (user->flags & KV_USER_TKTLIFETIME))
        life = user->TKTLifeTime;
    kvCfgFreeUserData(&user);
    if (o.proxiable)
        proxiable = *o.proxiable;
    if (o.forwardable)
        forwardable = *o.forwardable;
    if (o.renewable)
        renewLife = *o.renewable;
    if (o.lifetime)
        life = *o.lifetime;
    k5CtxSetOptions(ctx, proxiable, forwardable, renewLife, life);
    if (o.addressless)
        k5SetAddressless(*o.addressless ? 1 : 0);

    kavtec::LibString full;
    k5CtxGetPrincName(ctx, full.out(), nullptr);
    const std::string who = full ? full.str() : o.principal;
    if (table.entries) {
        if (kinitWithKeytab(ctx, table, who) != 0)
            return 1;
        warnIfNothingKeepsTheCache(ctx);
        sayStandardCacheProblem();
        CCache *cache = nullptr;
        if (k5ccResolveInternal(ctx, &cache) != 0)
            return 1;
        const int status = writeStandard(cache);
        k5ccClose(&cache);
        return status;
    }
    std::optional<std::string> password = o.passwordFile ? readPasswordFromFile(*o.passwordFile)
                                                         : readPasswordFromTerminal("Password for " + who + ": ");
    if (!password)
        return 1;
    if (password->empty()) {
        std::fprintf(stderr, "kvk: the password is empty%s\n",
                     o.passwordFile ? (" (first line of " + *o.passwordFile + ")").c_str() : "");
        return 1;
    }
    rc = k5Init(ctx, int32_t(password->size()), password->data());
    wipe(*password);
    if (rc != 0) {
        report(("cannot get initial tickets for " + who).c_str(), rc, ctx);
        // No common type: the account may have the weak rc4-hmac keys
        // only, which are asked for only where the realm allows them.
        if (rc == K5_KDC_ERR_ETYPE_NOSUPP)
            std::fprintf(stderr, "kvk: an account with rc4-hmac keys only needs AllowWeakCrypto = 1 (REG_DWORD) in "
                                 "the realm's DEFAULTS or the machine's; rc4-hmac is weak\n");
        return 1;
    }
    warnIfNothingKeepsTheCache(ctx);
    sayStandardCacheProblem();
    CCache *cache = nullptr;
    if (k5ccResolveInternal(ctx, &cache) != 0)
        return 1;
    int status = writeStandard(cache);
    // A principal other than the profile's own went into the profile's
    // cache, whose name may say otherwise: say where.
    if (!o.principal.empty() && o.cache.empty()) {
        kavtec::LibContext profile;
        kavtec::LibString own;
        // Without the cache: the profile's configured principal.
        if (k5CtxInit(0, nullptr, nullptr, nullptr, 0, profile.out()) == 0)
            k5CtxGetPrincName(profile.get(), own.out(), nullptr);
        const std::string ownName = own.str();
        if (!ownName.empty() && ownName != who) {
            kavtec::LibString cacheName;
            k5ccGetName(cache, cacheName.out());
            std::fprintf(stderr, "kvk: the tickets of %s are in the current profile's cache %s (the profile of %s)\n",
                         who.c_str(), cacheName ? cacheName.get() : "", ownName.c_str());
        }
    }
    k5ccClose(&cache);
    return status;
}

} // namespace kvk

#include "tools/kvk/commands.h"

#include "tools/kvk/names.h"
#include "tools/kvk/terminal.h"

#include "krb5/core/printable.h"

#include <kavtec/kvkrb5.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace kvk {

namespace {

// The library's text for a status, with the KDC's own words when the
// context kept a KDC error.
void report(const char *what, int32_t code, Ctx *ctx = nullptr)
{
    char *text = k5osRCString(code, nullptr);
    std::fprintf(stderr, "kvk: %s: %s (%d)\n", what, text ? text : "error", code);
    k5Free(text);
    if (ctx) {
        int32_t kdcCode = 0;
        char *kdcText = nullptr;
        if (k5CtxGetError(ctx, 0, &kdcCode, &kdcText) != 0 && kdcText)
            std::fprintf(stderr, "kvk: the KDC said: %s\n", kavtec::krb5::printableText(kdcText).c_str());
        k5Free(kdcText);
    }
}

std::string principalText(const Principal *p)
{
    char *text = nullptr;
    std::string s;
    // Names come from the KDC's replies: shown escaped.
    if (p && k5UnparseName(p, &text) == 0 && text)
        s = kavtec::krb5::printableText(text);
    k5Free(text);
    return s;
}

// "Dec 20 05:46:04 2026" from the library's own calendar view of a time.
std::string timeText(int32_t t)
{
    if (t == 0)
        return "                    ";
    char stamp[32] = {};
    if (k5osTimeToStr(t, 0, sizeof stamp, stamp) != 0 || std::strlen(stamp) < 14)
        return std::to_string(t);
    static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int month = (stamp[4] - '0') * 10 + (stamp[5] - '0');
    char out[32];
    std::snprintf(out, sizeof out, "%s %.2s %.2s:%.2s:%.2s %.4s", months[(month + 11) % 12], stamp + 6, stamp + 8,
                  stamp + 10, stamp + 12, stamp);
    return out;
}

// The user's default context: the temporary default, then the registry
// defaults, taking the principal from the cache when none is named.
int32_t defaultContext(const char *name, const char *realm, Ctx **ctx)
{
    int32_t rc = k5CtxInit(1, name, realm, nullptr, 0, ctx);
    if (rc != 0)
        report("cannot set up the context", rc);
    return rc;
}

struct Session {
    Ctx *ctx = nullptr;
    CCache *cache = nullptr;
    ~Session()
    {
        if (cache)
            k5ccClose(&cache);
        k5CtxFree(ctx);
    }
};

// The default context and its cache; false (the reason reported) when
// either cannot be had.
bool openDefaultCache(Session &s)
{
    if (defaultContext(nullptr, nullptr, &s.ctx) != 0)
        return false;
    if (int32_t rc = k5ccResolveInternal(s.ctx, &s.cache); rc != 0) {
        report("cannot open the credentials cache", rc);
        return false;
    }
    return true;
}

// Splits "name@realm" at the last "@" not escaped by a backslash.
void splitRealm(const std::string &text, std::string &name, std::string &realm)
{
    name = text;
    realm.clear();
    for (size_t i = text.size(); i-- > 0;) {
        if (text[i] == '@' && (i == 0 || text[i - 1] != '\\')) {
            name = text.substr(0, i);
            realm = text.substr(i + 1);
            return;
        }
    }
}

std::vector<std::string> splitComponents(const std::string &name)
{
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 1 < name.size())
            parts.back().push_back(name[++i]);
        else if (name[i] == '/')
            parts.emplace_back();
        else
            parts.back().push_back(name[i]);
    }
    return parts;
}

// A service named neither service/host nor with a realm.
constexpr int32_t kBadServiceForm = -1;

int32_t buildServer(Ctx *ctx, const std::string &text, Principal **out)
{
    std::string name, realm;
    splitRealm(text, name, realm);
    std::vector<std::string> c = splitComponents(name);
    if (realm.empty()) {
        // service/host: the host's canonical name and realm, as a service
        // with a host name.
        if (c.size() != 2)
            return kBadServiceForm;
        // A host name typed whole (with its domain) is taken as it stands,
        // its realm from the domain-to-realm map; a short one is completed
        // by the resolver.
        const int32_t type = c[1].find('.') != std::string::npos ? 0 : 3;
        return k5osSNameToPrincipal(ctx, c[1].c_str(), c[0].c_str(), type, out);
    }
    const int32_t len = int32_t(realm.size());
    switch (c.size()) {
    case 1: return k5BuildPrincipal(out, len, realm.c_str(), c[0].c_str(), nullptr);
    case 2: return k5BuildPrincipal(out, len, realm.c_str(), c[0].c_str(), c[1].c_str(), nullptr);
    case 3: return k5BuildPrincipal(out, len, realm.c_str(), c[0].c_str(), c[1].c_str(), c[2].c_str(), nullptr);
    default: return kBadServiceForm;
    }
}

} // namespace

int kvno(const std::string &service)
{
    Session s;
    if (!openDefaultCache(s))
        return 1;
    Creds wanted{};
    int32_t rc = k5ccGetPrincipal(s.cache, &wanted.client);
    if (rc != 0) {
        report("no credentials cache found", rc);
        return 1;
    }
    rc = buildServer(s.ctx, service, &wanted.server);
    if (rc == kBadServiceForm) {
        std::fprintf(stderr, "kvk: %s: name the service as service/host or with its realm, as name[/instance]@REALM\n",
                     service.c_str());
        k5FreeCredContents(&wanted);
        return 2;
    }
    if (rc != 0) {
        report(("not a service principal: " + service).c_str(), rc);
        k5FreeCredContents(&wanted);
        return 1;
    }
    const std::string serverName = principalText(wanted.server);
    Creds *got = nullptr;
    rc = k5GetCredentials(s.ctx, 0, s.cache, &wanted, &got);
    k5FreeCredContents(&wanted);
    if (rc != 0) {
        report(("cannot get a ticket for " + serverName).c_str(), rc);
        return 1;
    }
    const auto part = ticketPart(got->ticket);
    std::string kvno = part && part->kvno ? std::to_string(*part->kvno) : "none";
    std::printf("%s: kvno = %s, etype %s, session key %s, expires %s\n", serverName.c_str(), kvno.c_str(),
                part ? etypeName(part->etype).c_str() : "?", etypeName(got->keyblock.keytype).c_str(),
                timeText(got->times.endtime).c_str());
    k5FreeCreds(got);
    return 0;
}

int kdestroy()
{
    Session s;
    if (!openDefaultCache(s))
        return 1;
    if (int32_t rc = k5ccDestroy(s.cache); rc != 0) {
        report("cannot destroy the credentials cache", rc);
        return 1;
    }
    return 0;
}

} // namespace kvk

#include "tools/kvk/commands.h"

#include "tools/kvk/cache_target.h"
#include "tools/kvk/keytab_commands.h"
#include "tools/kvk/names.h"
#include "tools/kvk/options.h"
#include "tools/kvk/service_name.h"
#include "tools/kvk/terminal.h"

#include <kavtec/kvkrb5.h>
#include <kavtec/kvkrb5_owned.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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
    const kavtec::LibString text(k5osRCString(code, nullptr));
    std::fprintf(stderr, "kvk: %s: %s (%d)\n", what, text ? text.get() : "error", code);
    if (code == K5_E_CC_OPEN)
        if (const std::string busy = busyCacheNote(ctx); !busy.empty())
            std::fprintf(stderr, "kvk: %s and stayed busy for 10 s\n", busy.c_str());
    if (ctx) {
        int32_t kdcCode = 0;
        kavtec::LibString kdcText;
        if (k5CtxGetError(ctx, 0, &kdcCode, kdcText.out()) != 0 && kdcText)
            std::fprintf(stderr, "kvk: the KDC said: %s\n", serverText(kdcText.get(), "     ").c_str());
    }
}

std::string principalText(const Principal *p)
{
    kavtec::LibString text;
    std::string s;
    // Names come from the KDC's replies: shown escaped.
    if (p && k5UnparseName(p, text.out()) == 0 && text)
        s = printable(text.get());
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

} // namespace

std::string serverText(const std::string &text, const std::string &indent)
{
    std::string out;
    size_t from = 0;
    for (;;) {
        const size_t nl = text.find('\n', from);
        std::string line = text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out += printable(line);
        if (nl == std::string::npos || nl + 1 == text.size())
            break;
        out += "\n" + indent;
        from = nl + 1;
    }
    return out;
}

namespace {

// Without a terminal the library's first-use questions cannot be asked:
// they are answered "cancel" without its advice to restart the
// application, and kvk says instead what to set.
int32_t noAnswerBox(void *, uint32_t, const char *, const char *, uint32_t) { return 1; }
int32_t noInitialConfig(void *, K5UiInitialConfig *) { return K5_E_CANCELED; }

bool haveTerminal()
{
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

bool libraryReady(const std::string &command)
{
    kavtec::LibString reason;
    const bool quiet = !haveTerminal();
    if (quiet) {
        K5UiProvider silent{};
        silent.messageBox = noAnswerBox;
        silent.initialConfig = noInitialConfig;
        k5osSetUiProvider(&silent);
    }
    const int32_t rc = k5LibAttach(reason.out());
    if (quiet)
        k5osSetUiProvider(nullptr);
    if (rc == 0)
        return true;
    const std::string why = reason.str();
    CfgStoredReport *stored = nullptr;
    const bool noMachine = kvCfgGetStoredReport(&stored) == 0 && stored->machineConfigured == 0;
    if (noMachine)
        std::fprintf(stderr,
                     "%s: this machine has no Kerberos configuration yet (%s); set it up from a krb5.conf "
                     "with: kvk config import /etc/krb5.conf\n",
                     command.c_str(), stored->machinePath);
    kvCfgFreeStoredReport(&stored);
    if (!noMachine)
        std::fprintf(stderr, "%s: the configuration cannot be used: %s (%d)\n", command.c_str(), why.c_str(), rc);
    return false;
}

namespace {

struct Session {
    OpenCache open;
};

// Splits the usual options of kvno and kdestroy: -c CACHE and --help.
int cacheOptions(const std::string &command, const char *usage, const std::vector<std::string> &args,
                 std::string &cache, std::vector<std::string> &operands, std::string *keytab = nullptr)
{
    static const option longOptions[] = {{"cache", required_argument, nullptr, 'c'},
                                         {"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}};
    static const option withKeytab[] = {{"cache", required_argument, nullptr, 'c'},
                                        {"keytab", required_argument, nullptr, 'k'},
                                        {"help", no_argument, nullptr, 'h'},
                                        {nullptr, 0, nullptr, 0}};
    const int rc = parseOptions(
        command, args, keytab ? "c:k:h" : "c:h", keytab ? withKeytab : longOptions,
        [&](int code, const std::string &value) {
            if (code == 'h') {
                std::fputs(usage, stdout);
                return -1;
            }
            (code == 'k' ? *keytab : cache) = value;
            return 0;
        },
        operands);
    if (rc > 0)
        std::fputs(usage, stderr);
    return rc;
}

const char *kKvnoUsage = "usage: kvk kvno [-c CACHE] [-k KEYTAB] name[/instance][@REALM]...\n"
                         "  Gets a ticket for each service into the cache and shows its key version\n"
                         "  and encryption types. A name without a realm is in the default realm, a\n"
                         "  service/host name in the realm the domain map gives its host; one part\n"
                         "  alone names a user's principal.\n"
                         "  -c CACHE   FILE:PATH, a path or a cache name (default $KRB5CCNAME, else\n"
                         "             the current profile's)\n"
                         "  -k KEYTAB  also check that the key table (FILE:PATH or a path) opens each\n"
                         "             ticket: that it holds the key the KDC seals the service's\n"
                         "             tickets with\n";
const char *kKdestroyUsage = "usage: kvk kdestroy [-c CACHE]\n"
                             "  Removes the credentials cache (default $KRB5CCNAME, else the current\n"
                             "  profile's).\n";
const char *kKpasswdUsage = "usage: kvk kpasswd [--password-file FILE] [principal[@realm]]\n"
                            "  Changes the password at the realm's password server. The old password,\n"
                            "  the new one and its confirmation are read from the terminal, or the old\n"
                            "  and the new are the first two lines of FILE (- for standard input).\n";

} // namespace

int kvnoCommand(const std::vector<std::string> &args)
{
    std::string cacheName, keytabName;
    std::vector<std::string> services;
    if (int rc = cacheOptions("kvk kvno", kKvnoUsage, args, cacheName, services, &keytabName); rc != 0)
        return rc < 0 ? 0 : rc;
    if (services.empty()) {
        std::fputs(kKvnoUsage, stderr);
        return 2;
    }
    if (!libraryReady("kvk kvno"))
        return 1;
    const auto target = resolveCacheTarget("kvk kvno", cacheName);
    if (!target)
        return 1;
    // The service's key table is read with its owner's rights: others may
    // be allowed to read it, which is the administrator's choice.
    KeytabFile table;
    if (!keytabName.empty() && !table.open("kvk kvno", keytabName, true))
        return 1;
    OpenCache c;
    if (!c.open("kvk kvno", *target))
        return 1;
    kavtec::LibString realmText;
    k5CtxGetRealm(c.ctx, realmText.out());
    const std::string defaultRealm = realmText.str();
    int status = 0;
    bool stored = false;
    for (const std::string &service : services) {
        kavtec::LibCredContents wanted;
        int32_t rc = k5ccGetPrincipal(c.cache, &wanted->client);
        if (rc != 0) {
            report(("no credentials cache found (" + c.where() + ")").c_str(), rc);
            return 1;
        }
        std::string why;
        rc = principalFromTyped(service, defaultRealm, &wanted->server, &why);
        if (rc == kNotAName) {
            std::fprintf(stderr, "kvk kvno: %s\n", why.c_str());
            return 2;
        }
        if (rc != 0) {
            report(("not a principal name: " + service).c_str(), rc);
            status = 1;
            continue;
        }
        const std::string serverName = principalText(wanted->server);
        kavtec::LibCreds got;
        rc = k5GetCredentials(c.ctx, 0, c.cache, wanted.get(), got.out());
        wanted.reset();
        if (rc != 0) {
            report(("cannot get a ticket for " + serverName).c_str(), rc, c.ctx);
            status = 1;
            continue;
        }
        stored = true;
        const auto part = ticketPart(got->ticket);
        std::string kvno = part && part->kvno ? std::to_string(*part->kvno) : "none";
        std::printf("%s: kvno = %s, etype %s, session key %s, expires %s\n", serverName.c_str(), kvno.c_str(),
                    part ? etypeName(part->etype).c_str() : "?", etypeName(got->keyblock.keytype).c_str(),
                    timeText(got->times.endtime).c_str());
        if (table.entries && checkTicketWithKeytab(serverName, got->ticket, table) != 0)
            status = 1;
    }
    if (stored && c.save("kvk kvno") != 0)
        status = 1;
    return status;
}

namespace {

std::string principalText(CCache *cache)
{
    kavtec::LibPrincipal p;
    kavtec::LibString text;
    std::string out;
    if (cache && k5ccGetPrincipal(cache, p.out()) == 0 && k5UnparseName(p.get(), text.out()) == 0 && text)
        out = text.get();
    return out;
}

// The standard cache that export (or the StandardCache setting) wrote for
// the same principal goes with the suite's cache, so that the other
// programs stop using tickets the user has destroyed. Only a file of this
// user holding that principal's tickets is removed.
void removeStandardCopy(const std::string &owner)
{
    kavtec::LibString file;
    if (owner.empty() || k5ccDefaultStandardPath(file.out(), nullptr) != 0 || !file)
        return;
    const std::string path = file.str();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return;
    kavtec::LibPrincipal p;
    kavtec::LibString detail, text;
    std::string inFile;
    if (k5ccStandardPrincipal(path.c_str(), p.out(), detail.out()) == 0 && k5UnparseName(p.get(), text.out()) == 0 &&
        text)
        inFile = text.get();
    if (inFile == owner && ::unlink(path.c_str()) == 0)
        std::printf("kvk kdestroy: removed the standard cache FILE:%s of %s as well\n", path.c_str(), owner.c_str());
}

} // namespace

int kdestroyCommand(const std::vector<std::string> &args)
{
    std::string cacheName;
    std::vector<std::string> operands;
    if (int rc = cacheOptions("kvk kdestroy", kKdestroyUsage, args, cacheName, operands); rc != 0)
        return rc < 0 ? 0 : rc;
    if (!operands.empty()) {
        std::fputs(kKdestroyUsage, stderr);
        return 2;
    }
    if (!libraryReady("kvk kdestroy"))
        return 1;
    const auto target = resolveCacheTarget("kvk kdestroy", cacheName);
    if (!target)
        return 1;
    OpenCache c;
    bool missing = false;
    if (!c.open("kvk kdestroy", *target, true, &missing)) {
        if (missing)
            return 0; // nothing to remove
        return c.open("kvk kdestroy", *target) ? 0 : 1;
    }
    const std::string owner = principalText(c.cache);
    if (int32_t rc = c.destroy(); rc != 0) {
        report(("cannot destroy the credentials cache " + c.where()).c_str(), rc);
        return 1;
    }
    if (target->kind != CacheTarget::Kind::Standard)
        removeStandardCopy(owner);
    return 0;
}

int kpasswdCommand(const std::vector<std::string> &args)
{
    Options options;
    static const option longOptions[] = {{"password-file", required_argument, nullptr, 'P'},
                                         {"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}};
    std::vector<std::string> operands;
    const int rc = parseOptions(
        "kvk kpasswd", args, "h", longOptions,
        [&](int code, const std::string &value) {
            if (code == 'h') {
                std::fputs(kKpasswdUsage, stdout);
                return -1;
            }
            if (value.empty()) {
                std::fprintf(stderr, "kvk kpasswd: --password-file needs the name of a file\n");
                return 2;
            }
            options.passwordFile = value == "-" ? "/dev/stdin" : value;
            return 0;
        },
        operands);
    if (rc != 0 || operands.size() > 1) {
        if (rc > 0 || operands.size() > 1)
            std::fputs(kKpasswdUsage, stderr);
        return rc < 0 ? 0 : 2;
    }
    if (!libraryReady("kvk kpasswd"))
        return 1;
    return kpasswd(operands.empty() ? std::string() : operands[0], options);
}

} // namespace kvk

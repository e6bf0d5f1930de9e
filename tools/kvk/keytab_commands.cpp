#include "tools/kvk/keytab_commands.h"

#include "tools/kvk/commands.h"
#include "tools/kvk/names.h"
#include "tools/kvk/options.h"
#include "tools/kvk/terminal.h"

#include <kavtec/kvkrb5_owned.h>
#include <kavtec/kvkrb5_status.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

namespace kvk {

namespace {

void say(const std::string &command, const std::string &what, int32_t code, const char *detail)
{
    const kavtec::LibString text(k5osRCString(code, nullptr));
    std::fprintf(stderr, "%s: %s: %s (%d)\n", command.c_str(), what.c_str(), text ? text.get() : "error", code);
    if (detail && *detail)
        std::fprintf(stderr, "%s: %s\n", command.c_str(), printable(detail).c_str());
}

std::string nameOf(const Principal *p)
{
    kavtec::LibString text;
    std::string s;
    if (p && k5UnparseName(p, text.out()) == 0 && text)
        s = printable(text.get());
    return s;
}

// "2027-01-02 08:16:31" in local time from seconds since 1970 UTC.
std::string utcStamp(uint32_t t)
{
    const time_t when = time_t(t);
    tm local{};
    char out[32] = {};
    if (localtime_r(&when, &local))
        std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &local);
    return out;
}

// The types of "aes256-cts-hmac-sha1-96,aes128-cts-hmac-sha1-96" or numbers.
std::optional<std::vector<int32_t>> parseEtypes(const std::string &list)
{
    std::vector<int32_t> out;
    for (size_t at = 0; at < list.size();) {
        const size_t end = std::min(list.find(',', at), list.size());
        const std::string item = list.substr(at, end - at);
        at = end + 1;
        if (item.empty())
            continue;
        int32_t type = 0;
        for (int32_t t : {18, 17, 23, 3, 1, 2})
            if (etypeName(t) == item)
                type = t;
        if (!type && item.find_first_not_of("0123456789") == std::string::npos && item.size() < 6)
            type = std::stoi(item);
        if (!type)
            return std::nullopt;
        out.push_back(type);
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

} // namespace

bool KeytabFile::open(const std::string &command, const std::string &name, bool allowShared)
{
    kavtec::LibString resolved, detail;
    int32_t rc = k5ktResolve(name.c_str(), resolved.out(), detail.out());
    if (rc != 0) {
        say(command, "cannot use the key table " + name, rc, detail.get());
        return false;
    }
    path = resolved.str();
    rc = k5ktRead(path.c_str(), allowShared ? K5KT_ALLOW_SHARED : 0, &entries, detail.out());
    if (rc != 0) {
        say(command, "cannot read the key table " + path, rc, detail.get());
        if (detail && std::strstr(detail.get(), "group or others may read it"))
            std::fprintf(stderr,
                         "%s: warning: anyone who can read it can sign in as its principals; make it readable "
                         "by its owner alone (chmod 600), or give --allow-shared-keytab\n",
                         command.c_str());
        return false;
    }
    return true;
}

std::string firstPrincipal(const KeytabFile &table)
{
    return table.entries && table.entries[0] ? nameOf(table.entries[0]->principal) : std::string();
}

int kinitWithKeytab(Ctx *ctx, const KeytabFile &table, const std::string &who)
{
    const int32_t rc = k5InitWithKeytab(ctx, table.entries);
    if (rc != 0) {
        say("kvk kinit", "cannot get initial tickets for " + who + " with " + table.path, rc, nullptr);
        int32_t kdcCode = 0;
        kavtec::LibString kdcText;
        if (k5CtxGetError(ctx, 0, &kdcCode, kdcText.out()) != 0 && kdcText)
            std::fprintf(stderr, "kvk: the KDC said: %s\n", serverText(kdcText.get(), "     ").c_str());
        if (rc == K5_E_KT_NOT_FOUND)
            std::fprintf(stderr, "kvk kinit: %s holds no key of an offered type for %s\n", table.path.c_str(),
                         who.c_str());
        return 1;
    }
    return 0;
}

int klistKeytab(const std::string &name, bool etypes)
{
    // Listing shows no key, so a table others may read is listed too.
    KeytabFile table;
    if (!table.open("kvk klist", name, true))
        return 1;
    std::printf("Key table: FILE:%s\n\n", table.path.c_str());
    std::printf("%4s  %-19s  %s\n", "KVNO", "Timestamp", etypes ? "Principal (type)" : "Principal");
    std::printf("%4s  %-19s  %s\n", "----", "-------------------", "---------");
    for (KeytabEntry **p = table.entries; p && *p; ++p) {
        const KeytabEntry &e = **p;
        std::string line = nameOf(e.principal);
        if (etypes)
            line += " (" + etypeName(e.key.keytype) + ")";
        std::printf("%4u  %-19s  %s\n", e.kvno, utcStamp(e.timestamp).c_str(), line.c_str());
    }
    return 0;
}

int checkTicketWithKeytab(const std::string &service, const Buffer &ticket, const KeytabFile &table)
{
    kavtec::LibEncTktPart part;
    uint32_t kvno = 0;
    const int32_t rc = k5ktOpenTicket(&ticket, table.entries, part.out(), &kvno);
    if (rc != 0) {
        say("kvk kvno", "the key table " + table.path + " does not open the ticket for " + service, rc, nullptr);
        return 1;
    }
    std::printf("%s: the key table %s opens the ticket (kvno %u); the client is %s\n", service.c_str(),
                table.path.c_str(), kvno, nameOf(part->client).c_str());
    return 0;
}

namespace {

const char *kKtaddUsage =
    "usage: kvk ktadd -t KEYTAB [-e ETYPES] [--password-file FILE] principal[@realm]\n"
    "  Writes the keys of the principal's password into KEYTAB (created 0600, or\n"
    "  replaced in one step with its other entries kept), made with the salt and\n"
    "  parameters the KDC names and checked against it.\n"
    "  -t KEYTAB   FILE:PATH or a path\n"
    "  -e ETYPES   the types, by name or number, separated by commas (default:\n"
    "              aes256-cts-hmac-sha1-96,aes128-cts-hmac-sha1-96)\n"
    "  --password-file FILE\n"
    "              the password is the first line of FILE (- for standard input)\n";

} // namespace

int ktaddCommand(const std::vector<std::string> &args)
{
    std::string keytab;
    std::vector<int32_t> etypes = {18, 17};
    std::optional<std::string> passwordFile;
    static const option longOptions[] = {{"keytab", required_argument, nullptr, 't'},
                                         {"etypes", required_argument, nullptr, 'e'},
                                         {"password-file", required_argument, nullptr, 'W'},
                                         {"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}};
    std::vector<std::string> operands;
    int rc = parseOptions(
        "kvk ktadd", args, "t:e:h", longOptions,
        [&](int code, const std::string &value) {
            switch (code) {
            case 'h': std::fputs(kKtaddUsage, stdout); return -1;
            case 't': keytab = value; return 0;
            case 'e':
                if (auto list = parseEtypes(value)) {
                    etypes = *list;
                    return 0;
                }
                std::fprintf(stderr, "kvk ktadd: %s: not a list of encryption types\n", value.c_str());
                return 2;
            case 'W': passwordFile = value == "-" ? "/dev/stdin" : value; return 0;
            }
            return 2;
        },
        operands);
    if (rc != 0) {
        if (rc > 0)
            std::fputs(kKtaddUsage, stderr);
        return rc < 0 ? 0 : rc;
    }
    if (keytab.empty() || operands.size() != 1) {
        std::fprintf(stderr, "kvk ktadd: %s\n", keytab.empty() ? "-t KEYTAB is required" : "name one principal");
        std::fputs(kKtaddUsage, stderr);
        return 2;
    }
    if (!libraryReady("kvk ktadd"))
        return 1;
    kavtec::LibString resolved, detail;
    if (int32_t e = k5ktResolve(keytab.c_str(), resolved.out(), detail.out()); e != 0) {
        say("kvk ktadd", "cannot use the key table " + keytab, e, detail.get());
        return 1;
    }
    const std::string path = resolved.str();

    const std::string &principal = operands[0];
    const size_t at = principal.rfind('@');
    const std::string name = at == std::string::npos ? principal : principal.substr(0, at);
    const std::string realm = at == std::string::npos ? std::string() : principal.substr(at + 1);
    Ctx *ctx = nullptr;
    if (int32_t e = k5CtxInit(1, name.c_str(), realm.empty() ? nullptr : realm.c_str(), nullptr, 0, &ctx); e != 0) {
        say("kvk ktadd", "cannot set up the context", e, nullptr);
        return 1;
    }
    struct FreeCtx {
        Ctx *c;
        ~FreeCtx() { k5CtxFree(c); }
    } freeCtx{ctx};
    kavtec::LibPrincipal client;
    if (int32_t e = k5ParseName(ctx, client.out()); e != 0) {
        say("kvk ktadd", "not a principal name: " + principal, e, nullptr);
        return 1;
    }
    const std::string who = nameOf(client.get());
    std::optional<std::string> password =
        passwordFile ? readPasswordFromFile(*passwordFile) : readPasswordFromTerminal("Password for " + who + ": ");
    if (!password || password->empty()) {
        if (password)
            std::fprintf(stderr, "kvk ktadd: the password is empty\n");
        return 1;
    }
    etypes.push_back(0);
    KeytabEntry **fresh = nullptr;
    rc = k5ktKeysFromPassword(ctx, client.get(), etypes.data(), int32_t(password->size()), password->data(), &fresh);
    wipe(*password);
    client.reset();
    if (rc != 0) {
        say("kvk ktadd", "cannot make the keys of " + who, rc, nullptr);
        int32_t kdcCode = 0;
        kavtec::LibString kdcText;
        if (k5CtxGetError(ctx, 0, &kdcCode, kdcText.out()) != 0 && kdcText)
            std::fprintf(stderr, "kvk: the KDC said: %s\n", serverText(kdcText.get(), "     ").c_str());
        return 1;
    }
    // The table's other entries stay; entries of the same principal, type
    // and key version are replaced by the new ones.
    std::vector<KeytabEntry *> all;
    KeytabEntry **old = nullptr;
    if (k5ktRead(path.c_str(), K5KT_ALLOW_SHARED, &old, detail.out()) == 0) {
        for (KeytabEntry **p = old; *p; ++p) {
            bool replaced = false;
            for (KeytabEntry **f = fresh; *f; ++f)
                replaced |= (*f)->kvno == (*p)->kvno && (*f)->key.keytype == (*p)->key.keytype &&
                            k5PrincipalCompare((*f)->principal, (*p)->principal);
            if (!replaced)
                all.push_back(*p);
        }
    }
    detail.reset();
    int added = 0;
    for (KeytabEntry **f = fresh; *f; ++f, ++added)
        all.push_back(*f);
    all.push_back(nullptr);
    rc = k5ktWrite(path.c_str(), all.data(), detail.out());
    if (rc == 0)
        for (KeytabEntry **f = fresh; *f; ++f)
            std::printf("added %s kvno %u %s to %s\n", who.c_str(), (*f)->kvno, etypeName((*f)->key.keytype).c_str(),
                        path.c_str());
    else
        say("kvk ktadd", "cannot write " + path, rc, detail.get());
    k5ktFreeEntries(old);
    k5ktFreeEntries(fresh);
    return rc == 0 ? 0 : 1;
}

} // namespace kvk

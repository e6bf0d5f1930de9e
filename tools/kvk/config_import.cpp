#include "tools/kvk/config_import.h"
#include "tools/kvk/commands.h"
#include "tools/kvk/config_show.h"

#include "tools/kvk/options.h"

#include "platform/registry/reg_file.h"
#include "platform/registry/registry.h"

#include <kavtec/kvkrb5.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <dirent.h>
#include <deque>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace kvk {

namespace {

// A krb5.conf is a few kilobytes; anything near this is no such file.
constexpr off_t kMaxFileSize = 1 << 20;

// Up to LIMIT bytes of the file at PATH into OUT; false (errno set) when it
// cannot be opened or read.
bool readAtMost(const std::string &path, size_t limit, std::string &out)
{
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[16384];
    while (out.size() < limit) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        if (n == 0)
            break;
        out.append(buffer, size_t(n));
    }
    ::close(fd);
    return true;
}

const char *kUsage = "usage: kvk config show\n"
                     "  The configuration in effect, with a warning for every stored value that\n"
                     "  is ignored because of its type or size.\n"
                     "usage: kvk config import [--dry-run] [FILE]\n"
                     "  Reads FILE (default /etc/krb5.conf, in the format of other Kerberos\n"
                     "  programs) and writes its realms with their KDCs (and ports) and admin\n"
                     "  servers, the default realm and the domain-to-realm map into the\n"
                     "  machine configuration. --dry-run shows what would be written. Entries\n"
                     "  that cannot be mapped are named with their file and line.\n";

std::string trim(std::string s)
{
    auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    s.erase(s.begin(), std::find_if_not(s.begin(), s.end(), space));
    s.erase(std::find_if_not(s.rbegin(), s.rend(), space).base(), s.end());
    return s;
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

class Reader {
public:
    Reader(Krb5Conf &out, std::string *error) : out_(out), error_(error) {}

    bool file(const std::string &path, int depth)
    {
        if (depth > 8)
            return fail(path + ": includes nest more than 8 deep");
        std::string content;
        if (!readRegularFile(path, content))
            return false;
        size_t next = 0; // where the next line starts
        std::string section;
        std::vector<std::string> nesting; // relation names of the open braces
        Krb5Conf::Realm *realm = nullptr;
        std::string line;
        std::deque<std::string> pending; // the rest of a line that held a block on one line
        int number = 0;
        for (;;) {
            if (pending.empty()) {
                if (next >= content.size())
                    break;
                const size_t end = std::min(content.find('\n', next), content.size());
                line.assign(content, next, end - next);
                next = end + 1;
                ++number;
                pending = splitBraces(trim(line));
                if (pending.empty())
                    continue;
            }
            const std::string where = path + ":" + std::to_string(number);
            std::string text = pending.front();
            pending.pop_front();
            if (text.empty() || text[0] == '#' || text[0] == ';')
                continue;
            if (nesting.empty() && (text.rfind("include ", 0) == 0 || text.rfind("includedir ", 0) == 0)) {
                const bool dir = text.rfind("includedir ", 0) == 0;
                const std::string target = trim(text.substr(dir ? 11 : 8));
                if (!(dir ? directory(target, depth) : file(target, depth + 1)))
                    return false;
                continue;
            }
            if (text[0] == '[') {
                if (!nesting.empty())
                    return fail(where + ": a section starts inside braces");
                const size_t close = text.find(']');
                if (close == std::string::npos)
                    return fail(where + ": the section name has no closing ']'");
                section = lower(trim(text.substr(1, close - 1)));
                if (section != "libdefaults" && section != "realms" && section != "domain_realm")
                    out_.notes.push_back(where + ": section [" + section + "] is not mapped");
                continue;
            }
            if (text == "}") {
                if (nesting.empty())
                    return fail(where + ": '}' without '{'");
                nesting.pop_back();
                if (nesting.empty())
                    realm = nullptr;
                continue;
            }
            // Inside a block that is not mapped only the braces count.
            const bool ignored = nesting.size() > 1 || (!nesting.empty() && section != "realms");
            if (ignored && text.back() == '{') {
                nesting.push_back(text);
                continue;
            }
            if (ignored)
                continue;
            const size_t eq = text.find('=');
            if (eq == std::string::npos)
                return fail(where + ": neither 'name = value' nor a section");
            std::string key = trim(text.substr(0, eq));
            std::string value = trim(text.substr(eq + 1));
            // A trailing "*" marks a final value in the other programs'
            // layering of files; here every value is final.
            if (!value.empty() && value.back() == '*' && value != "{")
                value = trim(value.substr(0, value.size() - 1));
            if (value == "{") {
                if (section == "realms" && nesting.empty()) {
                    out_.realms.push_back({key, {}, {}, {}, {}});
                    realm = &out_.realms.back();
                } else if (!(section == "realms" && nesting.size() == 1)) {
                    out_.notes.push_back(where + ": [" + section + "] " + key + " is not mapped");
                } else {
                    out_.notes.push_back(where + ": " + nesting.front() + " " + key + " is not mapped");
                }
                nesting.push_back(key);
                continue;
            }
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            entry(section, nesting, realm, lower(key), key, value, where);
        }
        if (!nesting.empty())
            return fail(path + ": a '{' is not closed at the end of the file");
        return true;
    }

private:
    // "name = { a = b }" on one line is "name = {", "a = b", "}"; a comment
    // line stays whole.
    static std::deque<std::string> splitBraces(const std::string &text)
    {
        std::deque<std::string> parts;
        if (text.empty() || text[0] == '#' || text[0] == ';')
            return parts;
        std::string rest = text;
        // Only a brace that begins a value opens a block: one inside a
        // value ("FILE:/tmp/krb5cc_%{uid}") is part of it.
        size_t open = std::string::npos;
        if (const size_t eq = rest.find('='); eq != std::string::npos)
            if (const size_t v = rest.find_first_not_of(" \t", eq + 1); v != std::string::npos && rest[v] == '{')
                open = v;
        bool opened = false;
        if (open != std::string::npos && open + 1 < rest.size()) {
            parts.push_back(trim(rest.substr(0, open + 1)));
            rest = trim(rest.substr(open + 1));
            opened = true;
        }
        if (opened && rest.size() > 1 && rest.back() == '}') {
            if (std::string inner = trim(rest.substr(0, rest.size() - 1)); !inner.empty())
                parts.push_back(inner);
            parts.push_back("}");
        } else if (!rest.empty()) {
            parts.push_back(rest);
        }
        return parts;
    }

    // Only a regular file of a sensible size is read: "include /dev/zero"
    // or a named pipe would never end.
    bool readRegularFile(const std::string &path, std::string &content)
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return fail(path + ": cannot be read");
        if (!S_ISREG(st.st_mode))
            return fail(path + ": refused, it is not a regular file");
        if (st.st_size > kMaxFileSize)
            return fail(path + ": refused, it is larger than " + std::to_string(kMaxFileSize >> 10) + " KiB");
        // Read at most the bound, in case the file grows meanwhile.
        if (!readAtMost(path, size_t(kMaxFileSize) + 1, content))
            return fail(path + ": cannot be read");
        if (content.size() > size_t(kMaxFileSize))
            return fail(path + ": refused, it is larger than " + std::to_string(kMaxFileSize >> 10) + " KiB");
        return true;
    }

    // The name rule of an included folder that other Kerberos programs
    // share: letters, digits, '-' and '_', optionally ending in ".conf".
    static bool includedName(const std::string &name)
    {
        std::string stem = name;
        if (stem.size() > 5 && stem.compare(stem.size() - 5, 5, ".conf") == 0)
            stem.resize(stem.size() - 5);
        return !stem.empty() && std::all_of(stem.begin(), stem.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '-' || c == '_';
        });
    }

    bool directory(const std::string &dir, int depth)
    {
        DIR *d = opendir(dir.c_str());
        if (!d)
            return fail(dir + ": cannot be read");
        std::vector<std::string> names, skipped;
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat st {};
            const bool regular = ::stat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
            if (includedName(name) && regular)
                names.push_back(name);
            else
                skipped.push_back(name);
        }
        closedir(d);
        std::sort(names.begin(), names.end());
        std::sort(skipped.begin(), skipped.end());
        for (const auto &name : skipped)
            out_.notes.push_back("includedir " + dir + ": " + name +
                                 " is skipped (read are regular files named of letters, digits, '-' and '_', "
                                 "and such names ending in .conf)");
        for (const auto &name : names)
            if (!file(dir + "/" + name, depth + 1))
                return false;
        return true;
    }

    void entry(const std::string &section, const std::vector<std::string> &nesting, Krb5Conf::Realm *realm,
               const std::string &key, const std::string &rawKey, const std::string &value, const std::string &where)
    {
        if (section == "libdefaults" && nesting.empty()) {
            if (key == "default_realm")
                out_.defaultRealm = value;
            else if (key == "default_ccache_name")
                out_.defaultCcacheName = value;
            else
                out_.notes.push_back(where + ": [libdefaults] " + rawKey + " is not mapped");
            return;
        }
        if (section == "domain_realm" && nesting.empty()) {
            out_.domainRealm.emplace_back(lower(rawKey), value);
            return;
        }
        if (section == "realms" && realm && nesting.size() == 1) {
            if (key == "kdc") {
                if (value.find('[') != std::string::npos || std::count(value.begin(), value.end(), ':') > 1)
                    out_.notes.push_back(where + ": " + realm->name + " kdc " + value +
                                         " is not mapped (only IPv4 addresses and host names are used)");
                else
                    realm->kdcs.push_back(value);
            } else if (key == "admin_server") {
                // Its port is the administration service's; passwords are
                // changed at the host's password port.
                const size_t colon = value.find(':');
                realm->adminServer = value.substr(0, colon);
                if (colon != std::string::npos)
                    out_.notes.push_back(where + ": " + realm->name + " admin_server port " + value.substr(colon + 1) +
                                         " is not mapped (password changes go to the password port of " +
                                         realm->adminServer + ", 464)");
            } else if (key == "kpasswd_server") {
                realm->kpasswdServer = value;
            } else {
                out_.notes.push_back(where + ": " + realm->name + " " + rawKey + " is not mapped");
            }
            return;
        }
        if (section == "libdefaults" || section == "domain_realm" || section == "realms")
            out_.notes.push_back(where + ": " + rawKey + " is not mapped");
    }

    bool fail(const std::string &why)
    {
        if (error_)
            *error_ = why;
        return false;
    }

    Krb5Conf &out_;
    std::string *error_;
};

} // namespace

bool readKrb5Conf(const std::string &path, Krb5Conf &out, std::string *error)
{
    Reader r(out, error);
    if (!r.file(path, 0))
        return false;
    // Password changes go to the kpasswd server (with its port), else to the
    // admin server's host at the password port, in the kpasswd protocol that
    // both name.
    for (auto &realm : out.realms) {
        if (!realm.kpasswdServer.empty())
            realm.passwordServer = realm.kpasswdServer;
        else
            realm.passwordServer = realm.adminServer;
        if (realm.kdcs.empty())
            out.notes.push_back(realm.name + ": no kdc; the realm's own name will be asked for its KDC");
    }
    for (const auto &[name, realmName] : out.domainRealm)
        if (!name.empty() && name[0] != '.')
            out.notes.push_back("domain_realm " + name + ": a name without a leading dot also maps the hosts in " +
                                name + " here");
    return true;
}

namespace {

using kavtec::reg::Scope;
using kavtec::reg::Status;
using kavtec::reg::Store;

constexpr const char *kKrb5Key = "SOFTWARE\\Lumetra\\KAVTEC\\KRB5";
// The template's placeholders, replaced by the file's realms.
constexpr const char *kPlaceholderRealm = "SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\REALMS\\EXAMPLE.COM";
constexpr const char *kDomainMapKey = "SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\DOMAIN_TO_REALM";

std::string lowerPath(std::string s) { return lower(std::move(s)); }

// The machine template: installed beside the program (P/bin/../share), else
// the source tree's.
std::string templatePath()
{
    std::vector<std::string> candidates;
    char self[4096];
    if (const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1); n > 0) {
        self[n] = '\0';
        std::string dir(self);
        dir.resize(dir.rfind('/'));
        candidates.push_back(dir + "/../share/kavtec/machine.reg");
    }
#ifdef KVK_SOURCE_TEMPLATE
    candidates.push_back(KVK_SOURCE_TEMPLATE);
#endif
    for (const auto &c : candidates) {
        struct stat st {};
        if (::stat(c.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return c;
    }
    return {};
}

std::vector<uint8_t> multiString(const std::vector<std::string> &items)
{
    std::vector<uint8_t> out;
    for (const auto &i : items) {
        out.insert(out.end(), i.begin(), i.end());
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

// The template's operations for the machine scope, without its placeholder
// realm and domain map.
bool templateOperations(std::vector<kavtec::reg::RegOperation> &ops, std::string &error)
{
    const std::string path = templatePath();
    if (path.empty()) {
        error = "the machine template machine.reg cannot be found (looked beside the program in ../share/kavtec)";
        return false;
    }
    std::string text;
    if (!readAtMost(path, SIZE_MAX, text)) {
        error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    std::vector<kavtec::reg::RegOperation> all;
    kavtec::reg::RegParseError parseError;
    if (!kavtec::reg::parseRegText(text, all, parseError)) {
        error = path + ":" + std::to_string(parseError.line) + ": " + parseError.message;
        return false;
    }
    const std::string placeholder = lowerPath(kPlaceholderRealm), domains = lowerPath(kDomainMapKey);
    for (auto &op : all) {
        const std::string key = lowerPath(op.key);
        if (op.scope != Scope::Machine || key.rfind(placeholder, 0) == 0 ||
            (key == domains && op.kind == kavtec::reg::RegOperation::Kind::SetValue))
            continue;
        ops.push_back(std::move(op));
    }
    return true;
}

Status apply(Store &store, const kavtec::reg::RegOperation &op)
{
    using Kind = kavtec::reg::RegOperation::Kind;
    switch (op.kind) {
    case Kind::CreateKey: return store.createKey(op.key);
    case Kind::DeleteKey: return store.deleteKey(op.key);
    case Kind::SetValue: return store.setValue(op.key, op.name, op.type, op.data);
    case Kind::DeleteValue: {
        const Status s = store.deleteValue(op.key, op.name);
        return s == Status::NotFound ? Status::Ok : s;
    }
    }
    return Status::Error;
}

int importCommand(const std::vector<std::string> &args)
{
    bool dryRun = false;
    static const option longOptions[] = {{"dry-run", no_argument, nullptr, 'n'},
                                         {"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}};
    std::vector<std::string> operands;
    const int parsed = parseOptions(
        "kvk config import", args, "nh", longOptions,
        [&](int code, const std::string &) {
            if (code == 'h') {
                std::fputs(kUsage, stdout);
                return -1;
            }
            dryRun = true;
            return 0;
        },
        operands);
    if (parsed != 0 || operands.size() > 1) {
        if (parsed > 0 || operands.size() > 1)
            std::fputs(kUsage, stderr);
        return parsed < 0 ? 0 : 2;
    }
    const std::string path = operands.empty() ? "/etc/krb5.conf" : operands[0];
    Krb5Conf conf;
    std::string error;
    if (!readKrb5Conf(path, conf, &error)) {
        std::fprintf(stderr, "kvk config import: %s\n", error.c_str());
        return 1;
    }

    std::unique_ptr<Store> store;
    if (Store::open(Scope::Machine, store, &error) != Status::Ok) {
        std::fprintf(stderr, "kvk config import: the machine configuration cannot be opened: %s\n", error.c_str());
        return 1;
    }
    const bool fresh = !store->keyExists(kKrb5Key);
    if (!dryRun && !store->writable()) {
        std::fprintf(stderr,
                     "kvk config import: this user may not write the machine configuration (%s)%s; run the "
                     "import as the owner of that file, for example: sudo kvk config import %s (or preview it "
                     "with --dry-run)\n",
                     Store::pathOf(Scope::Machine).c_str(), fresh ? ", which does not exist yet" : "", path.c_str());
        return 1;
    }
    std::vector<kavtec::reg::RegOperation> ops;
    if (fresh && !templateOperations(ops, error)) {
        std::fprintf(stderr, "kvk config import: %s\n", error.c_str());
        return 1;
    }

    const char *verb = dryRun ? "would write" : "writing";
    if (fresh)
        std::printf("%s a new machine configuration from the template %s\n", verb, templatePath().c_str());
    std::string defaultRealm = conf.defaultRealm;
    if (defaultRealm.empty() && fresh && !conf.realms.empty())
        defaultRealm = conf.realms.front().name;

    // Every write below is one transaction: all of it lands or none.
    auto body = [&](Store &s) -> Status {
        for (const auto &op : ops)
            if (Status st = apply(s, op); st != Status::Ok)
                return st;
        for (const auto &realm : conf.realms) {
            const std::string key = std::string(kKrb5Key) + "\\REALMS\\" + realm.name;
            if (Status st = s.createKey(key); st != Status::Ok)
                return st;
            if (!realm.kdcs.empty())
                if (Status st = s.setValue(key, "Kdc", kavtec::reg::REG_MULTI_SZ, multiString(realm.kdcs));
                    st != Status::Ok)
                    return st;
            if (!realm.passwordServer.empty()) {
                if (Status st = s.setString(key, "AdminServer", realm.passwordServer); st != Status::Ok)
                    return st;
                if (Status st = s.setString(key, "PasswordProtocol", "kpasswd"); st != Status::Ok)
                    return st;
            }
        }
        for (const auto &[name, realmName] : conf.domainRealm)
            if (Status st = s.setString(kDomainMapKey, name, realmName); st != Status::Ok)
                return st;
        if (!defaultRealm.empty())
            if (Status st = s.setString(kKrb5Key, "DefRealm", defaultRealm); st != Status::Ok)
                return st;
        // Where the system's Kerberos programs look for the standard cache
        // (StandardCache "default" follows it when it names a file).
        if (!conf.defaultCcacheName.empty())
            if (Status st = s.setString(kKrb5Key, "DefaultCcacheName", conf.defaultCcacheName); st != Status::Ok)
                return st;
        return Status::Ok;
    };

    for (const auto &realm : conf.realms) {
        std::string kdcText, domainText;
        for (const auto &k : realm.kdcs)
            kdcText += (kdcText.empty() ? "" : ", ") + k;
        for (const auto &[name, r] : conf.domainRealm)
            if (r == realm.name)
                domainText += (domainText.empty() ? "" : ", ") + name;
        std::string passwords = "(the first KDC, port 464)";
        if (!realm.passwordServer.empty())
            passwords = realm.passwordServer.find(':') == std::string::npos ? realm.passwordServer + ":464"
                                                                            : realm.passwordServer;
        std::printf("%s realm %s: KDCs %s; password changes kpasswd at %s; domains %s\n", verb, realm.name.c_str(),
                    kdcText.empty() ? "(none)" : kdcText.c_str(), passwords.c_str(),
                    domainText.empty() ? "(none)" : domainText.c_str());
    }
    for (const auto &[name, realmName] : conf.domainRealm)
        if (std::none_of(conf.realms.begin(), conf.realms.end(),
                         [&wanted = realmName](const Krb5Conf::Realm &r) { return r.name == wanted; }))
            std::printf("%s domain %s -> %s (a realm without a [realms] entry)\n", verb, name.c_str(),
                        realmName.c_str());
    if (!defaultRealm.empty())
        std::printf("%s default realm %s\n", verb, defaultRealm.c_str());
    if (!conf.defaultCcacheName.empty())
        std::printf("%s the standard cache's name %s\n", verb, conf.defaultCcacheName.c_str());
    for (const auto &note : conf.notes)
        std::printf("note: %s\n", note.c_str());
    if (dryRun)
        return 0;
    if (store->transaction(body) != Status::Ok) {
        std::fprintf(stderr, "kvk config import: nothing was written: %s\n", store->lastError().c_str());
        return 1;
    }
    return 0;
}

} // namespace

int configCommand(const std::vector<std::string> &args)
{
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "show") {
        if (!rest.empty() && (rest[0] == "--help" || rest[0] == "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!rest.empty()) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        if (!libraryReady("kvk config show"))
            return 1;
        return configShow();
    }
    if (args[0] != "import") {
        std::fprintf(stderr, "kvk config: unknown subcommand %s\n", args[0].c_str());
        std::fputs(kUsage, stderr);
        return 2;
    }
    return importCommand(rest);
}

} // namespace kvk

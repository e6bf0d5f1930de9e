#include "tools/kvk/config_import.h"
#include "tools/kvk/config_show.h"

#include <kavtec/kvkrb5.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>

namespace kvk {

namespace {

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
        std::ifstream in(path);
        if (!in)
            return fail(path + ": cannot be read");
        std::string section;
        std::vector<std::string> nesting; // relation names of the open braces
        Krb5Conf::Realm *realm = nullptr;
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const std::string where = path + ":" + std::to_string(number);
            std::string text = trim(line);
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
                    out_.realms.push_back({key, {}, {}, {}});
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
    bool directory(const std::string &dir, int depth)
    {
        DIR *d = opendir(dir.c_str());
        if (!d)
            return fail(dir + ": cannot be read");
        std::vector<std::string> names;
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            // The other programs' rule: letters, digits, '-' and '_' only.
            if (!name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
                    return std::isalnum(c) || c == '-' || c == '_';
                }))
                names.push_back(name);
        }
        closedir(d);
        std::sort(names.begin(), names.end());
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
                                         realm->adminServer + ")");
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
    // The admin server takes the password changes; a kpasswd server is used
    // only where no admin server is named.
    for (auto &realm : out.realms) {
        if (!realm.kpasswdServer.empty() && realm.adminServer.empty()) {
            realm.adminServer = realm.kpasswdServer;
            out.notes.push_back(realm.name + ": kpasswd_server " + realm.kpasswdServer +
                                " is the admin server; for the kpasswd protocol set its PasswordProtocol: kvreg set "
                                "'HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\REALMS\\" +
                                realm.name + "' PasswordProtocol kpasswd");
        } else if (!realm.kpasswdServer.empty() && realm.kpasswdServer != realm.adminServer) {
            out.notes.push_back(realm.name + ": kpasswd_server " + realm.kpasswdServer +
                                " is not mapped (passwords are changed at the admin server " + realm.adminServer + ")");
        }
        if (realm.kdcs.empty())
            out.notes.push_back(realm.name + ": no kdc; the realm's own name will be asked for its KDC");
    }
    for (const auto &[name, realmName] : out.domainRealm)
        if (!name.empty() && name[0] != '.')
            out.notes.push_back("domain_realm " + name + ": a name without a leading dot also maps the hosts in " +
                                name + " here");
    return true;
}

int configCommand(const std::vector<std::string> &args)
{
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "show")
        return configShow();
    if (args[0] != "import") {
        std::fprintf(stderr, "kvk config: unknown subcommand %s\n", args[0].c_str());
        std::fputs(kUsage, stderr);
        return 2;
    }
    bool dryRun = false;
    std::string path = "/etc/krb5.conf";
    bool named = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (args[i] == "--dry-run" || args[i] == "-n") {
            dryRun = true;
        } else if (!args[i].empty() && args[i][0] == '-') {
            std::fprintf(stderr, "kvk config import: unknown option %s\n", args[i].c_str());
            std::fputs(kUsage, stderr);
            return 2;
        } else if (!named) {
            path = args[i];
            named = true;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    Krb5Conf conf;
    std::string error;
    if (!readKrb5Conf(path, conf, &error)) {
        std::fprintf(stderr, "kvk config import: %s\n", error.c_str());
        return 1;
    }
    if (!dryRun && !kvCfgIsAdmin()) {
        std::fprintf(stderr, "kvk config import: the machine configuration cannot be written by this user "
                             "(run as its owner, or preview with --dry-run)\n");
        return 1;
    }
    const char *verb = dryRun ? "would write" : "writing";
    for (const auto &realm : conf.realms) {
        std::vector<const char *> kdcs, domains;
        std::string kdcText, domainText;
        for (const auto &k : realm.kdcs) {
            kdcs.push_back(k.c_str());
            kdcText += (kdcText.empty() ? "" : ", ") + k;
        }
        for (const auto &[name, r] : conf.domainRealm)
            if (r == realm.name) {
                domains.push_back(name.c_str());
                domainText += (domainText.empty() ? "" : ", ") + name;
            }
        std::printf("%s realm %s: KDCs %s; admin server %s; domains %s\n", verb, realm.name.c_str(),
                    kdcText.empty() ? "(none)" : kdcText.c_str(),
                    realm.adminServer.empty() ? "(the first KDC)" : realm.adminServer.c_str(),
                    domainText.empty() ? "(none)" : domainText.c_str());
        if (!dryRun) {
            const int32_t rc = kvCfgUpdateRealm(realm.name.c_str(), int32_t(kdcs.size()), kdcs.data(),
                                                realm.adminServer.empty() ? nullptr : realm.adminServer.c_str(),
                                                nullptr, int32_t(domains.size()), domains.data(), nullptr);
            if (rc != 0) {
                char *text = k5osRCString(rc, nullptr);
                std::fprintf(stderr, "kvk config import: realm %s: %s (%d)\n", realm.name.c_str(),
                             text ? text : "error", rc);
                k5Free(text);
                return 1;
            }
        }
    }
    // Domains of realms the file has no [realms] entry for, realm by realm.
    std::vector<std::string> others;
    for (const auto &[name, realmName] : conf.domainRealm)
        if (std::none_of(conf.realms.begin(), conf.realms.end(),
                         [&](const Krb5Conf::Realm &r) { return r.name == realmName; }) &&
            std::find(others.begin(), others.end(), realmName) == others.end())
            others.push_back(realmName);
    for (const auto &realmName : others) {
        std::vector<const char *> names;
        for (const auto &[name, r] : conf.domainRealm)
            if (r == realmName) {
                names.push_back(name.c_str());
                std::printf("%s domain %s -> %s (a realm without a [realms] entry)\n", verb, name.c_str(),
                            realmName.c_str());
            }
        if (!dryRun)
            kvCfgUpdateRealmD2rMap(realmName.c_str(), int32_t(names.size()), names.data(), nullptr);
    }
    if (!conf.defaultRealm.empty()) {
        std::printf("%s default realm %s\n", verb, conf.defaultRealm.c_str());
        if (!dryRun && kvCfgSetDefaultRealm(conf.defaultRealm.c_str()) != 0) {
            std::fprintf(stderr, "kvk config import: the default realm cannot be written\n");
            return 1;
        }
    }
    for (const auto &note : conf.notes)
        std::printf("note: %s\n", note.c_str());
    return 0;
}

} // namespace kvk

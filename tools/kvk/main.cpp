// kvk: initial tickets, service tickets, the ticket list and its removal,
// on the user's default context.
#include "tools/kvk/commands.h"
#include "tools/kvk/config_import.h"
#include "tools/kvk/export_import.h"
#include "tools/kvk/kinit_command.h"
#include "tools/kvk/ticket_list.h"

#include <kavtec/kvkrb5.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *kUsage =
    "usage: kvk COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  kinit [-l LIFE] [-r RENEW] [-f|-F] [-p|-P] [-R] [-c CACHE]\n"
    "        [--password-file FILE|-] [principal[@realm]]\n"
    "                      get (or with -R renew) a ticket-granting ticket; the\n"
    "                      password is read from the terminal, or is the first\n"
    "                      line of FILE\n"
    "  klist [-e] [-f] [-v] [-l|-A] [-s] [-c CACHE]\n"
    "                      list the credentials cache\n"
    "  kvno service/host[@realm]\n"
    "                      get a service ticket into the cache\n"
    "  kdestroy            destroy the credentials cache\n"
    "  kpasswd [principal[@realm]] [--password-file FILE]\n"
    "                      change the password; the old one, the new one and\n"
    "                      its confirmation are read from the terminal, or\n"
    "                      the old and new are the first two lines of FILE\n"
    "  export [--cache NAME] [FILE]\n"
    "                      write the tickets to a standard credentials cache\n"
    "                      (default $KRB5CCNAME or /tmp/krb5cc_<uid>)\n"
    "  import FILE         replace the tickets with those of a standard cache\n"
    "  config show         the configuration in effect, and stored values ignored\n"
    "  config import [--dry-run] [FILE]\n"
    "                      the realms, KDCs, default realm and domain map of a\n"
    "                      krb5.conf (default /etc/krb5.conf) into the machine\n"
    "                      configuration\n"
    "\n"
    "The principal, realm and cache are the user's defaults (the active\n"
    "profile, else the configuration) unless given. kvk COMMAND --help\n"
    "describes a command; kvk --version shows the versions.\n";

int usage(int status)
{
    std::fputs(kUsage, status == 0 ? stdout : stderr);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage(2);
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help")
        return usage(0);
    if (args[0] == "--version" || args[0] == "-V") {
        char version[64] = {};
        k5LibVersion(sizeof version, version);
        std::printf("kvk (Kavtec) library %s\n", version);
        return 0;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    // Commands that read their own options.
    if (command == "export")
        return kvk::exportCache(args);
    if (command == "import")
        return kvk::importCache(args);
    if (command == "kinit")
        return kvk::kinitCommand(args);
    if (command == "config")
        return kvk::configCommand(args);
    if (command == "klist")
        return kvk::klistCommand(args);
    static const char *const kKnown[] = {"kvno", "kdestroy", "kpasswd"};
    bool known = false;
    for (const char *k : kKnown)
        known = known || command == k;
    if (!known) {
        std::fprintf(stderr, "kvk: unknown command %s\n", command.c_str());
        return usage(2);
    }

    kvk::Options options;
    std::vector<std::string> operands;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h")
            return usage(0);
        if (args[i] == "--password-file") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                std::fprintf(stderr, "kvk: --password-file needs the name of a file\n");
                return usage(2);
            }
            options.passwordFile = args[++i];
        } else if (args[i].rfind("--password-file=", 0) == 0) {
            options.passwordFile = args[i].substr(std::strlen("--password-file="));
        } else if (!args[i].empty() && args[i][0] == '-') {
            std::fprintf(stderr, "kvk: unknown option %s\n", args[i].c_str());
            return usage(2);
        } else {
            operands.push_back(args[i]);
        }
    }

    if (command == "kvno" && operands.size() == 1)
        return kvk::kvno(operands[0]);
    if (command == "kpasswd" && operands.size() <= 1)
        return kvk::kpasswd(operands.empty() ? std::string() : operands[0], options);
    if (command == "kdestroy" && operands.empty())
        return kvk::kdestroy();
    return usage(2);
}

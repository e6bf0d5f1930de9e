// kvk: initial tickets, service tickets, the ticket list and its removal,
// on the user's default context.
#include "tools/kvk/commands.h"
#include "tools/kvk/config_import.h"
#include "tools/kvk/export_import.h"
#include "tools/kvk/keytab_commands.h"
#include "tools/kvk/kinit_command.h"
#include "tools/kvk/profiles_command.h"
#include "tools/kvk/renew_command.h"
#include "tools/kvk/ticket_list.h"

#include <kavtec/kvkrb5.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The library starts when a command needs it (kvk::libraryReady), so that
// the help, the version and setting up a fresh machine work without a
// configuration, and a refusal is said once, with what fixes it.
extern "C" __attribute__((visibility("default"))) const int kvkrb5AttachOnDemand = 1;

namespace {

const char *kUsage =
    "usage: kvk COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  kinit [-l LIFE] [-r RENEW] [-f|-F] [-p|-P] [-a|-A] [-R] [-c CACHE]\n"
    "        [--password-file FILE|-] [-k [-t KEYTAB]] [principal[@realm]]\n"
    "                      get (or with -R renew) a ticket-granting ticket; the\n"
    "                      password is read from the terminal, or is the first\n"
    "                      line of FILE\n"
    "  klist [-e] [-f] [-v] [-l|-A] [-s] [-c CACHE] [-k [-t KEYTAB]]\n"
    "                      list the credentials cache\n"
    "  kvno [-c CACHE] [-k KEYTAB] name[/instance][@realm]\n"
    "                      get a service ticket into the cache\n"
    "  kdestroy [-c CACHE] destroy the credentials cache\n"
    "  ktadd -t KEYTAB [-e ETYPES] principal[@realm]\n"
    "                      write the keys of a password into a key table\n"
    "  renew [-c CACHE] [--daemon] [--min-remaining DURATION] [-- COMMAND ARGS...]\n"
    "                      renew the ticket-granting ticket now, in the background\n"
    "                      until its renewal time ends, or while COMMAND runs\n"
    "  profiles            list the principal profiles, the active one marked\n"
    "  switch NAME         make the profile NAME active for the desktop\n"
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
    "                      the realms, KDCs, password servers, default realm and\n"
    "                      domain map of a krb5.conf (default /etc/krb5.conf)\n"
    "                      into the machine configuration, which is made from\n"
    "                      the template when there is none\n"
    "\n"
    "CACHE is FILE:PATH or a path (a standard cache or one of this suite's, told\n"
    "apart by the file's first bytes), or the name of one of this suite's caches;\n"
    "without -c, $KRB5CCNAME names it, else the current profile's cache is used.\n"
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
    if (command == "kvno")
        return kvk::kvnoCommand(args);
    if (command == "kdestroy")
        return kvk::kdestroyCommand(args);
    if (command == "renew")
        return kvk::renewCommand(args);
    if (command == "profiles")
        return kvk::profilesCommand(args);
    if (command == "switch")
        return kvk::switchCommand(args);
    if (command == "kpasswd")
        return kvk::kpasswdCommand(args);
    if (command == "ktadd")
        return kvk::ktaddCommand(args);
    std::fprintf(stderr, "kvk: unknown command %s\n", command.c_str());
    return usage(2);
}

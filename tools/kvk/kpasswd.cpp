// kvk kpasswd: changes the password of the user's (or the named) principal
// on the realm's password server.
#include "tools/kvk/commands.h"

#include "tools/kvk/terminal.h"

#include <kavtec/kvkrb5.h>
#include <kavtec/kvkrb5_owned.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace kvk {

namespace {

// The old and new password: the first two lines of a file (for scripts).
bool passwordsFromFile(const std::string &path, std::string &oldPassword, std::string &newPassword)
{
    auto lines = readPasswordLines(path, 2);
    if (!lines)
        return false;
    if (lines->size() < 2) {
        for (std::string &l : *lines)
            wipe(l);
        std::fprintf(stderr, "kvk: %s must hold the old password and the new one on two lines\n", path.c_str());
        return false;
    }
    // Copied and wiped rather than moved: a short string moved from keeps
    // its bytes in the vector's memory.
    oldPassword = (*lines)[0];
    newPassword = (*lines)[1];
    for (std::string &l : *lines)
        wipe(l);
    return true;
}

bool passwordsFromTerminal(const std::string &who, std::string &oldPassword, std::string &newPassword)
{
    auto old = readPasswordFromTerminal("Old password for " + who + ": ");
    if (!old)
        return false;
    oldPassword = std::move(*old);
    auto first = readPasswordFromTerminal("New password: ");
    if (!first)
        return false;
    newPassword = std::move(*first);
    auto again = readPasswordFromTerminal("New password (again): ");
    if (!again)
        return false;
    const bool same = *again == newPassword;
    wipe(*again);
    if (!same) {
        std::fprintf(stderr, "kvk: the new passwords do not match; the password was not changed\n");
        return false;
    }
    return true;
}

} // namespace

int kpasswd(const std::string &principal, const Options &options)
{
    std::string name, realm;
    const size_t at = principal.rfind('@');
    if (at != std::string::npos && (at == 0 || principal[at - 1] != '\\')) {
        name = principal.substr(0, at);
        realm = principal.substr(at + 1);
    } else {
        name = principal;
    }
    kavtec::LibContext ctx;
    if (int32_t rc = k5CtxInit(1, name.empty() ? nullptr : name.c_str(), realm.empty() ? nullptr : realm.c_str(),
                               nullptr, 0, ctx.out());
        rc != 0) {
        const kavtec::LibString text(k5osRCString(rc, nullptr));
        std::fprintf(stderr, "kvk: cannot set up the context: %s (%d)\n", text ? text.get() : "error", rc);
        return 1;
    }
    kavtec::LibString full;
    k5CtxGetPrincName(ctx.get(), full.out(), nullptr);
    const std::string who = full ? full.str() : principal;

    std::string oldPassword, newPassword;
    const bool have = options.passwordFile ? passwordsFromFile(*options.passwordFile, oldPassword, newPassword)
                                           : passwordsFromTerminal(who, oldPassword, newPassword);
    int status = 1;
    if (have && (oldPassword.empty() || newPassword.empty())) {
        std::fprintf(stderr, "kvk: the %s password is empty; the password was not changed\n",
                     oldPassword.empty() ? "old" : "new");
    } else if (have) {
        const int32_t rc = k5amChangePassword(ctx.get(), 0, int32_t(oldPassword.size()), oldPassword.c_str(),
                                              int32_t(newPassword.size()), newPassword.c_str());
        if (rc == 0) {
            std::printf("Password changed for %s\n", who.c_str());
            status = 0;
        } else {
            const kavtec::LibString text(k5osRCString(rc, nullptr));
            std::fprintf(stderr, "kvk: cannot change the password of %s: %s (%d)\n", who.c_str(),
                         text ? text.get() : "error", rc);
        }
    }
    wipe(oldPassword);
    wipe(newPassword);
    return status;
}

} // namespace kvk

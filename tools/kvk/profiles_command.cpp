/*
 * Lists the principal profiles and switches the active one. Both commands parse their arguments
 * first, start the library only when these are in order, and then build the same profile list,
 * with one open context for each entry. The listing prints from that data, while the switch picks
 * one entry by storage or principal and hands its context to the library as the new default. A
 * profile whose context cannot be opened is in neither.
 */
#include "tools/kvk/profiles_command.h"

#include "tools/kvk/commands.h"
#include "tools/kvk/options.h"

#include <kavtec/kvkrb5.h>
#include <kavtec/kvkrb5_owned.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace kvk {

namespace {

const char *kProfilesUsage =
    "usage: kvk profiles\n"
    "  lists the principal profiles: the active mark (*), the storage, the\n"
    "  principal and until when its ticket-granting ticket is valid\n";
const char *kSwitchUsage =
    "usage: kvk switch NAME\n"
    "  makes the profile NAME the active one for the programs of this desktop;\n"
    "  NAME is a storage name as kvk profiles shows it, or a principal\n";

// The context stays open as long as the entry lives, so switchCommand can use it without opening
// the storage again.
struct Profile {
    std::string storage; // as the profile list holds it
    int32_t media = K5_CACHE_FILE;
    kavtec::LibContext ctx;
    std::string principal;
    int32_t validFor = 0; // seconds the ticket-granting ticket has left
    bool active = false;
};

// "/home/u/work" gives "work"; a path without a slash comes back unchanged.
std::string baseName(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The two arguments are not interchangeable: a is a stored path, b the name looked for. With b
// "work", a path "/home/u/work" matches by its last part; a b with a slash is left to the
// library's comparison.
bool sameStorage(const std::string &a, const std::string &b)
{
    // A name without a folder is one of the user folder's storages.
    if (b.find('/') == std::string::npos && baseName(a) == b)
        return true;
    return k5osCompareFileName(a.c_str(), b.c_str()) == 1;
}

// The profiles in the manager's order: the stored list, and the default
// profile when the list does not hold it.
std::vector<Profile> readProfiles()
{
    // Stays empty when the default context cannot be set up, and then no default profile is added
    // at the end.
    std::string activeStorage;
    int32_t activeMedia = 0;
    {
        kavtec::LibContext def;
        if (k5CtxInit(1, nullptr, nullptr, nullptr, 0, def.out()) == 0) {
            kavtec::LibString name;
            k5CtxGetCCache(def.get(), name.out(), &activeMedia);
            activeStorage = name.str();
        }
    }
    std::vector<std::string> names;
    {
        int32_t count = 0;
        char **list = nullptr;
        if (k5amGetFileCacheList(&count, &list) == 0 && list)
            for (int32_t i = 0; i < count; ++i)
                if (list[i] && *list[i])
                    names.emplace_back(list[i]);
        // Called outside the condition, so it also runs when the list could not be read.
        k5amFreeFileCacheList(list);
    }
    std::vector<Profile> out;
    // Opens one storage and appends its entry; on failure it returns without a message, and one
    // broken storage does not stop the listing of the others.
    auto add = [&](const std::string &storage, int32_t media) {
        Profile p;
        p.storage = storage;
        p.media = media;
        if (k5CtxInit(1, nullptr, nullptr, storage.c_str(), media, p.ctx.out()) != 0)
            return;
        kavtec::LibString full;
        k5CtxGetPrincName(p.ctx.get(), full.out(), nullptr);
        p.principal = full.str();
        p.validFor = k5CtxIsValidTgt(p.ctx.get());
        // The media must agree as well, so a memory cache does not mark a file of the same name as
        // active.
        p.active = media == activeMedia && sameStorage(storage, activeStorage);
        out.push_back(std::move(p));
    };
    bool activeListed = false;
    for (const auto &n : names) {
        add(n, K5_CACHE_FILE);
        // add may have appended nothing, so out can still be empty. If back() is then an earlier
        // entry, its flag was already counted and the result does not change.
        activeListed = activeListed || (!out.empty() && out.back().active);
    }
    // The stored list is read as files only, so a default kept in memory gets into the result
    // here, with its own media.
    if (!activeListed && !activeStorage.empty())
        add(activeStorage, activeMedia);
    return out;
}

// Shared parsing for commands whose only option is help. True means the caller should return
// status at once; otherwise operands holds what was given besides options.
bool helpOnly(const std::string &command, const char *usage, const std::vector<std::string> &args,
              std::vector<std::string> &operands, int &status)
{
    static const option longOptions[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    status = parseOptions(
        command, args, "h", longOptions,
        [&](int code, const std::string &) {
            if (code == 'h') {
                std::fputs(usage, stdout);
                // The callback must return something other than 0 to end the parse. A negative
                // value cannot be confused with the 2 of bad usage, and is turned into exit status
                // 0 below.
                return -1;
            }
            return 2;
        },
        operands);
    // parseOptions has already said what was wrong; the usage text follows it on stderr.
    if (status > 0)
        std::fputs(usage, stderr);
    if (status < 0)
        status = 0;
    return status != 0 || std::find(args.begin(), args.end(), "--help") != args.end() ||
           std::find(args.begin(), args.end(), "-h") != args.end();
}

} // namespace

int profilesCommand(const std::vector<std::string> &args)
{
    std::vector<std::string> operands;
    int status = 0;
    if (helpOnly("kvk profiles", kProfilesUsage, args, operands, status))
        return status;
    if (!operands.empty()) {
        std::fputs(kProfilesUsage, stderr);
        return 2;
    }
    if (!libraryReady("kvk profiles"))
        return 1;
    const auto profiles = readProfiles();
    // Read once, so all rows count from the same moment: a ticket with 3600 seconds left shows as
    // valid until one hour after now.
    const int32_t now = k5osGetLocalTime(nullptr);
    std::printf("  %-28s %-7s %-32s %s\n", "Profile", "Storage", "Principal", "Valid until");
    for (const auto &p : profiles) {
        std::string until = "(no valid ticket)";
        if (p.validFor > 0) {
            char text[64] = {};
            k5osTimeToStr(now + p.validFor, 1, sizeof text, text);
            until = text;
        }
        std::printf("%c %-28s %-7s %-32s %s\n", p.active ? '*' : ' ', baseName(p.storage).c_str(),
                    p.media == K5_CACHE_MEMORY ? "memory" : "file", p.principal.c_str(), until.c_str());
    }
    return 0;
}

// Looks for NAME among the storages first and among the principals second, and changes the default
// only when exactly one profile matches. No match or several give 1, wrong arguments 2.
int switchCommand(const std::vector<std::string> &args)
{
    std::vector<std::string> operands;
    int status = 0;
    if (helpOnly("kvk switch", kSwitchUsage, args, operands, status))
        return status;
    if (operands.size() != 1) {
        std::fprintf(stderr, "kvk switch: %s\n", operands.empty() ? "which profile?" : "one profile only");
        std::fputs(kSwitchUsage, stderr);
        return 2;
    }
    if (!libraryReady("kvk switch"))
        return 1;
    const std::string &name = operands[0];
    auto profiles = readProfiles();
    // Points into profiles, which must not grow or be reordered while these are in use.
    std::vector<Profile *> matches;
    for (auto &p : profiles)
        if (sameStorage(p.storage, name))
            matches.push_back(&p);
    if (matches.empty())
        for (auto &p : profiles) {
            const std::string shortName = p.principal.substr(0, p.principal.rfind('@'));
            if (p.principal == name || shortName == name)
                matches.push_back(&p);
        }
    if (matches.empty()) {
        std::fprintf(stderr, "kvk switch: no profile %s (kvk profiles lists them)\n", name.c_str());
        return 1;
    }
    // Typical when one principal has several storages, or when a short name exists in two realms.
    // Nothing is switched; the storage names are printed because they can tell the profiles apart.
    if (matches.size() > 1) {
        std::fprintf(stderr, "kvk switch: %s names %zu profiles; give the storage:", name.c_str(), matches.size());
        for (auto *p : matches)
            std::fprintf(stderr, " %s", baseName(p->storage).c_str());
        std::fputc('\n', stderr);
        return 1;
    }
    Profile &p = *matches[0];
    if (int32_t rc = k5CtxSetAsTmpDefault(p.ctx.get()); rc != 0) {
        const kavtec::LibString text(k5osRCString(rc, nullptr));
        std::fprintf(stderr, "kvk switch: cannot make %s active: %s (%d)\n", p.storage.c_str(),
                     text ? text.get() : "error", rc);
        return 1;
    }
    std::printf("kvk switch: %s (%s) is the active profile\n", baseName(p.storage).c_str(), p.principal.c_str());
    return 0;
}

} // namespace kvk

#include "tools/kvk/renew_command.h"

#include "tools/kvk/cache_target.h"
#include "tools/kvk/commands.h"
#include "tools/kvk/durations.h"
#include "tools/kvk/options.h"

#include "manager/core/renewal_policy.h"

#include <kavtec/kvkrb5.h>
#include <kavtec/kvkrb5_owned.h>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>

namespace kvk {

namespace {

const char *kUsage =
    "usage: kvk renew [-c CACHE] [--daemon] [--min-remaining DURATION] [-- COMMAND [ARGS...]]\n"
    "  -c CACHE           the cache to renew (as for kinit); default $KRB5CCNAME,\n"
    "                     else the current profile\n"
    "  -b, --daemon       keep renewing in the background until the ticket's\n"
    "                     renew-until time\n"
    "  -H, --min-remaining DURATION\n"
    "                     renew only when less than DURATION is left (alone), or\n"
    "                     at the latest DURATION before the end (while renewing);\n"
    "                     default 5m while renewing\n"
    "  -- COMMAND ARGS    run COMMAND, renew while it runs, end with it and exit\n"
    "                     with its status\n"
    "While renewing, the ticket is renewed when 80% of its lifetime has passed,\n"
    "and a failed renewal is tried again after 30 s, doubling up to 15 minutes.\n";

struct RenewOptions {
    std::string cache;
    bool daemon = false;
    std::optional<int32_t> minRemaining;
    std::vector<std::string> command;
};

const char *kCmd = "kvk renew";

void say(const std::string &what, int32_t code, Ctx *ctx = nullptr)
{
    const kavtec::LibString text(k5osRCString(code, nullptr));
    std::fprintf(stderr, "%s: %s: %s (%d)\n", kCmd, what.c_str(), text ? text.get() : "error", code);
    int32_t kdcCode = 0;
    kavtec::LibString kdcText;
    if (ctx && k5CtxGetError(ctx, 0, &kdcCode, kdcText.out()) != 0 && kdcText)
        std::fprintf(stderr, "%s: the KDC said: %s\n", kCmd, serverText(kdcText.get(), "     ").c_str());
}

std::string timeText(int32_t t)
{
    char text[64] = {};
    k5osTimeToStr(t, 1, sizeof text, text);
    return text;
}

bool isTgt(const Creds &c, const std::string &realm)
{
    kavtec::LibString server;
    return k5UnparseName(c.server, server.out()) == 0 && server && server.str() == "krbtgt/" + realm + "@" + realm;
}

std::string clientRealm(CCache *cache)
{
    kavtec::LibPrincipal client;
    std::string realm;
    if (k5ccGetPrincipal(cache, client.out()) == 0 && client)
        realm.assign(reinterpret_cast<const char *>(client->realm), size_t(client->realm_length));
    return realm;
}

// The times of the cache's ticket-granting ticket; nullopt without one.
std::optional<kvkapps::TgtTimes> tgtTimes(CCache *cache)
{
    const std::string realm = clientRealm(cache);
    K5CCCursor cursor = 0;
    if (realm.empty() || k5ccStartSeqGet(cache, &cursor) != 0)
        return std::nullopt;
    std::optional<kvkapps::TgtTimes> found;
    for (;;) {
        kavtec::LibCredContents owned;
        if (k5ccNextCred(cache, &cursor, owned.get()) != 0)
            break;
        const Creds &c = *owned.get();
        if (isTgt(c, realm) && (!found || c.times.endtime > found->end)) {
            kvkapps::TgtTimes t;
            t.start = c.times.starttime ? c.times.starttime : c.times.authtime;
            t.end = c.times.endtime;
            t.renewTill = c.times.renew_till;
            t.renewable = (uint32_t(c.ticket_flags) & 0x00800000u) != 0;
            found = t;
        }
    }
    k5ccEndSeqGet(cache, &cursor);
    return found;
}

// Renews the ticket-granting ticket and puts back the service tickets that
// are still valid (the library's renewal leaves only the renewed ticket).
int32_t renewKeepingServiceTickets(Ctx *ctx, CCache *cache)
{
    const std::string realm = clientRealm(cache);
    const int32_t now = k5osGetLocalTime(nullptr);
    std::vector<kavtec::LibCredContents> kept;
    K5CCCursor cursor = 0;
    if (k5ccStartSeqGet(cache, &cursor) == 0) {
        for (;;) {
            kavtec::LibCredContents c;
            if (k5ccNextCred(cache, &cursor, c.get()) != 0)
                break;
            if (!isTgt(*c.get(), realm) && c->times.endtime > now)
                kept.push_back(std::move(c));
        }
        k5ccEndSeqGet(cache, &cursor);
    }
    const int32_t rc = k5RenewTgt(ctx, cache);
    if (rc == 0)
        for (kavtec::LibCredContents &c : kept)
            k5ccStoreCred(cache, c.get());
    return rc;
}

struct Check {
    bool opened = false;
    std::optional<kvkapps::TgtTimes> times;
};

Check readTimes(const CacheTarget &target)
{
    Check out;
    OpenCache c;
    if (!c.open(kCmd, target))
        return out;
    out.opened = true;
    out.times = tgtTimes(c.cache);
    return out;
}

// 0 renewed; 1 failed (said why).
int renewNow(const CacheTarget &target)
{
    OpenCache c;
    if (!c.open(kCmd, target))
        return 1;
    if (int32_t rc = renewKeepingServiceTickets(c.ctx, c.cache); rc != 0) {
        say("cannot renew the ticket-granting ticket of " + c.where(), rc, c.ctx);
        return 1;
    }
    return c.save(kCmd);
}

int pidfdOf(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }

// In the background, a signal to end asks the loop to stop once no renewal
// is being written: the signals stay blocked except while waiting, so the
// cache is never left half written by them.
volatile sig_atomic_t stopRequested = 0;
void requestStop(int) { stopRequested = 1; }
const sigset_t *waitMask = nullptr; // the mask while waiting; null: unchanged

// Waits `seconds` or until the child ends; true (with its exit status) when
// it ended. Returns false early when a stop was requested.
bool waitFor(int32_t seconds, pid_t child, int pidfd, int &status)
{
    const int64_t until = int64_t(std::time(nullptr)) + std::max(0, seconds);
    for (;;) {
        if (stopRequested)
            return false;
        if (child > 0) {
            int raw = 0;
            const pid_t done = ::waitpid(child, &raw, WNOHANG);
            if (done == child) {
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                return true;
            }
        }
        const int64_t left = until - std::time(nullptr);
        if (left <= 0)
            return false;
        pollfd p{pidfd, POLLIN, 0};
        const timespec timeout{std::time_t(std::min<int64_t>(left, 3600)), 0};
        ::ppoll(pidfd >= 0 ? &p : nullptr, pidfd >= 0 ? 1 : 0, &timeout, waitMask);
    }
}

pid_t forwardTo = -1;
void forwardSignal(int sig)
{
    if (forwardTo > 0)
        ::kill(forwardTo, sig);
}

// Keeps the ticket renewed until its renew-till or, with a child, until the
// child ends (whose status is then the result).
int renewLoop(const CacheTarget &target, int32_t latestBeforeEnd, pid_t child)
{
    const int pidfd = child > 0 ? pidfdOf(child) : -1;
    int status = 0;
    auto waitChild = [&](int fallback) {
        if (child <= 0)
            return fallback;
        waitFor(INT32_MAX / 2, child, pidfd, status);
        return status;
    };
    int failures = 0;
    bool renewed = false;
    for (;;) {
        const Check check = readTimes(target);
        const int32_t now = k5osGetLocalTime(nullptr);
        if (!check.opened || !check.times) {
            if (check.opened)
                std::fprintf(stderr, "%s: the cache holds no ticket-granting ticket\n", kCmd);
            return waitChild(1);
        }
        const kvkapps::TgtTimes t = *check.times;
        if (t.end <= now) {
            std::fprintf(stderr, "%s: the ticket-granting ticket expired at %s\n", kCmd, timeText(t.end).c_str());
            return waitChild(1);
        }
        const auto at = kvkapps::renewalTime(t, latestBeforeEnd);
        if (!at) {
            // A ticket renewed up to its renew-till may come back without
            // the renewable flag: that is the end of renewing, not a fault.
            if (t.renewable || renewed)
                std::fprintf(stderr, "%s: the ticket lasts until its renewal time ends (%s) and is not renewed further\n",
                             kCmd, timeText(t.end).c_str());
            else
                std::fprintf(stderr, "%s: the ticket-granting ticket is not renewable\n", kCmd);
            return waitChild(t.renewable || renewed ? 0 : 1);
        }
        int32_t wait = failures > 0 ? kvkapps::retryDelay(failures) : *at - now;
        wait = std::min(wait, t.end - now);
        if (waitFor(wait, child, pidfd, status))
            return status;
        if (stopRequested)
            return 0;
        if (renewNow(target) == 0) {
            failures = 0;
            renewed = true;
        } else
            ++failures;
    }
}

// Starts the background renewer: in the caller, says its process id and
// gives 0 (1 when it cannot start); in the renewer, gives -1. The renewer
// is the grandchild in a session of its own, so it holds no terminal and
// can never gain one; the caller returns only once it is there, so that the
// hang-up of a terminal closed right after the command cannot reach it.
int detach()
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "%s: cannot start in the background: %s\n", kCmd, std::strerror(errno));
        return 1;
    }
    std::fflush(nullptr);
    const pid_t middle = ::fork();
    if (middle < 0) {
        std::fprintf(stderr, "%s: cannot start in the background: %s\n", kCmd, std::strerror(errno));
        ::close(report[0]);
        ::close(report[1]);
        return 1;
    }
    if (middle > 0) {
        ::close(report[1]);
        int raw = 0;
        while (::waitpid(middle, &raw, 0) < 0 && errno == EINTR)
            continue;
        pid_t renewer = 0;
        const bool started = ::read(report[0], &renewer, sizeof renewer) == ssize_t(sizeof renewer) && renewer > 0;
        ::close(report[0]);
        if (!started) {
            std::fprintf(stderr, "%s: cannot start in the background\n", kCmd);
            return 1;
        }
        std::printf("%s: renewing in the background (process %d)\n", kCmd, int(renewer));
        return 0;
    }
    ::close(report[0]);
    ::setsid();
    const pid_t renewer = ::fork();
    if (renewer != 0) {
        // The middle process only hands over; it leaves without the
        // library's end-of-process work, which belongs to the renewer.
        const bool told = renewer > 0 && ::write(report[1], &renewer, sizeof renewer) == ssize_t(sizeof renewer);
        ::_exit(told ? 0 : 1);
    }
    ::close(report[1]);
    // Without the terminal's streams, in a folder that no unmount waits
    // for; the caches it renews are named by full paths.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (null > 2)
            ::close(null);
    }
    [[maybe_unused]] const int moved = ::chdir("/");
    // A signal to end waits for a renewal that is being written.
    static sigset_t waiting;
    sigset_t ending;
    sigemptyset(&ending);
    struct sigaction stop {};
    stop.sa_handler = requestStop;
    sigemptyset(&stop.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        sigaddset(&ending, sig);
        ::sigaction(sig, &stop, nullptr);
    }
    ::sigprocmask(SIG_BLOCK, &ending, &waiting);
    waitMask = &waiting;
    return -1;
}

// The current profile's cache by its name and medium; nullopt (said why)
// when there is none.
std::optional<CacheTarget> pinnedProfile()
{
    kavtec::LibContext ctx;
    kavtec::LibString name;
    int32_t media = 0;
    int32_t rc = k5CtxInit(1, nullptr, nullptr, nullptr, 0, ctx.out());
    if (rc == 0)
        rc = k5CtxGetCCache(ctx.get(), name.out(), &media);
    if (rc != 0 || !name) {
        say("cannot open the current profile's credentials cache", rc ? rc : K5_E_INVALID_ARGUMENT);
        return std::nullopt;
    }
    CacheTarget t;
    t.kind = CacheTarget::Kind::Suite;
    t.name = name.get();
    t.media = media;
    t.origin = "the current profile";
    return t;
}

int parse(const std::vector<std::string> &args, RenewOptions &o)
{
    static const option longOptions[] = {{"cache", required_argument, nullptr, 'c'},
                                         {"daemon", no_argument, nullptr, 'b'},
                                         {"min-remaining", required_argument, nullptr, 'H'},
                                         {"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}};
    // The command after "--" is not ours to parse.
    std::vector<std::string> ours = args;
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i] == "--") {
            ours.assign(args.begin(), args.begin() + long(i));
            o.command.assign(args.begin() + long(i) + 1, args.end());
            if (o.command.empty()) {
                std::fprintf(stderr, "%s: no command after --\n", kCmd);
                return 2;
            }
            break;
        }
    std::vector<std::string> operands;
    const int rc = parseOptions(
        kCmd, ours, "+c:bH:h", longOptions,
        [&](int code, const std::string &value) {
            switch (code) {
            case 'h': std::fputs(kUsage, stdout); return -1;
            case 'c': o.cache = value; return 0;
            case 'b': o.daemon = true; return 0;
            case 'H': {
                auto d = parseDuration(value);
                if (!d || *d <= 0) {
                    std::fprintf(stderr, "%s: %s: not a duration (3600, 10h, 1d2h, 90m)\n", kCmd, value.c_str());
                    return 2;
                }
                o.minRemaining = *d;
                return 0;
            }
            }
            return 2;
        },
        operands);
    if (rc != 0)
        return rc;
    if (!operands.empty()) {
        std::fprintf(stderr, "%s: %s: a command goes after --\n", kCmd, operands[0].c_str());
        return 2;
    }
    if (o.daemon && !o.command.empty()) {
        std::fprintf(stderr, "%s: --daemon and a command exclude each other\n", kCmd);
        return 2;
    }
    return 0;
}

} // namespace

int renewCommand(const std::vector<std::string> &args)
{
    RenewOptions o;
    if (int rc = parse(args, o); rc != 0) {
        if (rc > 0)
            std::fputs(kUsage, stderr);
        return rc < 0 ? 0 : rc;
    }
    if (!libraryReady(kCmd))
        return 1;
    auto target = resolveCacheTarget(kCmd, o.cache);
    if (!target)
        return 1;
    // Renewing for a while keeps to the cache it started on, also when
    // another profile becomes the desktop's active one meanwhile.
    if (target->kind == CacheTarget::Kind::Profile && (o.daemon || !o.command.empty()))
        target = pinnedProfile();
    if (!target)
        return 1;

    if (!o.daemon && o.command.empty()) {
        // Once, now (or only when little is left).
        if (o.minRemaining) {
            const Check check = readTimes(*target);
            if (!check.opened)
                return 1;
            const int32_t now = k5osGetLocalTime(nullptr);
            if (check.times && check.times->end - now >= *o.minRemaining)
                return 0;
        }
        return renewNow(*target);
    }

    const int32_t latest = o.minRemaining.value_or(kvkapps::kRenewLatestBeforeEnd);
    // The ticket must be renewable at all before anything starts.
    const Check first = readTimes(*target);
    if (!first.opened)
        return 1;
    if (!first.times) {
        std::fprintf(stderr, "%s: the cache holds no ticket-granting ticket\n", kCmd);
        return 1;
    }
    if (!first.times->renewable) {
        std::fprintf(stderr, "%s: the ticket-granting ticket is not renewable (kvk kinit -r DURATION)\n", kCmd);
        return 1;
    }

    if (o.daemon) {
        if (const int rc = detach(); rc >= 0)
            return rc;
        return renewLoop(*target, latest, -1);
    }

    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        std::fprintf(stderr, "%s: cannot start %s: %s\n", kCmd, o.command[0].c_str(), std::strerror(errno));
        return 1;
    }
    if (child == 0) {
        std::vector<char *> argv;
        for (auto &a : o.command)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        std::fprintf(stderr, "%s: cannot run %s: %s\n", kCmd, o.command[0].c_str(), std::strerror(errno));
        ::_exit(errno == ENOENT ? 127 : 126);
    }
    // A signal that would end kvk ends the command instead; kvk follows.
    forwardTo = child;
    struct sigaction sa {};
    sa.sa_handler = forwardSignal;
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        ::sigaction(sig, &sa, nullptr);
    return renewLoop(*target, latest, child);
}

} // namespace kvk

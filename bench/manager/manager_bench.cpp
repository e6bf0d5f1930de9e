// The credentials manager's two costs a user feels, beside the library
// doing the same work alone in the same run:
//   - start-up to a shown window with 20 profiles (goal: under 300 ms);
//   - a refresh of a profile holding 1,000 tickets, against `kvk klist` of
//     the same storage and against the library's own walk in this process
//     (goal: under 2x the library's listing).
// Medians of several runs. No KDC is needed: the tickets are written into
// the storages directly.
//
//   manager_bench [runs, default 15]
#include "peers/kdc/kdc_realm.h"

#include "manager/core/library.h"
#include "manager/ui/library_dialogs.h"
#include "manager/ui/main_window.h"
#include "manager/ui/pages.h"

#include <kavtec/kvkrb5.h>

#include <QApplication>
#include <QTest>
#include <QTreeWidget>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace kt = kavtec::test;
using clock_type = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double millis(const std::function<void()> &work)
{
    const auto start = clock_type::now();
    work();
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// A storage for principal@TEST.REALM holding a ticket-granting ticket and
// count - 1 service tickets, all valid for a day.
void fillStorage(const std::string &name, const char *principal, int count)
{
    Ctx *ctx = nullptr;
    CCache *cache = nullptr;
    if (k5CtxInit(0, principal, "TEST.REALM", name.c_str(), 2, &ctx) != 0 || k5ccResolveInternal(ctx, &cache) != 0 ||
        k5ccInitialize(ctx, cache) != 0) {
        std::fprintf(stderr, "manager_bench: cannot make %s\n", name.c_str());
        std::exit(1);
    }
    const int32_t now = k5osGetLocalTime(nullptr);
    uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> ticket(300, 0x30);
    for (int i = 0; i < count; ++i) {
        Creds c{};
        k5ParseName(ctx, &c.client);
        if (i == 0) {
            k5BuildPrincipal(&c.server, 10, "TEST.REALM", "krbtgt", "TEST.REALM", nullptr);
        } else {
            const std::string host = "host" + std::to_string(i) + ".example.com";
            k5BuildPrincipal(&c.server, 10, "TEST.REALM", "host", host.c_str(), nullptr);
        }
        c.times = {now, now, now + 86400, 0};
        c.keyblock.keytype = 1;
        c.keyblock.length = 8;
        c.keyblock.contents = key;
        c.ticket = {int32_t(ticket.size()), ticket.data()};
        k5ccStoreCred(cache, &c);
        c.keyblock.contents = nullptr;
        c.ticket.data = nullptr;
        k5FreeCredContents(&c);
    }
    k5ccClose(&cache);
    k5CtxFree(ctx);
}

void setUser(const std::string &defaultCache, const std::vector<std::string> &list)
{
    CfgUserData d{};
    d.flags = KV_USER_DEFCACHENAME | KV_USER_DEFCACHEMEDIA | KV_USER_DEFPRINCIPAL | KV_USER_DEFREALM | KV_USER_CACHELIST;
    d.DefCacheName = const_cast<char *>(defaultCache.c_str());
    d.DefCacheMedia = 2;
    d.DefPrincipal = const_cast<char *>("alice");
    d.DefRealm = const_cast<char *>("TEST.REALM");
    std::vector<char *> names;
    for (const auto &s : list)
        names.push_back(const_cast<char *>(s.c_str()));
    names.push_back(nullptr);
    d.CacheListCount = int32_t(list.size());
    d.CacheList = names.data();
    kvCfgSetUserData(&d);
    k5CtxSetAsTmpDefault(nullptr);
}

// What a listing by the library alone does: walk, name and time each ticket.
int libraryWalk(Ctx *ctx)
{
    kvkapps::Storage storage(ctx);
    K5CCCursor cursor = 0;
    int rows = 0;
    if (!storage || k5ccStartSeqGet(storage.get(), &cursor) != 0)
        return 0;
    for (;;) {
        Creds c{};
        if (k5ccNextCred(storage.get(), &cursor, &c) != 0)
            break;
        char *name = nullptr;
        k5UnparseName(c.server, &name);
        char from[32], until[32];
        k5osTimeToStr(c.times.starttime, 1, sizeof from, from);
        k5osTimeToStr(c.times.endtime, 1, sizeof until, until);
        k5Free(name);
        k5FreeCredContents(&c);
        ++rows;
    }
    k5ccEndSeqGet(storage.get(), &cursor);
    return rows;
}

int runQuiet(const std::vector<std::string> &argv)
{
    const pid_t child = fork();
    if (child == 0) {
        freopen("/dev/null", "w", stdout);
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int bench(int runs)
{
    kvkapps::installQtUiProvider();
    // Twenty file profiles, the default one holding 1,000 tickets.
    std::vector<std::string> list;
    for (int i = 0; i < 20; ++i) {
        const std::string name = kvkapps::qualifyFileName("profile" + std::to_string(i) + ".cch");
        fillStorage(name, i == 0 ? "alice" : ("user" + std::to_string(i)).c_str(), i == 0 ? 1000 : 3);
        list.push_back(name);
    }
    setUser(list[0], list);

    std::vector<double> startup, refresh, core, walk, klist;
    for (int r = 0; r < runs; ++r) {
        kvkapps::MainWindow *w = nullptr;
        startup.push_back(millis([&] {
            w = new kvkapps::MainWindow;
            if (!w->start())
                std::exit(1);
            w->show();
            (void)QTest::qWaitForWindowExposed(w);
        }));
        if (w->tabBar()->count() != 21 || w->profilePage()->ticketList()->topLevelItemCount() != 1000) {
            std::fprintf(stderr, "manager_bench: %d tabs, %d tickets\n", w->tabBar()->count(),
                         w->profilePage()->ticketList()->topLevelItemCount());
            return 1;
        }
        refresh.push_back(millis([&] { w->manager().refresh(); QApplication::processEvents(); }));
        w->manager().blockSignals(true); // the core's walk alone, no widget filled
        core.push_back(millis([&] { w->manager().refresh(); }));
        w->manager().blockSignals(false);
        Ctx *ctx = w->manager().current();
        walk.push_back(millis([&] { libraryWalk(ctx); }));
        klist.push_back(millis([&] { runQuiet({KVK_PROGRAM, "klist"}); }));
        delete w;
        QApplication::processEvents();
    }
    const double s = median(startup), f = median(refresh), c = median(core), l = median(walk), k = median(klist);
    std::printf("manager_bench: %d runs, medians\n", runs);
    std::printf("  start-up to a shown window, 20 profiles:    %8.1f ms (goal < 300 ms)\n", s);
    std::printf("  refresh of 1,000 tickets (list shown):      %8.1f ms\n", f);
    std::printf("  of which the core's walk (no widgets):      %8.1f ms\n", c);
    std::printf("  kvk klist of the same storage (process):    %8.1f ms   ratio refresh/klist %.2f (goal < 2)\n", k, f / k);
    std::printf("  library walk of the same storage (in-proc): %8.1f ms   ratio refresh/walk  %.2f\n", l, f / l);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (!getenv("MANAGER_BENCH_CHILD")) {
        kt::PrivateEnvironment env;
        const std::string caches = env.path("caches");
        std::filesystem::create_directories(caches);
        kt::ConfigSeed seed;
        seed.defaultRealm = "TEST.REALM";
        seed.cacheName = "profile0.cch";
        seed.realms = {{"TEST.REALM", {"127.0.0.1:1"}}};
        kt::seedConfig(seed, caches);
        setenv("MANAGER_BENCH_CHILD", "1", 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        const pid_t child = fork();
        if (child == 0) {
            execv("/proc/self/exe", argv);
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    QApplication app(argc, argv);
    return bench(argc > 1 ? std::max(1, std::atoi(argv[1])) : 15);
}

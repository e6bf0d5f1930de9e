// Exchanges against one local KDC: this library's initial and service
// tickets beside the peer library's, in the same run, the two sides taking
// turns trial by trial. Each row gives the median time per exchange of each
// side (the KDC's own work is in both alike), the ratio peer time / our
// time (above 1: we are faster) as the median of the trials' ratios and
// their range, and the same for this process's CPU time per exchange (the
// client library's share alone). Both sides ask for the same thing: the
// encryption types of our default list in its order (AES first), tickets
// neither forwardable nor proxiable.
//
//   kinit_bench [trials, default 9]
//   KINIT_BENCH_ITERATIONS=N kinit_bench   (exactly N exchanges each, for
//                                          instruction counts under callgrind)
#include "peers/kdc/kdc_realm.h"

#include "krb5/startup/startup.h"

#include <kavtec/kvkrb5.h>

extern "C" {
#include "bench/kinit/peer_exchanges.h"
}

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace kavtec::test;
using clock_type = std::chrono::steady_clock;

namespace {

double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Trial {
    double wallMicros; // per exchange, KDC included
    double cpuMicros;  // this process's CPU time per exchange
};

constexpr int kPerTrial = 40;

// kPerTrial exchanges (KINIT_BENCH_ITERATIONS of them when set, for
// instruction counts under callgrind); exits on the first failure.
Trial trial(const std::function<int()> &op)
{
    long n = kPerTrial;
    if (const char *fixed = std::getenv("KINIT_BENCH_ITERATIONS"))
        n = std::atol(fixed);
    const double cpuStart = cpuSeconds();
    const auto start = clock_type::now();
    for (long i = 0; i < n; ++i)
        if (int rc = op(); rc != 0) {
            std::fprintf(stderr, "exchange failed: %d\n", rc);
            std::exit(1);
        }
    const double wall = std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
    return {wall / double(n), (cpuSeconds() - cpuStart) * 1e6 / double(n)};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void compare(const char *what, int trials, const std::function<int()> &ours, const std::function<int()> &peer)
{
    for (int i = 0; i < 5; ++i) // warm-up
        if (ours() != 0 || peer() != 0) {
            std::fprintf(stderr, "%s: exchange failed\n", what);
            std::exit(1);
        }
    std::vector<double> ourWall, peerWall, wallRatio, ourCpu, peerCpu, cpuRatio;
    for (int t = 0; t < trials; ++t) {
        Trial a, b;
        if (t % 2 == 0) {
            a = trial(ours);
            b = trial(peer);
        } else {
            b = trial(peer);
            a = trial(ours);
        }
        ourWall.push_back(a.wallMicros);
        peerWall.push_back(b.wallMicros);
        wallRatio.push_back(b.wallMicros / a.wallMicros);
        ourCpu.push_back(a.cpuMicros);
        peerCpu.push_back(b.cpuMicros);
        if (a.cpuMicros > 0)
            cpuRatio.push_back(b.cpuMicros / a.cpuMicros);
    }
    std::sort(wallRatio.begin(), wallRatio.end());
    std::sort(cpuRatio.begin(), cpuRatio.end());
    std::printf("%-34s %8.0f us %8.0f us %5.2f (%.2f-%.2f)   %7.0f us %7.0f us %5.2f (%.2f-%.2f)\n", what,
                median(ourWall), median(peerWall), median(wallRatio), wallRatio.front(), wallRatio.back(),
                median(ourCpu), median(peerCpu), cpuRatio.empty() ? 0.0 : median(cpuRatio),
                cpuRatio.empty() ? 0.0 : cpuRatio.front(), cpuRatio.empty() ? 0.0 : cpuRatio.back());
}

} // namespace

int main(int argc, char **argv)
{
    const int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    PrivateEnvironment env;
    TempDir realms("kv-bench");
    KdcRealm realm("BENCH.REALM", realms.path());
    realm.start();
    ConfigSeed seed;
    seed.defaultRealm = "BENCH.REALM";
    seed.kdcTimeout = 10;
    seed.cacheName = "bench.cch";
    seed.realms = {{"BENCH.REALM", {realm.kdcAddress()}}};
    std::filesystem::create_directories(env.path("caches"));
    seedConfig(seed, env.path("caches"));
    if (kavtec::krb5::processAttach(kavtec::krb5::defaultLifecycleSteps()) != 0) {
        std::fprintf(stderr, "the library did not start\n");
        return 1;
    }
    if (peer_open(realm.krb5Conf().c_str(), env.path("peer.cache").c_str()) != 0) {
        std::fprintf(stderr, "the peer library did not start\n");
        return 1;
    }

    Ctx *ctx = nullptr;
    if (k5CtxInit(0, "alice", "BENCH.REALM", "bench.cch", 2, &ctx) != 0)
        return 1;
    const std::string pw = KdcRealm::password();
    auto oursInitial = [&] { return k5Init(ctx, int32_t(pw.size()), pw.c_str()); };
    Ctx *carolCtx = nullptr;
    if (k5CtxInit(0, "carol", "BENCH.REALM", "carol.cch", 2, &carolCtx) != 0)
        return 1;
    auto oursPreauth = [&] { return k5Init(carolCtx, int32_t(pw.size()), pw.c_str()); };

    std::printf("%-34s %11s %11s %-18s %10s %10s %s\n", "exchange", "ours", "peer", " peer/ours (range)",
                "our CPU", "peer CPU", " peer/ours (range)");
    compare("initial ticket", trials, oursInitial,
            [&] { return peer_initial_ticket("alice@BENCH.REALM", pw.c_str()); });
    compare("initial ticket, preauthentication", trials, oursPreauth,
            [&] { return peer_initial_ticket("carol@BENCH.REALM", pw.c_str()); });

    // Service tickets: always from the KDC (the cache is not consulted for
    // the ticket itself), with the TGT of the cache.
    if (oursInitial() != 0 || peer_initial_ticket("alice@BENCH.REALM", pw.c_str()) != 0)
        return 1;
    CCache *cache = nullptr;
    if (k5ccResolveInternal(ctx, &cache) != 0)
        return 1;
    Creds in{};
    k5ccGetPrincipal(cache, &in.client);
    k5BuildPrincipal(&in.server, 11, "BENCH.REALM", "host", "localhost", nullptr);
    auto oursService = [&] {
        Creds wanted = in; // times are filled in from the TGT on each call
        wanted.times = TicketTimes{};
        Creds *out = nullptr;
        Creds **tgts = nullptr;
        int32_t rc = k5GetCredFromKdc(ctx, 0, cache, &wanted, &out, &tgts);
        k5FreeCreds(out);
        k5FreeTgtCreds(tgts);
        return int(rc);
    };
    compare("service ticket", trials, oursService, [&] { return peer_service_ticket("host/localhost@BENCH.REALM"); });

    k5FreeCredContents(&in);
    k5ccClose(&cache);
    k5CtxFree(ctx);
    k5CtxFree(carolCtx);
    peer_close();
    kavtec::krb5::processDetach(kavtec::krb5::defaultLifecycleSteps());
    return 0;
}

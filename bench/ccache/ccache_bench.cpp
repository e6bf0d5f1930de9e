// What a full listing and a lookup cost in a cache that holds exactly 0,
// 100, 1,000, 10,000 or 100,000 distinct credentials (about 200 bytes
// each), and what a store costs on top of that many, for the file and the
// shared-memory kind; the file kind beside the peer's FILE cache through its
// own library, in the same run, the two sides taking turns trial by trial
// (the order flips every trial). Ratios are peer time / our time (above 1:
// we are faster), the median of the trials' ratios and their range. Runs on
// a private registry and cache folder.
#include <kavtec/kvkrb5.h>

#include "ccache/creds.h"
#include "krb5/config/config.h"
#include "krb5/ccache/ccache.h"
#include "krb5/startup/startup.h"
#include "platform/registry/registry.h"
#ifdef KAVTEC_BENCH_PEER
#include "bench/ccache/peer_cache.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace kavtec;

constexpr int kTicket = 120;
constexpr int kTrials = 7;
constexpr int kStoresPerTrial = 20;

bool seed(const std::filesystem::path &cacheDir) {
    std::unique_ptr<reg::Store> machine, user;
    if (reg::Store::open(reg::Scope::Machine, machine) != reg::Status::Ok ||
        reg::Store::open(reg::Scope::User, user) != reg::Status::Ok)
        return false;
    const std::string krb5 = "SOFTWARE\\Lumetra\\KAVTEC\\KRB5";
    const uint8_t file[] = {2};
    machine->createKey(krb5 + "\\DEFAULTS");
    machine->setString(krb5, "DefRealm", "R1");
    machine->setValue(krb5, "DefCacheMedia", reg::REG_BINARY, file);
    machine->setString(krb5 + "\\REALMS\\R1", "AdminServer", "kdc.r1");
    user->setString(krb5, "DefPrincipal", "alice");
    user->setString(krb5, "DefRealm", "R1");
    user->setString(krb5, "UserDir", cacheDir.string() + "/");
    return true;
}

double microseconds(const std::function<void()> &work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One row: our times, and the peer's when it took part.
void report(const char *what, const char *kind, int held, const std::vector<double> &ours,
            const std::vector<double> &peer) {
    std::printf("%-7s %-7s %6d  ours %10.1f us", what, kind, held, median(ours));
    if (peer.empty()) {
        std::printf("\n");
        return;
    }
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size(); ++i) ratios.push_back(peer[i] / ours[i]);
    std::sort(ratios.begin(), ratios.end());
    std::printf("  peer %10.1f us  peer/ours %5.2f (%.2f-%.2f)\n", median(peer), median(ratios), ratios.front(),
                ratios.back());
}

class OurCache {
public:
    explicit OurCache(int32_t type) {
        if (k5CtxInit(0, "alice", "R1", "bench.cch", type, &ctx_) != 0 || k5ccResolveInternal(ctx_, &cache_) != 0 ||
            k5ccInitialize(ctx_, cache_) != 0) {
            std::fprintf(stderr, "ccache_bench: cannot make the cache\n");
            std::exit(1);
        }
    }
    ~OurCache() {
        k5ccDestroy(cache_);
        k5ccClose(&cache_);
        k5CtxFree(ctx_);
    }
    // Empties the cache.
    void empty() {
        if (k5ccInitialize(ctx_, cache_) != 0) fail("emptying");
    }
    void store(int index) {
        test::CredRecipe recipe;
        recipe.serverHost = "h" + std::to_string(index);
        recipe.ticket = std::string(kTicket, 't');
        test::OwnedCreds creds(recipe);
        if (k5ccStoreCred(cache_, &creds.c) != 0) fail("store");
    }
    size_t list() {
        int32_t end = 0;
        const size_t n = test::listServerHosts(cache_, &end).size();
        if (end != 185) fail("listing");
        return n;
    }
    void lookup(int index) {
        test::CredRecipe recipe;
        recipe.serverHost = "h" + std::to_string(index);
        test::OwnedCreds match(recipe);
        test::OwnedCreds found;
        if (k5ccRetrieveCred(cache_, 0, &match.c, &found.c) != 0) fail("lookup");
    }

private:
    [[noreturn]] static void fail(const char *what) {
        std::fprintf(stderr, "ccache_bench: our %s failed\n", what);
        std::exit(1);
    }
    Ctx *ctx_ = nullptr;
    CCache *cache_ = nullptr;
};

void run(int32_t type, const char *kind, bool withPeer, const std::filesystem::path &root) {
    OurCache ours(type);
#ifdef KAVTEC_BENCH_PEER
    if (withPeer && peer_cache_open((root / "peer.cache").c_str()) != 0) {
        std::fprintf(stderr, "ccache_bench: the peer's cache cannot be made\n");
        std::exit(1);
    }
#else
    (void)root;
    withPeer = false;
#endif
    auto peerStore = [&](int index) {
#ifdef KAVTEC_BENCH_PEER
        if (peer_cache_store(index, kTicket) != 0) std::exit(1);
#else
        (void)index;
#endif
    };
    int ourCount = 0, peerCount = 0;
    for (const int size : {0, 100, 1000, 10000, 100000}) {
        // Both caches are filled anew to exactly size.
        ours.empty();
        ourCount = 0;
#ifdef KAVTEC_BENCH_PEER
        if (withPeer) {
            peer_cache_close();
            if (peer_cache_open((root / "peer.cache").c_str()) != 0) std::exit(1);
            peerCount = 0;
        }
#endif
        while (ourCount < size) ours.store(ourCount++);
        while (withPeer && peerCount < size) peerStore(peerCount++);

        // Listing and lookup first, while both caches hold exactly size.
        std::vector<double> ourStore, peerStoreTimes, ourList, peerList, ourLookup, peerLookup;
        for (int t = 0; t < kTrials; ++t) {
            auto ourTurn = [&] {
                ourList.push_back(microseconds([&] {
                    if (ours.list() != size_t(size)) std::exit(1);
                }));
                if (size > 0) ourLookup.push_back(microseconds([&] { ours.lookup(size / 2); }));
            };
            auto peerTurn = [&] {
#ifdef KAVTEC_BENCH_PEER
                peerList.push_back(microseconds([&] {
                    if (peer_cache_list() != size) std::exit(1);
                }));
                if (size > 0)
                    peerLookup.push_back(microseconds([&] {
                        if (peer_cache_lookup(size / 2) != 0) std::exit(1);
                    }));
#endif
            };
            if (t % 2 == 0 || !withPeer) ourTurn();
            if (withPeer) peerTurn();
            if (t % 2 == 1 && withPeer) ourTurn();
        }
        for (int t = 0; t < kTrials; ++t) {
            auto ourTurn = [&] {
                ourStore.push_back(microseconds([&] {
                                       for (int i = 0; i < kStoresPerTrial; ++i) ours.store(ourCount++);
                                   }) /
                                   kStoresPerTrial);
            };
            auto peerTurn = [&] {
                peerStoreTimes.push_back(microseconds([&] {
                                             for (int i = 0; i < kStoresPerTrial; ++i) peerStore(peerCount++);
                                         }) /
                                         kStoresPerTrial);
            };
            if (t % 2 == 0 || !withPeer) ourTurn();
            if (withPeer) peerTurn();
            if (t % 2 == 1 && withPeer) ourTurn();
        }
        report("list", kind, size, ourList, peerList);
        if (size > 0) report("lookup", kind, size, ourLookup, peerLookup);
        report("store", kind, size, ourStore, peerStoreTimes);
    }
#ifdef KAVTEC_BENCH_PEER
    if (withPeer) peer_cache_close();
#endif
}

} // namespace

int main() {
    char pattern[] = "/tmp/kavtec-ccache-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::filesystem::path root = pattern;
    for (const char *sub : {"machine", "user", "run", "caches"}) std::filesystem::create_directories(root / sub);
    setenv("KAVTEC_MACHINE_DIR", (root / "machine").c_str(), 1);
    setenv("KAVTEC_USER_DIR", (root / "user").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    krb5::connectParts();
    if (!seed(root / "caches") || krb5::config::load(false) != 0) {
        std::fprintf(stderr, "cannot load the configuration\n");
        return 1;
    }
    std::printf("operation, kind, credentials held (a store: held before it), median time per operation of %d "
                "trials; the peer: its FILE cache, same credentials\n",
                kTrials);
    run(K5_CACHE_FILE, "file", true, root);
    run(K5_CACHE_MEMORY, "memory", false, root);
    krb5::shmCachesDetach();
    krb5::config::unload();
    std::filesystem::remove_all(root);
    return 0;
}

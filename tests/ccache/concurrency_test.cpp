// Several processes on one cache at once: writers, listers, and a writer
// killed in the middle of its work.
#include "ccache/desktop.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <thread>

namespace kavtec::test {
namespace {

struct Kind {
    int32_t type;
    const char *label;
    bool storesWait; // every store waits for the cache's lock and lands
};

class SharedCache : public CacheDesktop, public ::testing::WithParamInterface<Kind> {
protected:
    void SetUp() override {
        CacheDesktop::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(k5CtxInit(0, "alice", "R1", "shared.cch", GetParam().type, &ctx_.ctx), 0);
        ASSERT_EQ(k5ccResolveInternal(ctx_.ctx, &cache_.cache), 0);
        ASSERT_EQ(k5ccInitialize(ctx_.ctx, cache_.cache), 0);
    }
    std::string type() const { return std::to_string(GetParam().type); }

    CtxOwner ctx_;
    CacheOwner cache_;
};

// Every store lands whole or is refused with 183, every listing parses, and
// the cache holds exactly the stores that landed, each writer's in order.
TEST_P(SharedCache, EightWritersAndTwoListersLoseNothing) {
    constexpr int kWriters = 8, kEach = 200;
    std::vector<std::unique_ptr<Worker>> writers, listers;
    for (int i = 0; i < kWriters; ++i) writers.push_back(std::make_unique<Worker>());
    for (int i = 0; i < 2; ++i) listers.push_back(std::make_unique<Worker>());
    for (auto &l : listers) l->send("list " + type() + " shared.cch 40");
    for (int i = 0; i < kWriters; ++i)
        writers[i]->send("store " + type() + " shared.cch " + std::to_string(kEach) + " w" + std::to_string(i));
    int landed = 0;
    std::map<std::string, int> storedBy; // writer -> stores it saw land
    for (int i = 0; i < kWriters; ++i) {
        int stored = -1, busy = -1, other = -1;
        const std::string answer = writers[i]->readLine();
        ASSERT_EQ(sscanf(answer.c_str(), "stored %d busy %d other %d", &stored, &busy, &other), 3) << answer;
        EXPECT_EQ(other, 0);
        EXPECT_EQ(stored + busy, kEach);
        if (GetParam().storesWait) {
            EXPECT_EQ(stored, kEach);
        }
        storedBy["w" + std::to_string(i)] = stored;
        landed += stored;
    }
    for (auto &l : listers) EXPECT_EQ(l->readLine(), "bad 0");
    // Files refuse a store while another runs (a writer may lose every
    // race), but a run in which no store lands proves nothing.
    EXPECT_GT(landed, 0);

    int32_t end = 0;
    const auto hosts = listServerHosts(cache_.cache, &end);
    EXPECT_EQ(end, 185);
    EXPECT_EQ(static_cast<int>(hosts.size()), landed);
    std::map<std::string, int> last; // writer -> last index seen
    for (const auto &h : hosts) {
        const auto dash = h.find('-');
        ASSERT_NE(dash, std::string::npos) << h;
        const std::string writer = h.substr(0, dash);
        const int index = std::stoi(h.substr(dash + 1));
        auto it = last.find(writer);
        if (it != last.end()) {
            EXPECT_GT(index, it->second) << h;
        }
        last[writer] = index;
        --storedBy[writer];
    }
    // Each writer's landed stores, no more and no fewer, are in the cache.
    for (const auto &[writer, missing] : storedBy) EXPECT_EQ(missing, 0) << writer;
    std::cout << "[ landed " << landed << " of " << kWriters * kEach << " stores ]\n";
}

// A writer killed at any moment leaves a cache whose every credential reads
// back, and the cache takes new stores after them.
TEST_P(SharedCache, KilledWriterLeavesEveryCredentialReadable) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Worker writer;
        const std::string tag = "k" + std::to_string(round);
        ASSERT_EQ(writer.ask("storeloop " + type() + " shared.cch " + tag), "started");
        // Killed once its first store has landed, at a moment of each round's own.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (bool landed = false; !landed && std::chrono::steady_clock::now() < deadline;) {
            int32_t ended = 0;
            for (const auto &h : listServerHosts(cache_.cache, &ended)) landed = landed || h == tag + "-0";
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the writer's turn
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 40 * round));
        kill(writer.pid(), SIGKILL);
        writer.wait();
        int32_t end = 0;
        const auto hosts = listServerHosts(cache_.cache, &end);
        EXPECT_EQ(end, 185);
        int expected = 0;
        for (const auto &h : hosts)
            if (h.rfind(tag + "-", 0) == 0) {
                EXPECT_EQ(h, tag + "-" + std::to_string(expected++));
            }
        EXPECT_GE(expected, 1);
        CredRecipe after;
        after.serverHost = "after-" + tag;
        OwnedCreds creds(after);
        ASSERT_EQ(k5ccStoreCred(cache_.cache, &creds.c), 0);
        const auto again = listServerHosts(cache_.cache, &end);
        ASSERT_EQ(again.size(), hosts.size() + 1);
        EXPECT_EQ(again.back(), after.serverHost);
    }
}

// Threads of one process, each with its own handle on the cache, behave as
// processes do.
TEST_P(SharedCache, ThreadsOfOneProcessLoseNothing) {
    constexpr int kThreads = 4, kEach = 100;
    std::atomic<int> landed{0}, busy{0}, other{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // A context is used by one thread at a time: each makes its own.
            CtxOwner ctx;
            CacheOwner handle;
            if (k5CtxInit(0, "alice", "R1", "shared.cch", GetParam().type, &ctx.ctx) != 0 ||
                k5ccResolveInternal(ctx.ctx, &handle.cache) != 0) {
                other += kEach;
                return;
            }
            for (int i = 0; i < kEach; ++i) {
                CredRecipe recipe;
                recipe.serverHost = "t" + std::to_string(t) + "-" + std::to_string(i);
                OwnedCreds creds(recipe);
                const int32_t rc = k5ccStoreCred(handle.cache, &creds.c);
                (rc == 0 ? landed : rc == 183 ? busy : other)++;
            }
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(other, 0);
    if (GetParam().storesWait) {
        EXPECT_EQ(landed, kThreads * kEach);
    }
    int32_t end = 0;
    EXPECT_EQ(static_cast<int>(listServerHosts(cache_.cache, &end).size()), landed.load());
    EXPECT_EQ(end, 185);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SharedCache,
                         ::testing::Values(Kind{K5_CACHE_FILE, "File", true}, Kind{K5_CACHE_MEMORY, "Memory", true}),
                         [](const ::testing::TestParamInfo<Kind> &instance) { return std::string(instance.param.label); });

} // namespace
} // namespace kavtec::test

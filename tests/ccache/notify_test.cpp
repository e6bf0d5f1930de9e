// Change notification: the one registered endpoint of the desktop hears of
// changes to its cache made by any process.
#include "ccache/desktop.h"
#include "platform/ipc/ipc.h"

#include <algorithm>
#include <cctype>

namespace kavtec::test {
namespace {

class Notification : public CacheDesktop {
protected:
    void SetUp() override {
        CacheDesktop::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(k5CtxInit(0, "alice", "R1", "alice.cch", K5_CACHE_FILE, &ctx_.ctx), 0);
        ASSERT_EQ(k5ccResolveInternal(ctx_.ctx, &cache_.cache), 0);
        ASSERT_EQ(k5ccInitialize(ctx_.ctx, cache_.cache), 0);
        endpoint_ = std::make_unique<ipc::WindowEndpoint>();
        ASSERT_TRUE(endpoint_->valid());
    }
    void TearDown() override {
        k5ccRegisterNotify(0, 0, 0, 0, 0, nullptr, 0);
        CacheDesktop::TearDown();
    }
    bool received(ipc::WindowEndpoint &endpoint, ipc::WindowMessage &msg, int timeoutMs = 2000) {
        return endpoint.receive(msg, timeoutMs);
    }
    std::string upperName() const {
        std::string name = cache_.cache->name;
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
        return name;
    }

    CtxOwner ctx_;
    CacheOwner cache_;
    std::unique_ptr<ipc::WindowEndpoint> endpoint_; // made once the test's runtime folder is set
};

TEST_F(Notification, StoreByAnotherProcessReachesTheRegisteredEndpoint) {
    // Registered under the name in other letter case than the qualified one.
    EXPECT_EQ(k5ccRegisterNotify(1, endpoint_->handle(), 0x8001, 11, -12, upperName().c_str(), K5_CACHE_FILE), 1);
    Worker other;
    ASSERT_EQ(other.ask("store 2 alice.cch 1 n"), "stored 1 busy 0 other 0");
    ipc::WindowMessage msg{};
    ASSERT_TRUE(received(*endpoint_, msg));
    EXPECT_EQ(msg.message, 0x8001u);
    EXPECT_EQ(msg.wParam, 11u);
    EXPECT_EQ(static_cast<int32_t>(msg.lParam), -12);
}

TEST_F(Notification, AProcessRunningBeforeTheRegistrationNotifiesToo) {
    // The other process starts while no registration exists (and so while
    // no process holds the block); the registration comes after.
    Worker other;
    ASSERT_EQ(other.ask("getprinc 2 alice.cch").substr(0, 2), "0 ");
    EXPECT_EQ(k5ccRegisterNotify(1, endpoint_->handle(), 0x8002, 5, 6, cache_.cache->name, K5_CACHE_FILE), 1);
    ASSERT_EQ(other.ask("store 2 alice.cch 1 n"), "stored 1 busy 0 other 0");
    ipc::WindowMessage msg{};
    ASSERT_TRUE(received(*endpoint_, msg));
    EXPECT_EQ(msg.message, 0x8002u);
    EXPECT_EQ(msg.wParam, 5u);
}

TEST_F(Notification, EveryChangingOperationNotifiesAndOnlyForTheRegisteredCache) {
    k5ccRegisterNotify(1, endpoint_->handle(), 0x8001, 0, 0, cache_.cache->name, K5_CACHE_FILE);
    OwnedCreds creds(CredRecipe{});
    ipc::WindowMessage msg{};
    EXPECT_EQ(k5ccRemoveCred(cache_.cache, 0, &creds.c), 0);
    EXPECT_TRUE(received(*endpoint_, msg)) << "remove";
    EXPECT_EQ(k5ccStoreCred(cache_.cache, &creds.c), 0);
    EXPECT_TRUE(received(*endpoint_, msg)) << "store";
    EXPECT_EQ(k5ccInitialize(ctx_.ctx, cache_.cache), 0);
    EXPECT_TRUE(received(*endpoint_, msg)) << "initialize";
    EXPECT_EQ(k5ccDestroy(cache_.cache), 0);
    EXPECT_TRUE(received(*endpoint_, msg)) << "destroy";

    // The same name as a memory cache, and another file, are other caches.
    Worker other;
    EXPECT_EQ(other.ask("init 3 " + std::string(cache_.cache->name)), "0");
    EXPECT_EQ(other.ask("init 2 bob.cch"), "0");
    EXPECT_FALSE(received(*endpoint_, msg, 300));
}

TEST_F(Notification, ALaterRegistrationReplacesTheEarlierOne) {
    k5ccRegisterNotify(1, endpoint_->handle(), 0x8001, 0, 0, cache_.cache->name, K5_CACHE_FILE);
    ipc::WindowEndpoint second;
    Worker other;
    EXPECT_EQ(other.ask("register " + std::to_string(second.handle()) + " 32770 2 " + cache_.cache->name), "1");
    EXPECT_EQ(other.ask("store 2 alice.cch 1 n"), "stored 1 busy 0 other 0");
    ipc::WindowMessage msg{};
    ASSERT_TRUE(received(second, msg));
    EXPECT_EQ(msg.message, 32770u);
    EXPECT_FALSE(received(*endpoint_, msg, 300));
    // Clearing the registration stops all notification.
    EXPECT_EQ(k5ccRegisterNotify(0, 0, 0, 0, 0, nullptr, 0), 1);
    EXPECT_EQ(other.ask("store 2 alice.cch 1 n"), "stored 1 busy 0 other 0");
    EXPECT_FALSE(received(second, msg, 300));
}

} // namespace
} // namespace kavtec::test

// A password is turned into a key once per exchange: the preauthentication
// timestamp and the reply are opened with the same key, whichever way the
// KDC names its salt. Every PBKDF2 run of this process is counted (the
// library's calls into Nettle reach the definition below first).
#include "lab.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>

namespace {
std::atomic<int> pbkdf2Runs{0};
}

extern "C" __attribute__((visibility("default"))) void nettle_pbkdf2_hmac_sha1(size_t key_length, const uint8_t *key, unsigned iterations, size_t salt_length,
                                        const uint8_t *salt, size_t length, uint8_t *dst)
{
    using Fn = void (*)(size_t, const uint8_t *, unsigned, size_t, const uint8_t *, size_t, uint8_t *);
    static const auto next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "nettle_pbkdf2_hmac_sha1"));
    ++pbkdf2Runs;
    next(key_length, key, iterations, salt_length, salt, length, dst);
}

using namespace kavtec::test;

namespace {

constexpr const char *kRealm = "AES.TEST";

TEST(PasswordKeys, OneKeyPerExchange)
{
    Lab::get().realm(kRealm, RealmCrypto::AesOnly);
    Lab::get().configureRealms(kRealm, 5, {});
    struct Case {
        const char *user, *password;
        int32_t status;
    } cases[] = {
        {"alice", nullptr, 0},    // no preauthentication: the reply's key only
        {"carol", nullptr, 0},    // the timestamp, then the reply, with one key
        {"carol", "wrong", 24},   // the KDC refuses the timestamp
        {"alice", "wrong", 111},  // the reply does not open
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.user) + (c.password ? " wrong" : ""));
        Context ctx(c.user, kRealm, (std::string(c.user) + "-once.cch").c_str());
        ASSERT_EQ(ctx.status, 0);
        const int before = pbkdf2Runs;
        EXPECT_EQ(kinit(ctx.ctx, c.password ? c.password : KdcRealm::password()), c.status);
        EXPECT_EQ(pbkdf2Runs - before, 1);
    }
}

} // namespace

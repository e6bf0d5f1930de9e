// A shared-memory cache keeps no byte of the tickets and session keys it no
// longer holds: after kvk kdestroy, and after a new kinit into the same
// cache, the old ones are in none of the desktop's shared-memory objects,
// read under /dev/shm as any process of the user could read them.
#include "lab.h"

#include "platform/ipc/ipc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace kavtec::test;

namespace {

// The name of the first object of this desktop's shared memory under
// /dev/shm that holds bytes; empty when none does.
std::string objectHolding(const std::vector<uint8_t> &bytes)
{
    const std::string prefix = kavtec::ipc::SharedMemory::objectName("").substr(1);
    for (const auto &entry : std::filesystem::directory_iterator("/dev/shm")) {
        const std::string name = entry.path().filename();
        if (name.rfind(prefix, 0) != 0)
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> content(std::istreambuf_iterator<char>(in), {});
        if (std::search(content.begin(), content.end(), bytes.begin(), bytes.end()) != content.end())
            return name;
    }
    return {};
}

TEST(MemoryCacheBytes, TicketsAndKeysThatWentAreInNoSharedMemoryObject)
{
    TempDir dir("kv-memory-bytes");
    std::ofstream(dir / "password") << KdcRealm::password() << "\n";
    ASSERT_NO_FATAL_FAILURE(Lab::get().configureMemoryCache("wiped")); // kvk's default cache

    // This process holds the desktop's memory caches, so that each kvk's
    // objects outlive it.
    Ctx *holder = nullptr;
    ASSERT_EQ(k5CtxInit(0, "alice", "TEST.REALM", "wiped", K5_CACHE_MEMORY, &holder), 0);
    {
        Cache attach(holder);
        ASSERT_EQ(k5ccInitialize(holder, attach.cache), 0);
    }
    // A kinit, then a service ticket: the cache's last credential.
    const auto tickets = [&] {
        const std::string commands[] = {"kinit --password-file " + (dir / "password"), "kvno host/localhost"};
        for (const std::string &command : commands) {
            const CommandRun r = runKvk(command);
            EXPECT_EQ(r.status, 0) << command << ": " << r.text;
        }
        const auto creds = listCache(holder);
        EXPECT_EQ(creds.size(), 2u);
        return creds.empty() ? CachedCred{} : creds.back();
    };

    const CachedCred destroyed = tickets();
    ASSERT_FALSE(destroyed.key.empty());
    ASSERT_NE(objectHolding(destroyed.key), "") << "the search finds a key that is there";
    ASSERT_NE(objectHolding(destroyed.ticket), "");
    const CommandRun r = runKvk("kdestroy");
    ASSERT_EQ(r.status, 0) << r.text;
    EXPECT_EQ(objectHolding(destroyed.key), "") << "session key after kdestroy";
    EXPECT_EQ(objectHolding(destroyed.ticket), "") << "ticket after kdestroy";

    // The new kinit leaves the cache shorter than the old one was.
    const CachedCred replaced = tickets();
    ASSERT_EQ(runKvk("kinit --password-file " + (dir / "password")).status, 0);
    ASSERT_EQ(listCache(holder).size(), 1u);
    EXPECT_EQ(objectHolding(replaced.key), "") << "session key after a new kinit";
    EXPECT_EQ(objectHolding(replaced.ticket), "") << "ticket after a new kinit";

    k5CtxFree(holder);
    Lab::get().configureRealms("TEST.REALM");
}

} // namespace

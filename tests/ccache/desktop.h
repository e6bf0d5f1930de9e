// A private desktop for cache and context tests: temporary machine and user
// registries, runtime directory and cache folder, a configuration seeded
// through the registry store and loaded, the notification block attached.
// Helpers build credentials and run the worker program in other processes.
#pragma once

#include "peers/desktop_objects.h"

#include <kavtec/kvkrb5.h>

#include "krb5/ccache/ccache.h"
#include "krb5/config/config.h"
#include "krb5/startup/startup.h"
#include "platform/registry/registry.h"
#include "ccache/creds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kavtec::test {

// Realms of the seeded configuration: R1 with the default cache version
// (0x0502), R2 with 0x0501.
inline void seedRegistry(const std::filesystem::path &cacheDir) {
    using reg::Scope;
    std::unique_ptr<reg::Store> machine, user;
    ASSERT_EQ(reg::Store::open(Scope::Machine, machine), reg::Status::Ok);
    ASSERT_EQ(reg::Store::open(Scope::User, user), reg::Status::Ok);
    const std::string krb5 = "SOFTWARE\\Lumetra\\KAVTEC\\KRB5";
    const uint8_t file[] = {2};
    const uint8_t v0501[] = {0x01, 0x05};
    ASSERT_EQ(machine->createKey("SOFTWARE\\Lumetra\\KAVTEC"), reg::Status::Ok);
    machine->setString(krb5, "DefRealm", "R1");
    machine->setValue(krb5, "DefCacheMedia", reg::REG_BINARY, file);
    machine->createKey(krb5 + "\\DEFAULTS");
    machine->setString(krb5 + "\\REALMS\\R1", "AdminServer", "kdc.r1");
    machine->setString(krb5 + "\\REALMS\\R2", "AdminServer", "kdc.r2");
    machine->setValue(krb5 + "\\REALMS\\R2\\DEFAULTS", "CacheVersion", reg::REG_BINARY, v0501);
    machine->createKey(krb5 + "\\REALMS\\R/X");
    machine->createKey(krb5 + "\\REALMS\\R");
    user->setString(krb5, "DefPrincipal", "alice");
    user->setString(krb5, "DefRealm", "R1");
    user->setString(krb5, "DefCacheName", "alice.cch");
    user->setString(krb5, "UserDir", cacheDir.string() + "/");
}

class CacheDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kavtec-ccache-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char *sub : {"machine", "user", "run", "caches"})
            std::filesystem::create_directories(root_ / sub);
        setenv("KAVTEC_MACHINE_DIR", (root_ / "machine").c_str(), 1);
        setenv("KAVTEC_USER_DIR", (root_ / "user").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        seedRegistry(root_ / "caches");
        krb5::connectParts();
        ASSERT_EQ(krb5::config::load(false), 0) << krb5::config::lastLoadError();
        krb5::notifyAttach();
    }

    void TearDown() override {
        krb5::shmCachesDetach();
        krb5::notifyDetach();
        krb5::config::unload();
        setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        removeDesktopObjects();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    std::filesystem::path cacheDir() const { return root_ / "caches"; }

    std::filesystem::path root_;
};

// The worker program: reads commands on its standard input, answers one line
// each (see worker.cpp).
class Worker {
public:
    Worker();
    ~Worker();
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;
    std::string ask(const std::string &command); // one answer line
    void send(const std::string &command);       // no answer awaited
    std::string readLine();
    pid_t pid() const { return pid_; }
    int wait(); // exit status

private:
    pid_t pid_ = -1;
    FILE *in_ = nullptr;  // to the worker
    FILE *out_ = nullptr; // from the worker
};

} // namespace kavtec::test

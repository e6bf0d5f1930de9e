// Test fixture pieces for exchanges against a real KDC: a throwaway realm
// (created and run by the kdc-realm script beside this header), a private
// environment (registry scopes and runtime folder of our own) and the
// configuration seed that points this library at the realm.
#pragma once

#include "peers/desktop_objects.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"

extern char **environ;

namespace kavtec::test {

// Runs a program and waits; returns its exit status (-1 when it could not
// run). Standard output is captured into *out when given.
inline int runProgram(const std::vector<std::string> &argv, std::string *out = nullptr)
{
    int pipefd[2];
    // Close-on-exec, so that a daemon the program leaves behind does not
    // hold the pipe open after the program itself has ended.
    if (::pipe2(pipefd, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipefd[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    ::close(pipefd[0]);
    if (rc != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out)
        *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder removed with everything in it at the end.
class TempDir {
public:
    explicit TempDir(const std::string &tag = "kv")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Registry scopes and the runtime folder in a temporary folder of this
// process, so that parallel tests never meet each other or the user's own.
class PrivateEnvironment {
public:
    PrivateEnvironment() : root_("kv-env")
    {
        for (const char *sub : {"machine", "user", "run"})
            std::filesystem::create_directories(root_ / sub);
        ::setenv("KAVTEC_MACHINE_DIR", (root_ / "machine").c_str(), 1);
        ::setenv("KAVTEC_USER_DIR", (root_ / "user").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        ::chmod((root_ / "run").c_str(), 0700);
    }
    ~PrivateEnvironment()
    {
        ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        removeDesktopObjects();
    }
    PrivateEnvironment(const PrivateEnvironment &) = delete;
    PrivateEnvironment &operator=(const PrivateEnvironment &) = delete;
    const std::string &root() const { return root_.path(); }
    std::string path(const std::string &name) const { return root_ / name; }

private:
    TempDir root_;
};

inline std::string sourceDir() { return KAVTEC_SOURCE_DIR; }
inline std::string binaryDir()
{
    const char *b = ::getenv("KAVTEC_BINARY_DIR");
    return b && *b ? b : KAVTEC_BINARY_DIR;
}
inline std::string realmScript() { return sourceDir() + "/tests/peers/kdc/kdc-realm"; }

// One Heimdal realm with its own database and KDC process. Principals:
// alice (no preauthentication), carol (preauthentication required),
// host/localhost (key in keytab()); the password of both users is
// password(). The kind Des allows weak crypto and gives every principal
// DES keys as well as an AES-256 one; AesOnly is the KDC's own default (no
// weak crypto) with AES-256 and AES-128 keys only.
enum class RealmCrypto { Des, AesOnly };

class KdcRealm {
public:
    KdcRealm(std::string realm, const std::string &parent, RealmCrypto crypto = RealmCrypto::Des)
        : realm_(std::move(realm))
    {
        dir_ = parent + "/" + realm_;
        std::vector<std::string> args = {"bash", realmScript(), "create", dir_, realm_};
        if (crypto == RealmCrypto::AesOnly)
            args.insert(args.begin() + 3, "--aes-only");
        if (runProgram(args) != 0)
            throw std::runtime_error("cannot create the realm " + realm_);
    }
    ~KdcRealm() { stop(); }
    KdcRealm(const KdcRealm &) = delete;
    KdcRealm &operator=(const KdcRealm &) = delete;

    // Cross-realm keys in both directions between two created realms.
    static void cross(const KdcRealm &a, const KdcRealm &b)
    {
        if (runProgram({"bash", realmScript(), "cross", a.dir_, b.dir_}) != 0)
            throw std::runtime_error("cannot add cross-realm keys");
    }

    void start()
    {
        std::string out;
        if (runProgram({"bash", realmScript(), "start", dir_}, &out) != 0)
            throw std::runtime_error("the KDC of " + realm_ + " did not start");
        port_ = uint16_t(std::stoi(out));
        running_ = true;
    }
    void stop()
    {
        if (running_)
            runProgram({"bash", realmScript(), "stop", dir_});
        running_ = false;
    }

    const std::string &realm() const { return realm_; }
    const std::string &dir() const { return dir_; }
    uint16_t port() const { return port_; }
    std::string kdcAddress() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string keytab() const { return "FILE:" + dir_ + "/service.keytab"; }
    std::string krb5Conf() const { return dir_ + "/krb5.conf"; }
    static std::string password() { return "secret"; }

private:
    std::string realm_;
    std::string dir_;
    uint16_t port_ = 0;
    bool running_ = false;
};

// The machine and user configuration this library loads, written into the
// private registry scopes.
struct RealmSeed {
    std::string name;
    std::vector<std::string> kdcs; // "host" or "host:port"
    std::string adminServer = {};      // empty: leave out
    std::string passwordProtocol = {}; // empty: leave out
};
struct ConfigSeed {
    std::string defaultRealm;
    std::string principal = "alice";
    std::string cacheName;       // empty: "<principal>@<realm>.cch"
    uint8_t cacheMedia = 2;      // 2 file, 3 shared memory
    int kdcTimeout = -1;         // -1: leave KDCTimeOut out
    std::vector<RealmSeed> realms;
    std::vector<std::pair<std::string, std::string>> domainToRealm;
    std::vector<uint8_t> preAuthList; // empty: leave out
    std::vector<uint8_t> tgsEncTypes; // empty: leave out
    std::vector<uint8_t> asEncTypes;  // the initial request's own list; empty: leave out
    uint32_t udpPreferenceLimit = 0;  // 0: leave UdpPreferenceLimit out
    int allowWeakCrypto = -1;         // machine DEFAULTS AllowWeakCrypto; -1: leave out
};

inline const char *kMachineKrb5 = "SOFTWARE\\Lumetra\\KAVTEC\\KRB5";
inline const char *kUserKrb5 = "SOFTWARE\\Lumetra\\KAVTEC\\KRB5";

inline std::vector<uint8_t> multiString(const std::vector<std::string> &items)
{
    std::vector<uint8_t> data;
    for (const auto &s : items) {
        data.insert(data.end(), s.begin(), s.end());
        data.push_back(0);
    }
    data.push_back(0);
    return data;
}

inline void seedConfig(const ConfigSeed &seed, const std::string &userDir)
{
    using namespace kavtec::reg;
    auto check = [](Status s, const char *what) {
        if (s != Status::Ok)
            throw std::runtime_error(std::string("registry: ") + what);
    };
    std::unique_ptr<Store> machine, user;
    check(Store::open(Scope::Machine, machine), "open machine");
    check(Store::open(Scope::User, user), "open user");
    const std::string m = kMachineKrb5;
    check(machine->createKey("SOFTWARE\\Lumetra\\KAVTEC"), "KAVTEC");
    check(machine->setString(m, "DefRealm", seed.defaultRealm), "DefRealm");
    if (seed.kdcTimeout >= 0) {
        uint8_t t = uint8_t(seed.kdcTimeout);
        check(machine->setValue(m, "KDCTimeOut", REG_BINARY, std::span<const uint8_t>(&t, 1)), "KDCTimeOut");
    }
    if (seed.udpPreferenceLimit) {
        const uint32_t limit = seed.udpPreferenceLimit; // REG_DWORD: little-endian
        const uint8_t bytes[4] = {uint8_t(limit), uint8_t(limit >> 8), uint8_t(limit >> 16), uint8_t(limit >> 24)};
        check(machine->setValue(m, "UdpPreferenceLimit", REG_DWORD, std::span<const uint8_t>(bytes, 4)),
              "UdpPreferenceLimit");
    }
    check(machine->createKey(m + "\\DEFAULTS"), "DEFAULTS");
    if (seed.allowWeakCrypto >= 0)
        check(machine->setDword(m + "\\DEFAULTS", "AllowWeakCrypto", uint32_t(seed.allowWeakCrypto)),
              "AllowWeakCrypto");
    if (!seed.preAuthList.empty())
        check(machine->setValue(m + "\\DEFAULTS", "PreAuthList", REG_BINARY, seed.preAuthList), "PreAuthList");
    if (!seed.tgsEncTypes.empty())
        check(machine->setValue(m + "\\DEFAULTS", "TGSEncTypes", REG_BINARY, seed.tgsEncTypes), "TGSEncTypes");
    else
        machine->deleteValue(m + "\\DEFAULTS", "TGSEncTypes"); // the built-in list, whatever an earlier test stored
    if (!seed.asEncTypes.empty())
        check(machine->setValue(m + "\\DEFAULTS", "ASEncTypes", REG_BINARY, seed.asEncTypes), "ASEncTypes");
    else
        machine->deleteValue(m + "\\DEFAULTS", "ASEncTypes");
    check(machine->createKey(m + "\\REALMS"), "REALMS");
    check(machine->createKey(m + "\\DOMAIN_TO_REALM"), "DOMAIN_TO_REALM");
    for (const auto &r : seed.realms) {
        const std::string key = m + "\\REALMS\\" + r.name;
        check(machine->setValue(key, "Kdc", REG_MULTI_SZ, multiString(r.kdcs)), "Kdc");
        if (!r.adminServer.empty())
            check(machine->setString(key, "AdminServer", r.adminServer), "AdminServer");
        if (!r.passwordProtocol.empty())
            check(machine->setString(key, "PasswordProtocol", r.passwordProtocol), "PasswordProtocol");
    }
    for (const auto &[domain, realm] : seed.domainToRealm)
        check(machine->setString(m + "\\DOMAIN_TO_REALM", domain, realm), "DOMAIN_TO_REALM value");

    const std::string u = kUserKrb5;
    const std::string cache = seed.cacheName.empty() ? seed.principal + "@" + seed.defaultRealm + ".cch" : seed.cacheName;
    check(user->setString(u, "DefPrincipal", seed.principal), "DefPrincipal");
    check(user->setString(u, "DefRealm", seed.defaultRealm), "DefRealm");
    check(user->setString(u, "DefCacheName", cache), "DefCacheName");
    check(user->setValue(u, "DefCacheMedia", REG_BINARY, std::span<const uint8_t>(&seed.cacheMedia, 1)), "DefCacheMedia");
    check(user->setString(u, "UserDir", userDir), "UserDir");
}

} // namespace kavtec::test

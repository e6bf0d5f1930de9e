// The test bench of the exchange tests: a private environment, Heimdal
// realms started on demand, the configuration that points this library at
// them, and small helpers over contexts and caches.
#pragma once

#include "peers/kdc/der_bytes.h"
#include "peers/kdc/kdc_realm.h"

#include "krb5/config/config.h"
#include "krb5/startup/startup.h"
#include "krb5/net/net.h"

#include <kavtec/kvkrb5.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

namespace kavtec::test {

class Lab {
public:
    static Lab &get()
    {
        static Lab *lab = new Lab; // released by the environment below
        return *lab;
    }

    // A realm with alice, carol and host/localhost, its KDC running.
    KdcRealm &realm(const std::string &name = "TEST.REALM", RealmCrypto crypto = RealmCrypto::Des)
    {
        auto &slot = realms_[name];
        if (!slot) {
            slot = std::make_unique<KdcRealm>(name, realmsDir_.path(), crypto);
            slot->start();
        }
        return *slot;
    }
    // Two realms that trust each other, both KDCs running.
    void crossRealms(const std::string &a, const std::string &b)
    {
        auto ra = std::make_unique<KdcRealm>(a, realmsDir_.path());
        auto rb = std::make_unique<KdcRealm>(b, realmsDir_.path());
        KdcRealm::cross(*ra, *rb);
        ra->start();
        rb->start();
        realms_[a] = std::move(ra);
        realms_[b] = std::move(rb);
    }

    // A new realm that trusts an existing one (whose KDC is restarted so
    // that it reads its new keys at once).
    void crossRealmsWithExisting(const std::string &existing, const std::string &fresh)
    {
        auto rb = std::make_unique<KdcRealm>(fresh, realmsDir_.path());
        KdcRealm &ra = realm(existing);
        ra.stop();
        KdcRealm::cross(ra, *rb);
        ra.start();
        rb->start();
        realms_[fresh] = std::move(rb);
    }

    // Writes the configuration and (re)loads it in this process.
    void configure(ConfigSeed seed)
    {
        if (seed.cacheName.empty())
            seed.cacheName = "default.cch";
        seedConfig(seed, env_.path("caches"));
        if (!attached_) {
            ASSERT_EQ(krb5::processAttach(krb5::defaultLifecycleSteps()), 0);
            attached_ = true;
        } else {
            ASSERT_EQ(krb5::config::reload(), 0);
        }
    }
    // The usual configuration: every started realm with its own KDC. The
    // exchange tests of the DES types ask for DES (des-cbc-md5, des-cbc-crc)
    // as a stored list does; etypes empty leaves the built-in list.
    void configureRealms(const std::string &defaultRealm, int kdcTimeout = 5,
                         std::vector<uint8_t> etypes = {3, 1}, std::vector<uint8_t> initialEtypes = {})
    {
        ConfigSeed seed;
        seed.defaultRealm = defaultRealm;
        seed.kdcTimeout = kdcTimeout;
        seed.tgsEncTypes = std::move(etypes);
        seed.asEncTypes = std::move(initialEtypes);
        for (auto &[name, r] : realms_)
            seed.realms.push_back({name, {r->kdcAddress()}});
        configure(seed);
    }

    // TEST.REALM, the default realm, served by the KDCs at these addresses.
    void configureKdcs(std::vector<std::string> kdcs, int kdcTimeout = 5)
    {
        ConfigSeed seed;
        seed.defaultRealm = "TEST.REALM";
        seed.kdcTimeout = kdcTimeout;
        seed.tgsEncTypes = {3, 1};
        seed.realms = {{"TEST.REALM", std::move(kdcs)}};
        configure(seed);
    }

    // TEST.REALM with its KDC running, and as the default cache the
    // shared-memory cache of that name; the desktop's temporary default
    // (which this process keeps, and which kvk takes) follows.
    void configureMemoryCache(const std::string &cacheName)
    {
        ConfigSeed seed;
        seed.defaultRealm = "TEST.REALM";
        seed.kdcTimeout = 5;
        seed.tgsEncTypes = {3, 1};
        seed.cacheMedia = 3;
        seed.cacheName = cacheName;
        seed.realms = {{"TEST.REALM", {realm().kdcAddress()}}};
        configure(seed);
        ASSERT_EQ(k5CtxSetAsTmpDefault(nullptr), 0);
    }

    std::string cacheDir() const { return env_.path("caches"); }

private:
    Lab() { std::filesystem::create_directories(env_.path("caches")); }
    ~Lab()
    {
        if (attached_)
            krb5::processDetach(krb5::defaultLifecycleSteps());
    }

    PrivateEnvironment env_;
    TempDir realmsDir_{"kv-realms"};
    std::map<std::string, std::unique_ptr<KdcRealm>> realms_;
    bool attached_ = false;
    friend class LabEnvironment;
};

class LabEnvironment : public ::testing::Environment {
public:
    void TearDown() override { delete &Lab::get(); }
};
// Every program that uses the lab releases it at the end: its KDCs stop,
// the library detaches (so the desktop's shared memory goes) and its
// folders are removed.
[[maybe_unused]] inline auto *const kLabEnvironment = ::testing::AddGlobalTestEnvironment(new LabEnvironment);

// For the life of one: the stream functions give up on a silent peer after
// milliseconds instead of the 2-second stall bound, so that cases of broken
// peers take no longer than their exchanges.
struct ShortStall {
    explicit ShortStall(int milliseconds = 100) { krb5::net::setStreamStallForTests(milliseconds); }
    ~ShortStall() { krb5::net::setStreamStallForTests(0); }
    ShortStall(const ShortStall &) = delete;
    ShortStall &operator=(const ShortStall &) = delete;
};

// A context on a named file cache for principal@realm, freed at the end.
struct Context {
    Ctx *ctx = nullptr;
    int32_t status = 0;
    Context(const char *principal, const char *realm, const char *cache = "test.cch")
    {
        status = k5CtxInit(0, principal, realm, cache, 2, &ctx);
    }
    ~Context() { k5CtxFree(ctx); }
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;
};

struct Cache {
    CCache *cache = nullptr;
    explicit Cache(Ctx *ctx) { EXPECT_EQ(k5ccResolveInternal(ctx, &cache), 0); }
    ~Cache()
    {
        if (cache)
            k5ccClose(&cache);
    }
    Cache(const Cache &) = delete;
    Cache &operator=(const Cache &) = delete;
};

inline std::string unparse(const Principal *p)
{
    char *text = nullptr;
    std::string s;
    if (p && k5UnparseName(p, &text) == 0 && text)
        s = text;
    k5Free(text);
    return s;
}

// Every credential of the context's cache: (server name, copy).
struct CachedCred {
    std::string server;
    std::string client;
    std::vector<uint8_t> key;
    std::vector<uint8_t> ticket;
    int32_t flags;
    TicketTimes times;
};
inline std::vector<CachedCred> listCache(Ctx *ctx, std::string *owner = nullptr)
{
    std::vector<CachedCred> out;
    Cache c(ctx);
    if (!c.cache)
        return out;
    if (owner) {
        Principal *p = nullptr;
        if (k5ccGetPrincipal(c.cache, &p) == 0)
            *owner = unparse(p);
        k5FreePrincipal(p);
    }
    K5CCCursor cursor = 0;
    if (k5ccStartSeqGet(c.cache, &cursor) != 0)
        return out;
    for (;;) {
        Creds cr{};
        if (k5ccNextCred(c.cache, &cursor, &cr) != 0)
            break;
        out.push_back({unparse(cr.server), unparse(cr.client),
                       std::vector<uint8_t>(cr.keyblock.contents, cr.keyblock.contents + cr.keyblock.length),
                       std::vector<uint8_t>(cr.ticket.data, cr.ticket.data + cr.ticket.length), cr.ticket_flags,
                       cr.times});
        k5FreeCredContents(&cr);
    }
    k5ccEndSeqGet(c.cache, &cursor);
    return out;
}

// Rewrites the error code of a KRB-ERROR datagram ([6] INTEGER of one
// octet, as every code below 128 is encoded) in place.
inline bool setKrbErrorCode(std::vector<uint8_t> &d, uint8_t code)
{
    if (d.empty() || d[0] != 0x7E)
        return false;
    for (size_t i = 0; i + 4 < d.size(); ++i)
        if (d[i] == 0xA6 && d[i + 1] == 0x03 && d[i + 2] == 0x02 && d[i + 3] == 0x01) {
            d[i + 4] = code;
            return true;
        }
    return false;
}

// Gives a KRB-ERROR that ends with its sname (no e-text, no e-data) the
// e-text text; false for any other datagram.
inline bool addKrbErrorText(std::vector<uint8_t> &d, const std::string &text)
{
    if (d.size() < 4 || d[0] != 0x7E)
        return false;
    size_t at = 1;
    auto length = [&]() {
        size_t l = d[at++];
        if (l & 0x80)
            for (size_t n = l & 0x7F, i = (l = 0); i < n; ++i)
                l = l << 8 | d[at++];
        return l;
    };
    length();
    if (d[at++] != 0x30)
        return false;
    const size_t contentLength = length();
    if (at + contentLength != d.size())
        return false;
    std::vector<uint8_t> contents(d.begin() + long(at), d.end());
    const auto field = derElement(0xAB, derElement(0x1B, std::vector<uint8_t>(text.begin(), text.end())));
    contents.insert(contents.end(), field.begin(), field.end());
    d = derElement(0x7E, derElement(0x30, contents));
    return true;
}

// A shell command's exit status and what it printed (standard output and
// error together); the kvk program of this build.
struct CommandRun {
    int status;
    std::string text;
};
inline CommandRun runShell(const std::string &command)
{
    CommandRun r;
    r.status = runProgram({"bash", "-c", command + " 2>&1"}, &r.text);
    return r;
}
inline std::string kvkProgram() { return binaryDir() + "/tools/kvk/kvk "; }
inline CommandRun runKvk(const std::string &arguments) { return runShell(kvkProgram() + arguments); }
inline bool has(const CommandRun &o, const std::string &words) { return o.text.find(words) != std::string::npos; }

inline int32_t kinit(Ctx *ctx, const std::string &password)
{
    return k5Init(ctx, int32_t(password.size()), password.c_str());
}

// What the application server peer found in a ticket ("name: value").
inline std::map<std::string, std::string> openWithKeytab(const std::vector<uint8_t> &ticket, const std::string &keytab)
{
    TempDir dir("kv-ticket");
    const std::string file = dir / "ticket.der";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(ticket.data()),
                                                std::streamsize(ticket.size()));
    std::string out;
    const int rc = runProgram({binaryDir() + "/tests/peers/appserver/kv_appserver_peer", keytab, file}, &out);
    std::map<std::string, std::string> fields;
    fields["status"] = std::to_string(rc);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (auto colon = line.find(": "); colon != std::string::npos)
            fields[line.substr(0, colon)] = line.substr(colon + 2);
    return fields;
}

inline std::string hex(const std::vector<uint8_t> &bytes)
{
    std::string s;
    char b[3];
    for (uint8_t x : bytes) {
        std::snprintf(b, sizeof b, "%02x", x);
        s += b;
    }
    return s;
}

// Asks for server with the cache's principal; the status, and *out freed.
inline int32_t getTicket(Ctx *ctx, const char *realm, std::initializer_list<const char *> names, int32_t options = 0)
{
    Cache cache(ctx);
    Creds in{};
    EXPECT_EQ(k5ccGetPrincipal(cache.cache, &in.client), 0);
    const char *n[3] = {nullptr, nullptr, nullptr};
    size_t i = 0;
    for (const char *x : names)
        n[i++] = x;
    EXPECT_EQ(k5BuildPrincipal(&in.server, int32_t(std::strlen(realm)), realm, n[0], n[1], n[2]), 0);
    Creds *out = nullptr;
    int32_t rc = k5GetCredentials(ctx, options, cache.cache, &in, &out);
    if (rc == 0) {
        EXPECT_NE(out, nullptr);
        EXPECT_TRUE(k5PrincipalCompare(out->server, in.server));
    }
    k5FreeCreds(out);
    k5FreeCredContents(&in);
    return rc;
}

} // namespace kavtec::test

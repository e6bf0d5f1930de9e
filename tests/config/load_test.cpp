// Loading the configuration from imported .reg files: fallbacks, values
// that count as missing, and the configurations that cannot load.
#include "config/registry_fixture.h"

#include "krb5/config/config.h"
#include "platform/ipc/ipc.h"

#include <filesystem>

#include <cstring>

namespace {

using namespace kavtec;
using kavtec::krb5::config::RealmConfig;
using test::DesktopTest;

class LoadTest : public DesktopTest {};

// The temporary default and the initial configuration belong to parts above
// the configuration: a load runs the hooks the start-up set, and a load
// before any were set refuses and says why rather than loading without them.
int ensured = 0, released = 0;
std::string ensuredFor;

TEST_F(LoadTest, ALoadRunsTheConnectedHooksAndRefusesWithoutThem)
{
    test::importFixture("basic.reg");
    krb5::config::setLoadHooks({});
    EXPECT_EQ(krb5::config::load(false), 230);
    EXPECT_FALSE(krb5::config::isLoaded());
    EXPECT_NE(krb5::config::lastLoadError().find("the library was not started"), std::string::npos)
        << krb5::config::lastLoadError();

    krb5::config::setLoadHooks({
        .ensureTemporaryDefault = [](const krb5::config::UserDefaults &registry) {
            ++ensured;
            ensuredFor = registry.principal + "@" + registry.realm;
            return 0;
        },
        .releaseTemporaryDefault = [] { ++released; },
        .initialConfiguration = [] { return 0; },
    });
    ASSERT_EQ(krb5::config::load(false), 0) << krb5::config::lastLoadError();
    EXPECT_EQ(ensured, 1);
    EXPECT_EQ(ensuredFor, krb5::config::registryDefaults().principal + "@" + krb5::config::registryDefaults().realm);
    krb5::config::unload();
    EXPECT_EQ(released, 1);
    krb5::connectParts();
}

TEST_F(LoadTest, RealmsTakeTheirFallbacks)
{
    test::importFixture("basic.reg");
    ASSERT_EQ(krb5::config::load(false), 0) << krb5::config::lastLoadError();

    auto cfg = krb5::config::snapshot();
    ASSERT_TRUE(cfg);
    ASSERT_EQ(cfg->realms.size(), 2u);
    const RealmConfig &example = cfg->realms[0];
    const RealmConfig &other = cfg->realms[1];
    EXPECT_EQ(example.name, "EXAMPLE.COM");
    EXPECT_EQ(example.kdcs, (std::vector<std::string>{"kdc1.example.com", "kdc2.example.com:8888"}));
    EXPECT_EQ(example.adminServer, "admin.example.com");

    // No Kdc: the realm name in lower case; no AdminServer: that KDC.
    EXPECT_EQ(other.name, "OTHER.ORG");
    EXPECT_EQ(other.kdcs, std::vector<std::string>{"other.org"});
    EXPECT_EQ(other.adminServer, "other.org");

    // Machine defaults: ClockSkew as configured; 25 encryption types do not
    // fit, so the built-in list stands and the bit says so.
    EXPECT_EQ(cfg->defaults.ClockSkew, 600);
    EXPECT_EQ(cfg->defaults.KDCDefOpts, 0);
    EXPECT_EQ(cfg->defaults.CacheVersion, 0x0504);
    EXPECT_EQ(cfg->defaults.TGSEncTypesCount, 4);
    EXPECT_EQ(std::vector<int>(cfg->defaults.TGSEncTypes, cfg->defaults.TGSEncTypes + 5),
              (std::vector<int>{18, 17, 3, 1, 0}));
    EXPECT_TRUE(cfg->defaults.flags & KV_CFG_TGSENCTYPES);
    EXPECT_FALSE(cfg->defaults.flags & KV_CFG_CLOCKSKEW);
    EXPECT_EQ(cfg->defaults.TKTEncTypesCount, 1);

    // A realm DEFAULTS key without ClockSkew takes the machine's, not 300;
    // a realm without DEFAULTS takes the whole machine record.
    EXPECT_EQ(example.defaults.ClockSkew, 600);
    EXPECT_TRUE(example.defaults.flags & KV_CFG_CLOCKSKEW);
    EXPECT_EQ(example.defaults.TKTLifeTime, 3600);
    EXPECT_EQ(std::memcmp(&other.defaults, &cfg->defaults, sizeof(CfgDefaults)), 0);

    // Read fresh, the same realm falls back to the built-in defaults.
    CfgRealm *fresh = nullptr;
    int32_t domainCount = -1;
    char **domains = nullptr;
    EXPECT_EQ(kvCfgGetRealmStruct("EXAMPLE.COM", &fresh, &domainCount, &domains), 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->defaults.ClockSkew, 300);
    EXPECT_TRUE(fresh->defaults.flags & KV_CFG_CLOCKSKEW);
    EXPECT_EQ(fresh->defaults.TKTLifeTime, 3600);
    EXPECT_EQ(fresh->self, fresh);
    EXPECT_EQ(fresh->next, fresh);
    EXPECT_EQ(fresh->KDCCount, 2);
    EXPECT_STREQ(fresh->KDCs, "kdc1.example.com");
    EXPECT_STREQ(fresh->KDCs + strlen(fresh->KDCs) + 1, "kdc2.example.com:8888");
    EXPECT_STREQ(fresh->adminServer, "admin.example.com");
    ASSERT_EQ(domainCount, 2);
    EXPECT_STREQ(domains[0], "example.com");
    EXPECT_STREQ(domains[1], ".example.com");
    EXPECT_EQ(domains[2], nullptr);
    kvCfgFreeRealmStruct(&fresh, &domainCount, &domains);
    EXPECT_EQ(fresh, nullptr);
    // Found without regard to case, named as configured.
    EXPECT_EQ(kvCfgGetRealmStruct("example.COM", &fresh, &domainCount, &domains), 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(fresh->name, "EXAMPLE.COM");
    EXPECT_EQ(domainCount, 2);
    kvCfgFreeRealmStruct(&fresh, &domainCount, &domains);
    // Unknown: the outputs stay as they were.
    fresh = reinterpret_cast<CfgRealm *>(uintptr_t(1));
    EXPECT_EQ(kvCfgGetRealmStruct("NOWHERE.TEST", &fresh, nullptr, nullptr), 0);
    EXPECT_EQ(fresh, reinterpret_cast<CfgRealm *>(uintptr_t(1)));
    fresh = nullptr;
    EXPECT_EQ(domains, nullptr);
    EXPECT_EQ(domainCount, 0);

    // The rest of the loaded values.
    EXPECT_EQ(cfg->domainToRealm.size(), 3u);
    EXPECT_EQ(cfg->domainToRealm[2], (std::pair<std::string, std::string>("other.org", "OTHER.ORG")));
    EXPECT_EQ(cfg->kdcTimeOut, 30);
    EXPECT_EQ(cfg->tgsName, "krbtgt");
    EXPECT_EQ(cfg->kadminName, "kadmin");
    EXPECT_EQ(cfg->current.principal, "alice");
    EXPECT_EQ(cfg->current.realm, "EXAMPLE.COM");
    EXPECT_EQ(cfg->current.cacheName, "alice.cch");
    EXPECT_EQ(cfg->principalList, std::vector<std::string>{"alice"}); // missing list: DefPrincipal
    EXPECT_TRUE(cfg->cacheList.empty());
    EXPECT_EQ(test::RecordedUi::get().initialConfigCalls, 0);

    // The lookups other parts use.
    EXPECT_EQ(krb5::config::kdcList("OTHER.ORG"), std::vector<std::string>{"other.org"});
    EXPECT_TRUE(krb5::config::kdcList("example.com").empty()); // exact, case-sensitive
    CfgRealm *copy = krb5::config::copyRealm(nullptr);          // the current DefRealm
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->name, "EXAMPLE.COM");
    kvFree(copy);
    EXPECT_EQ(krb5::config::resolveCacheType(3), 3);
    EXPECT_EQ(krb5::config::resolveCacheType(0), 2);
}

TEST_F(LoadTest, ValuesOfTheWrongTypeOrSizeCountAsMissing)
{
    test::importFixture("bad-types.reg");
    ASSERT_EQ(krb5::config::load(false), 0) << krb5::config::lastLoadError();
    auto cfg = krb5::config::snapshot();
    ASSERT_TRUE(cfg);
    const CfgDefaults builtin = krb5::config::builtinDefaults();
    const CfgDefaults &d = cfg->defaults;

    struct Case {
        const char *what;
        long long got, expected;
    } cases[] = {
        {"KDCDefOpts as 4 binary bytes", d.KDCDefOpts, builtin.KDCDefOpts},
        {"TKTLifeTime as a dword", d.TKTLifeTime, 7200},
        {"ClockSkew as one binary byte", d.ClockSkew, builtin.ClockSkew},
        {"CacheVersion of 1 byte", d.CacheVersion, builtin.CacheVersion},
        {"KDCReqSumType of 2 bytes", d.KDCReqSumType, builtin.KDCReqSumType},
        {"ApReqSumType as a dword", d.ApReqSumType, builtin.ApReqSumType},
        {"SafeSumType of 1 byte", d.SafeSumType, 4},
        {"TGSEncTypes of 20 bytes", d.TGSEncTypesCount, builtin.TGSEncTypesCount},
        {"TKTEncTypes of 19 bytes", d.TKTEncTypesCount, 19},
        {"TKTEncTypes keeps its closing 0", d.TKTEncTypes[19], 0},
        {"PreAuthList of 12 bytes", d.PreAuthListCount, builtin.PreAuthListCount},
        {"the missing bits", d.flags, 0x1 | 0x4 | 0x8 | 0x10 | 0x20 | 0x200 | 0x800 | 0x1000},
        {"KDCTimeOut as a dword", cfg->kdcTimeOut, 0},
        {"user DefCacheMedia of 2 bytes: the machine's", cfg->current.cacheMedia, 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;

    EXPECT_STREQ(d.SendAuthVersion, builtin.SendAuthVersion) << "SendAuthVersion of 36 characters";
    EXPECT_EQ(cfg->tgsName, "krbtgt") << "TGSName as a dword";
    EXPECT_EQ(cfg->kadminName, "") << "KadminName present but empty";
    EXPECT_EQ(cfg->userDir, "/machine/dir") << "user UserDir as a dword";
    EXPECT_EQ(cfg->principalList, std::vector<std::string>{"alice"}) << "PrincipalList as a string";
    EXPECT_TRUE(cfg->cacheList.empty()) << "CacheList of one NUL";
    ASSERT_EQ(cfg->realms.size(), 1u);
    EXPECT_EQ(cfg->realms[0].kdcs, std::vector<std::string>{"r1.test"}) << "Kdc as a string";
    EXPECT_EQ(cfg->realms[0].adminServer, "r1.test") << "AdminServer as a dword";
}

// The machine half of basic.reg, for cases that remove one piece of it.
const char *kMachineBase = R"(REGEDIT4

[HKEY_LOCAL_MACHINE\SOFTWARE\Lumetra\KAVTEC\KRB5]
"DefRealm"="EXAMPLE.COM"

[HKEY_LOCAL_MACHINE\SOFTWARE\Lumetra\KAVTEC\KRB5\REALMS\EXAMPLE.COM]

[HKEY_CURRENT_USER\SOFTWARE\Lumetra\KAVTEC\KRB5]
"DefPrincipal"="alice"
"DefCacheName"="alice.cch"
)";

TEST_F(LoadTest, ConfigurationsThatCannotLoad)
{
    struct Case {
        const char *name;
        std::function<void(const std::filesystem::path &machineDir)> prepare;
        const char *reasonHas;
    } cases[] = {
        {"empty machine registry", [](auto &) {}, "SOFTWARE\\Lumetra\\KAVTEC is missing"},
        {"no default realm anywhere",
         [](auto &) {
             test::importRegText(std::string(kMachineBase) +
                                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5]\n\"DefRealm\"=-\n");
         },
         "no default realm"},
        {"default realm empty",
         [](auto &) {
             test::importRegText(std::string(kMachineBase) +
                                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5]\n\"DefRealm\"=\"\"\n");
         },
         "no default realm"},
        {"no REALMS key",
         [](auto &) {
             test::importRegText(std::string(kMachineBase) +
                                 "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\REALMS]\n");
         },
         "REALMS is missing"},
        {"no KRB5 key",
         [](auto &) {
             test::importRegText(std::string(kMachineBase) +
                                 "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5]\n");
         },
         "KRB5 is missing"},
        {"damaged machine database",
         [](const std::filesystem::path &dir) {
             std::ofstream(dir / "registry.db", std::ios::binary) << std::string(4096, 'x');
         },
         "registry.db"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        krb5::config::unload();
        const std::filesystem::path machine = root_ / c.name / "machine";
        const std::filesystem::path user = root_ / c.name / "user";
        std::filesystem::create_directories(machine);
        std::filesystem::create_directories(user);
        setenv("KAVTEC_MACHINE_DIR", machine.c_str(), 1);
        setenv("KAVTEC_USER_DIR", user.c_str(), 1);
        c.prepare(machine);
        EXPECT_EQ(krb5::config::load(false), 230);
        EXPECT_FALSE(krb5::config::isLoaded());
        EXPECT_NE(krb5::config::lastLoadError().find(c.reasonHas), std::string::npos)
            << krb5::config::lastLoadError();
        // Nothing half-loaded is left for the rest of the library.
        EXPECT_FALSE(krb5::config::findRealm("EXAMPLE.COM"));
        int32_t count = -1;
        EXPECT_EQ(k5amGetRealmsList(&count, nullptr), 230);
    }
    EXPECT_EQ(test::RecordedUi::get().initialConfigCalls, 0);
}

TEST_F(LoadTest, UserValuesOverrideMachineValues)
{
    test::importRegText(std::string(kMachineBase) +
                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5]\n\"UserDir\"=\"/machine/dir\"\n"
                        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\REALMS\\USER.REALM]\n"
                        "[HKEY_CURRENT_USER\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5]\n\"DefRealm\"=\"USER.REALM\"\n"
                        "\"UserDir\"=\"\"\n\"PrincipalList\"=hex(7):\n");
    ASSERT_EQ(krb5::config::load(false), 0) << krb5::config::lastLoadError();
    EXPECT_EQ(krb5::config::currentDefaults().realm, "USER.REALM");
    // An empty list is a list, not a missing one.
    EXPECT_TRUE(krb5::config::snapshot()->principalList.empty());
    // An empty user UserDir still counts: it has data (its terminator).
    EXPECT_EQ(krb5::config::userDir(), "");
    CfgRealm *r = krb5::config::copyRealm("");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "USER.REALM");
    kvFree(r);
}

// A start whose databases are unchanged takes the configuration saved by
// an earlier load; any change to either database is read again, also one
// that leaves the file's size as it was.
TEST_F(LoadTest, SavedConfigurationIsTheLoadedOneAndNeverOutlivesAChange)
{
    test::importFixture("basic.reg");
    ASSERT_EQ(krb5::config::load(false), 0) << krb5::config::lastLoadError();
    const auto read = krb5::config::snapshot();
    krb5::config::unload();
    bool saved = false;
    for (const auto &entry : std::filesystem::directory_iterator(ipc::runDir()))
        saved = saved || entry.path().extension() == ".saved";
    ASSERT_TRUE(saved);

    ASSERT_EQ(krb5::config::load(false), 0) << krb5::config::lastLoadError();
    const auto again = krb5::config::snapshot();
    ASSERT_TRUE(read && again);
    EXPECT_EQ(again->registry.principal, read->registry.principal);
    EXPECT_EQ(again->registry.realm, read->registry.realm);
    EXPECT_EQ(again->registry.cacheName, read->registry.cacheName);
    EXPECT_EQ(again->registry.cacheMedia, read->registry.cacheMedia);
    EXPECT_EQ(again->current.realm, read->current.realm);
    EXPECT_EQ(again->tgsName, read->tgsName);
    EXPECT_EQ(again->kadminName, read->kadminName);
    EXPECT_EQ(again->principalList, read->principalList);
    EXPECT_EQ(again->cacheList, read->cacheList);
    EXPECT_EQ(again->kdcTimeOut, read->kdcTimeOut);
    EXPECT_EQ(std::memcmp(&again->defaults, &read->defaults, sizeof(CfgDefaults)), 0);
    EXPECT_EQ(again->domainToRealm, read->domainToRealm);
    EXPECT_EQ(again->userDir, read->userDir);
    ASSERT_EQ(again->realms.size(), read->realms.size());
    for (size_t i = 0; i < read->realms.size(); ++i) {
        EXPECT_EQ(again->realms[i].name, read->realms[i].name);
        EXPECT_EQ(again->realms[i].kdcs, read->realms[i].kdcs);
        EXPECT_EQ(again->realms[i].adminServer, read->realms[i].adminServer);
        EXPECT_EQ(std::memcmp(&again->realms[i].defaults, &read->realms[i].defaults, sizeof(CfgDefaults)), 0);
    }
    krb5::config::unload();

    // Written behind the library's back: same type, same size.
    const auto sizeBefore = std::filesystem::file_size(reg::Store::pathOf(reg::Scope::Machine));
    test::importRegText("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\DEFAULTS]\n"
                        "\"ClockSkew\"=dword:00000077\n");
    ASSERT_EQ(std::filesystem::file_size(reg::Store::pathOf(reg::Scope::Machine)), sizeBefore);
    ASSERT_EQ(krb5::config::load(false), 0) << krb5::config::lastLoadError();
    EXPECT_EQ(krb5::config::machineDefaults().ClockSkew, 0x77);
}

} // namespace

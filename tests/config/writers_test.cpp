// The exported writers and readers of the configuration store, checked
// against what lands in the registry and what the process reloads.
#include "config/registry_fixture.h"

#include "krb5/config/config.h"

#include <cstring>
#include <sys/wait.h>

namespace {

using namespace kavtec;
using test::DesktopTest;

// Paths within a scope, without the name of the root key, as the store takes them.
constexpr const char *kKrb5 = "SOFTWARE\\Lumetra\\KAVTEC\\KRB5";
constexpr const char *kDefaults = "SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\DEFAULTS";
constexpr const char *kMap = "SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\DOMAIN_TO_REALM";

class WritersTest : public DesktopTest {
protected:
    void SetUp() override
    {
        // The base has to run first: it makes the folders and sets the environment that the import
        // and the load use.
        DesktopTest::SetUp();
        test::importFixture("basic.reg");
        ASSERT_EQ(krb5::config::load(false), 0) << krb5::config::lastLoadError();
    }

    // Opens the store anew for each read, so it sees what was written and not what the process has
    // loaded. Nothing is returned for a value that is absent; one stored with no data comes back
    // with empty data.
    static std::optional<reg::Value> value(reg::Scope scope, const std::string &key, const char *name)
    {
        auto store = test::openStore(scope);
        reg::Value v;
        if (store->getValue(key, name, v) != reg::Status::Ok)
            return std::nullopt;
        return v;
    }

    // Adds no terminator. A test that expects one passes a view with an explicit length, so the
    // zero bytes are counted.
    static std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }
};

// The machine writers besides kvCfgUpdateRealm, each called so that it
// would change the store.
struct MachineWriter {
    const char *name;
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
    int32_t (*write)();
};
// Each call leaves a visible trace when it works: ClockSkew is deleted, since all flag bits are
// set; evil.example is added to the map; DefRealm becomes OTHER.ORG.
const MachineWriter kMachineWriters[] = {
    {"kvCfgUpdateDefaults",
     [] {
         CfgDefaults d{};
         d.flags = 0xFFFFFFFFu;
         return kvCfgUpdateDefaults(KV_CFG_CLOCKSKEW, &d);
     }},
    {"kvCfgUpdateRealmD2rMap",
     [] {
         const char *domains[] = {"evil.example"};
         return kvCfgUpdateRealmD2rMap("EXAMPLE.COM", 1, domains, nullptr);
     }},
    {"kvCfgSetDefaultRealm", [] { return kvCfgSetDefaultRealm("OTHER.ORG"); }},
};

// The mask chooses which values are touched, and the flags in the record decide whether a chosen
// one is written or deleted.
TEST_F(WritersTest, UpdateDefaultsFollowsTheMaskAndTheDeleteBits)
{
    CfgDefaults d;
    kvCfgGetDefaultDefaults(&d);
    // The built-in record has every bit set, since none of its values was read from a key.
    EXPECT_EQ(d.flags, 0xFFFFFFFFu);
    // Without this the update would delete each chosen value instead of writing it.
    d.flags = 0;
    d.TGSEncTypesCount = 3;
    d.TGSEncTypes[0] = 1, d.TGSEncTypes[1] = 2, d.TGSEncTypes[2] = 3;
    d.CacheVersion = 0x0502;
    std::strcpy(d.SendAuthVersion, "V2");

    // 0x80 alone selects no encryption types.
    EXPECT_EQ(kvCfgUpdateDefaults(0x80, &d), 0);
    // The 25 bytes are the oversized list from the fixture, so the call succeeded without touching
    // the value.
    EXPECT_EQ(value(reg::Scope::Machine, kDefaults, "TGSEncTypes")->data.size(), 25u);

    EXPECT_EQ(kvCfgUpdateDefaults(KV_CFG_TGSENCTYPES_W | KV_CFG_TGSENCTYPES | KV_CFG_CACHEVERSION |
                                      KV_CFG_SENDAUTHVERSION,
                                  &d),
              0);
    // One byte for each type and no closing 0: three types make three bytes.
    EXPECT_EQ(value(reg::Scope::Machine, kDefaults, "TGSEncTypes")->data, (std::vector<uint8_t>{1, 2, 3}));
    // Stored with the low byte first, so 0x0502 becomes 02 05.
    EXPECT_EQ(value(reg::Scope::Machine, kDefaults, "CacheVersion")->data, (std::vector<uint8_t>{0x02, 0x05}));
    auto sendAuth = value(reg::Scope::Machine, kDefaults, "SendAuthVersion");
    EXPECT_EQ(sendAuth->type, uint32_t(reg::REG_SZ));
    EXPECT_EQ(sendAuth->data, bytes("V2")); // no terminator
    EXPECT_EQ(value(reg::Scope::Machine, kDefaults, "ClockSkew")->data.size(), 4u); // not selected: kept

    // A set flag bit deletes; either bit of a list deletes it.
    d.flags = KV_CFG_CLOCKSKEW | KV_CFG_TGSENCTYPES_W;
    // The mask has both bits of the list but the flags only one, which is enough to delete it.
    EXPECT_EQ(kvCfgUpdateDefaults(KV_CFG_CLOCKSKEW | KV_CFG_TGSENCTYPES_W | KV_CFG_TGSENCTYPES, &d), 0);
    EXPECT_FALSE(value(reg::Scope::Machine, kDefaults, "ClockSkew"));
    EXPECT_FALSE(value(reg::Scope::Machine, kDefaults, "TGSEncTypes"));

    CfgDefaults read;
    // Reads the store again: the deleted ClockSkew comes back as the built-in 300.
    ASSERT_EQ(kvCfgGetDefaults(&read), 0);
    EXPECT_EQ(read.ClockSkew, 300);
    // ClockSkew is now missing, so its bit is set; CacheVersion was written above, so its bit is
    // clear.
    EXPECT_EQ(read.flags & (KV_CFG_CLOCKSKEW | KV_CFG_CACHEVERSION), uint32_t(KV_CFG_CLOCKSKEW));
    // The reader supplies the terminator that the stored text lacks.
    EXPECT_STREQ(read.SendAuthVersion, "V2");
    EXPECT_EQ(kvCfgGetDefaults(nullptr), -1);
    // No reload: the process keeps the ClockSkew it loaded.
    EXPECT_EQ(krb5::config::machineDefaults().ClockSkew, 600);
}

// Follows one realm from creation to removal. What an argument does depends on whether it is null,
// empty or given.
TEST_F(WritersTest, UpdateRealmWritesAndDeletes)
{
    const char *kdcs[] = {"k1.new", "k2.new"};
    const char *domains[] = {"new.test", ".new.test"};
    CfgDefaults d;
    kvCfgGetDefaultDefaults(&d);
    // As in the defaults, a clear bit means write: all values of the record are stored, and read
    // back as present.
    d.flags = 0;
    d.ClockSkew = 42;
    ASSERT_EQ(kvCfgUpdateRealm("NEW.TEST", 2, kdcs, "adm.new", &d, 2, domains, nullptr), 0);

    // Reloaded in this process.
    auto realm = krb5::config::findRealm("NEW.TEST");
    ASSERT_TRUE(realm);
    EXPECT_EQ(realm->kdcs, (std::vector<std::string>{"k1.new", "k2.new"}));
    EXPECT_EQ(realm->adminServer, "adm.new");
    EXPECT_EQ(realm->defaults.ClockSkew, 42);
    EXPECT_EQ(realm->defaults.flags, 0u);
    // Three mappings from the fixture and two new ones.
    EXPECT_EQ(krb5::config::domainToRealm().size(), 5u);

    // An empty admin server deletes the value; KDCs and domains not given stay.
    ASSERT_EQ(kvCfgUpdateRealm("NEW.TEST", 0, nullptr, "", nullptr, 0, nullptr, nullptr), 0);
    // With the value gone the realm falls back to its first KDC, which also shows that the KDC
    // list was kept.
    EXPECT_EQ(krb5::config::findRealm("NEW.TEST")->adminServer, "k1.new");
    // KDCs given with count 0: a list with no data, no KDC at all.
    ASSERT_EQ(kvCfgUpdateRealm("NEW.TEST", 0, kdcs, nullptr, nullptr, 0, nullptr, nullptr), 0);
    // An empty list is not a missing one, so the realm's name in lower case does not step in.
    EXPECT_TRUE(krb5::config::findRealm("NEW.TEST")->kdcs.empty());

    // Only the name: the realm, its defaults and its mappings go, nothing else.
    ASSERT_EQ(kvCfgUpdateRealm("NEW.TEST", 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_FALSE(krb5::config::findRealm("NEW.TEST"));
    EXPECT_FALSE(test::openStore(reg::Scope::Machine)->keyExists("SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\REALMS\\NEW.TEST"));
    const auto map = krb5::config::domainToRealm();
    // Back from five to the three of the fixture: both mappings to NEW.TEST went with the realm.
    ASSERT_EQ(map.size(), 3u);
    for (const auto &m : map)
        EXPECT_NE(m.second, "NEW.TEST");
    EXPECT_TRUE(krb5::config::findRealm("EXAMPLE.COM"));

    // Names that are not one key name are refused before anything is touched.
    for (const char *bad : {(const char *)nullptr, "", "EXAMPLE.COM\\DEFAULTS"})
        EXPECT_EQ(kvCfgUpdateRealm(bad, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr), 1);
    // The last of the refused names is the path of this key. A call with only a name deletes, so
    // accepting it would have removed the defaults of EXAMPLE.COM.
    EXPECT_TRUE(test::openStore(reg::Scope::Machine)->keyExists("SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\REALMS\\EXAMPLE.COM\\DEFAULTS"));
}

// The new list replaces the realm's old domains, and those of other realms stay.
TEST_F(WritersTest, DomainMapUpdateRemovesOnlyThatRealmsOtherDomains)
{
    const char *one[] = {"example.net"};
    // Count 0 removes nothing.
    ASSERT_EQ(kvCfgUpdateRealmD2rMap("EXAMPLE.COM", 0, one, nullptr), 0);
    EXPECT_EQ(krb5::config::domainToRealm().size(), 3u);

    ASSERT_EQ(kvCfgUpdateRealmD2rMap("EXAMPLE.COM", 1, one, nullptr), 0);
    const auto map = krb5::config::domainToRealm();
    // Of three mappings, the two of EXAMPLE.COM go and one comes in, which makes two.
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0], (std::pair<std::string, std::string>("other.org", "OTHER.ORG")));
    // The new mapping is added at the end, behind the one that stayed.
    EXPECT_EQ(map[1], (std::pair<std::string, std::string>("example.net", "EXAMPLE.COM")));
    EXPECT_EQ(kvCfgUpdateRealmD2rMap(nullptr, 1, one, nullptr), 1);

    // The compatibility entries do nothing; the free clears.
    int32_t count = 7;
    // Allocated with kvMalloc because the free below releases it; 8 bytes hold one pointer.
    char **a = static_cast<char **>(kvMalloc(8)), **b = nullptr;
    EXPECT_EQ(kvCfgGetD2RMap(&count, &a, &b), 0);
    EXPECT_EQ(kvCfgFreeD2RMap(&count, &a, &b), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(a, nullptr);
}

// Some writers and readers here return a value, some a status, and a missing value can leave the
// output unchanged.
TEST_F(WritersTest, MachineRealmMediaAndUserDir)
{
    char *realm = nullptr;
    ASSERT_EQ(kvCfgGetDefaultRealm(&realm), 0);
    EXPECT_STREQ(realm, "EXAMPLE.COM");
    // The string belongs to the caller.
    kvFree(realm);
    EXPECT_EQ(kvCfgGetDefaultRealm(nullptr), 1);

    // The address 1 is only compared, so the test can tell an untouched output from one set to
    // null.
    char *dir = reinterpret_cast<char *>(uintptr_t(1)); // untouched when missing
    EXPECT_EQ(kvCfgGetGlobalUserDir(&dir), 0);
    EXPECT_EQ(dir, reinterpret_cast<char *>(uintptr_t(1)));

    EXPECT_EQ(kvCfgGetDefaultMedia(), 2);
    // The argument is returned as given, but one byte is stored: 0x103 keeps only its low byte, 3.
    EXPECT_EQ(kvCfgSetDefaultMedia(0x103), 0x103);
    EXPECT_EQ(value(reg::Scope::Machine, kKrb5, "DefCacheMedia")->data, std::vector<uint8_t>{3});
    EXPECT_EQ(kvCfgGetDefaultMedia(), 3);

    EXPECT_EQ(kvCfgSetDefaultRealm("OTHER.ORG"), 0);
    EXPECT_EQ(kvCfgSetDefaultRealm(nullptr), 1);
    // Nine characters and the terminator, so ten bytes, unlike SendAuthVersion, which is stored
    // without one.
    EXPECT_EQ(value(reg::Scope::Machine, kKrb5, "DefRealm")->data, bytes(std::string_view("OTHER.ORG\0", 10)));
    // The user's own DefRealm still wins after the reload.
    EXPECT_EQ(krb5::config::currentDefaults().realm, "EXAMPLE.COM");
}

// Writes the user's values, then checks them as raw bytes, in the reloaded configuration and
// through the reader, since the three treat empty entries and long names differently.
TEST_F(WritersTest, UserDataRoundTrip)
{
    // Longer than the 260-byte field it is read back into. The record only points to it, so it has
    // to outlive the call.
    std::string longName(300, 'n');
    // Arrays and not literals, because the record takes pointers to writable characters.
    char a[] = "a", empty[] = "", b[] = "b";
    char *caches[] = {a, empty, b};
    char *principals[] = {a, empty};
    CfgUserData data = {};
    // Only fields with their bit set are written; the rest of the record is ignored.
    data.flags = KV_USER_CACHELIST | KV_USER_PRINCIPALLIST | KV_USER_DEFCACHENAME | KV_USER_TKTLIFETIME |
                 KV_USER_DEFCACHEMEDIA | KV_USER_USERDIR | KV_USER_DEFPRINCIPAL;
    data.CacheListCount = 3, data.CacheList = caches;
    data.PrincipalListCount = 2, data.PrincipalList = principals;
    data.DefCacheName = longName.data();
    data.DefPrincipal = a;
    data.TKTLifeTime = 3600;
    data.DefCacheMedia = 3;
    data.UserDir = empty;
    ASSERT_EQ(kvCfgSetUserData(&data), 0);

    // The empty entry is left out, as it would look like the end of the list: "a", "b" and the
    // closing zero take 2 + 2 + 1 = 5 bytes.
    EXPECT_EQ(value(reg::Scope::User, kKrb5, "CacheList")->data, bytes(std::string_view("a\0b\0\0", 5)));
    // Principals keep the empty entry: 2 bytes for "a", 1 for the empty name and 1 to close the
    // list, so 4.
    EXPECT_EQ(value(reg::Scope::User, kKrb5, "PrincipalList")->data, bytes(std::string_view("a\0\0\0", 4)));
    // An empty UserDir is not stored at all.
    EXPECT_FALSE(value(reg::Scope::User, kKrb5, "UserDir"));
    // Reloaded: the lists as this process now sees them.
    auto cfg = krb5::config::snapshot();
    EXPECT_EQ(cfg->cacheList, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(cfg->principalList, (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(cfg->current.cacheMedia, 3);

    CfgUserData *got = nullptr;
    ASSERT_EQ(kvCfgGetUserData(0x3BE, &got), 0);
    // The flags tell what was found. DefRealm is among them though this test never wrote it: it
    // comes from the fixture.
    EXPECT_EQ(got->flags, KV_USER_CACHELIST | KV_USER_PRINCIPALLIST | KV_USER_DEFCACHENAME |
                              KV_USER_TKTLIFETIME | KV_USER_DEFCACHEMEDIA | KV_USER_DEFPRINCIPAL |
                              KV_USER_DEFREALM);
    EXPECT_EQ(std::strlen(got->DefCacheName), 259u); // cut to fit the 260-byte field
    EXPECT_EQ(got->CacheListCount, 2);
    EXPECT_STREQ(got->CacheList[1], "b");
    // Closed by a null pointer after the two counted entries.
    EXPECT_EQ(got->CacheList[2], nullptr);
    EXPECT_EQ(got->TKTLifeTime, 3600);
    EXPECT_EQ(got->DefCacheMedia, 3);
    kvCfgFreeUserData(&got);
    EXPECT_EQ(got, nullptr);

    // An empty string is stored with no data, and then reads as missing; a
    // lifetime of 0 deletes the value.
    data.flags = KV_USER_DEFPRINCIPAL | KV_USER_TKTLIFETIME;
    data.DefPrincipal = empty;
    data.TKTLifeTime = 0;
    // Succeeds because the values were stored, although the reload that follows ends with nothing
    // loaded.
    ASSERT_EQ(kvCfgSetUserData(&data), 0);
    // The value is still there, only without data, while the lifetime is gone.
    EXPECT_TRUE(value(reg::Scope::User, kKrb5, "DefPrincipal")->data.empty());
    EXPECT_FALSE(value(reg::Scope::User, kKrb5, "TKTLifeTime"));
    // Without a principal the reload is a first use: the initial
    // configuration is asked for, and cancelling it leaves nothing loaded.
    EXPECT_EQ(test::RecordedUi::get().initialConfigCalls, 1);
    EXPECT_FALSE(krb5::config::isLoaded());
    // The reader goes to the store, so it works with no configuration loaded.
    ASSERT_EQ(kvCfgGetUserData(KV_USER_DEFPRINCIPAL | KV_USER_TKTLIFETIME | KV_USER_DEFREALM, &got), 0);
    // Of the three asked for, only DefRealm has data; the empty principal counts as missing.
    EXPECT_EQ(got->flags, uint32_t(KV_USER_DEFREALM));
    kvCfgFreeUserData(&got);

    // Null pointers and an empty selection are refused with 1, for writing and for reading.
    EXPECT_EQ(kvCfgSetUserData(nullptr), 1);
    data.flags = 0;
    EXPECT_EQ(kvCfgSetUserData(&data), 1);
    EXPECT_EQ(kvCfgGetUserData(0, &got), 1);
    EXPECT_EQ(kvCfgGetUserData(KV_USER_DEFREALM, nullptr), 1);
}

// Write access to the machine scope is write access to its database: a user
// who may only read it is no administrator, and the machine writers change
// nothing for them.
TEST_F(WritersTest, OnlyWhoMayWriteTheMachineDatabaseIsAdmin)
{
    // Root may write whatever the file's mode says; for others the test asks the system about the
    // same file.
    EXPECT_EQ(kvCfgIsAdmin(), geteuid() == 0 || access((root_ / "machine/registry.db").c_str(), W_OK) == 0);
    if (geteuid() != 0)
        GTEST_SKIP() << "dropping privileges needs root";

    // mkdtemp makes a folder that only its owner can enter, so it is opened for the other user to
    // reach the database.
    std::filesystem::permissions(root_, std::filesystem::perms(0755));
    std::filesystem::permissions(root_ / "machine", std::filesystem::perms(0755));
    // Readable for all but writable only for root, which is the case under test.
    std::filesystem::permissions(root_ / "machine/registry.db", std::filesystem::perms(0644));
    // The other user needs a registry and a runtime folder they can write, or the user's half
    // would fail too.
    const auto userDir = root_ / "nobody";
    const auto runDir = root_ / "nobody-run";
    for (const auto &d : {userDir, runDir}) {
        std::filesystem::create_directories(d);
        ASSERT_EQ(chown(d.c_str(), 65534, 65534), 0);
    }
    // The rights are dropped in a child, because the process cannot get them back and the parent
    // has to inspect the store afterwards.
    const pid_t child = fork();
    // The child reports only through its exit code, one for each check, and leaves with _exit so
    // that it does not run the test framework's or the parent's cleanup.
    if (child == 0) {
        setenv("KAVTEC_USER_DIR", userDir.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runDir.c_str(), 1);
        // The group goes first, as a process that is no longer root may not change it. Setting all
        // three ids leaves none to return to.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(10);
        if (kvCfgIsAdmin() != 0)
            _exit(11);
        // Its result is not looked at here; the parent checks that the stored media is still 2.
        kvCfgSetDefaultMedia(3);
        // The code tells which writer failed: 20 for the first in the table, 21 for the second, 22
        // for the third.
        for (size_t i = 0; i < std::size(kMachineWriters); ++i)
            if (kMachineWriters[i].write() != 103)
                _exit(int(20 + i));
        const char *kdcs[] = {"evil"};
        // A store that did not change says so.
        if (kvCfgUpdateRealm("EVIL.TEST", 1, kdcs, nullptr, nullptr, 0, nullptr, nullptr) != 103)
            _exit(14);
        if (kvCfgUpdateRealm("EXAMPLE.COM", 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr) != 103)
            _exit(15);
        char *realm = nullptr;
        // Reading has to go on working without write access.
        if (kvCfgGetDefaultRealm(&realm) != 0 || realm == nullptr || std::strcmp(realm, "EXAMPLE.COM") != 0)
            _exit(12);
        // The user side works for every user.
        char principal[] = "nobody";
        CfgUserData data = {};
        data.flags = KV_USER_DEFPRINCIPAL;
        data.DefPrincipal = principal;
        if (kvCfgSetUserData(&data) != 0)
            _exit(13);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Checked first, since an exit code means nothing for a child ended by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // From here on the parent compares the store itself, so a writer that returned 103 but changed
    // something is caught.
    EXPECT_FALSE(test::openStore(reg::Scope::Machine)->keyExists("SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\REALMS\\EVIL.TEST"));
    EXPECT_TRUE(test::openStore(reg::Scope::Machine)->keyExists("SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\REALMS\\EXAMPLE.COM"));
    EXPECT_EQ(value(reg::Scope::Machine, kKrb5, "DefCacheMedia")->data, std::vector<uint8_t>{2});
    EXPECT_EQ(value(reg::Scope::Machine, kKrb5, "DefRealm")->data, bytes(std::string_view("EXAMPLE.COM\0", 12)));
    EXPECT_TRUE(value(reg::Scope::Machine, kDefaults, "ClockSkew"));
    EXPECT_FALSE(value(reg::Scope::Machine, kMap, "evil.example"));
}

// Makes the writers fail in two ways, by the database and by the lock, and then runs the same
// writers on the intact store.
TEST_F(WritersTest, MachineWritersThatChangeNothingSaySo)
{
    const std::filesystem::path damaged = root_ / "damaged";
    std::filesystem::create_directories(damaged);
    std::ofstream(damaged / "registry.db", std::ios::binary) << std::string(4096, 'x');
    // A plain file where a folder is expected, so nothing can be created below it.
    const std::filesystem::path notAFolder = root_ / "not-a-folder";
    std::ofstream(notAFolder) << "";
    const struct {
        const char *why, *variable;
        std::filesystem::path value;
    } ways[] = {
        {"the database will not open", "KAVTEC_MACHINE_DIR", damaged},
        {"the lock cannot be taken", "XDG_RUNTIME_DIR", notAFolder},
    };
    for (const auto &way : ways) {
        // Copied into a string because the setenv that follows may invalidate what getenv
        // returned. Both variables were set in SetUp, so the pointer is not null.
        const std::string before = std::getenv(way.variable);
        setenv(way.variable, way.value.c_str(), 1);
        for (const MachineWriter &writer : kMachineWriters)
            EXPECT_EQ(writer.write(), 103) << writer.name << ": " << way.why;
        // Put back before the next way is tried, so each failure has one cause and the checks
        // below read the real store.
        setenv(way.variable, before.c_str(), 1);
    }
    EXPECT_EQ(value(reg::Scope::Machine, kKrb5, "DefRealm")->data, bytes(std::string_view("EXAMPLE.COM\0", 12)));
    EXPECT_TRUE(value(reg::Scope::Machine, kDefaults, "ClockSkew"));
    EXPECT_FALSE(value(reg::Scope::Machine, kMap, "evil.example"));
    // The store as it was still takes every write.
    for (const MachineWriter &writer : kMachineWriters)
        EXPECT_EQ(writer.write(), 0) << writer.name;
    // Shows that the same calls do change the store once nothing stands in their way, so the 103
    // above came from the broken environment.
    EXPECT_FALSE(value(reg::Scope::Machine, kDefaults, "ClockSkew"));
    EXPECT_TRUE(value(reg::Scope::Machine, kMap, "evil.example"));
}

} // namespace

// Where each value of the KRB5 keys is taken from: the user's key, the
// machine's, or its default, for every combination of the two keys having it.
#include "config/registry_fixture.h"

#include "krb5/config/config.h"

#include <filesystem>
#include <functional>
#include <string>

namespace {

using namespace kavtec;
using krb5::config::LoadedConfig;
using test::DesktopTest;

// Ends inside the user's KRB5 key, so a line added right after it becomes a value of that key. New
// sections have to go in front of the last one.
const char *kBase = R"(REGEDIT4

[HKEY_LOCAL_MACHINE\SOFTWARE\Lumetra\KAVTEC\KRB5]
"DefRealm"="EXAMPLE.COM"

[HKEY_LOCAL_MACHINE\SOFTWARE\Lumetra\KAVTEC\KRB5\REALMS\EXAMPLE.COM]

[HKEY_CURRENT_USER\SOFTWARE\Lumetra\KAVTEC\KRB5]
"DefPrincipal"="alice"
"DefRealm"="EXAMPLE.COM"
"DefCacheName"="alice.cch"
)";

// Puts a list into one string for the table: "a" and "b" give "a,b". An empty list gives "".
std::string joined(const std::vector<std::string> &names)
{
    std::string out;
    for (const auto &n : names)
        out += (out.empty() ? "" : ",") + n;
    return out;
}

// One value with its two spellings and four expected results. The user's and the machine's data
// differ, so the result shows which key it came from.
struct Row {
    const char *name;
    const char *userData, *machineData; // as written in a .reg file
    // Returns text for every kind of value, so numbers and lists compare with the same expected
    // strings.
    std::function<std::string(const LoadedConfig &)> read;
    // The value loaded when both keys have it, the user's only, the
    // machine's only, and neither.
    const char *both, *userOnly, *machineOnly, *neither;
};

class Precedence : public DesktopTest {};

TEST_F(Precedence, EachValueComesFromTheUserTheMachineOrItsDefault)
{
    // The rows fall into groups. DefCacheMedia, StandardCache, UserDir and DefRealm prefer the
    // user's value; PrincipalList and CacheList do not look at the machine's; the others ignore
    // the user's. UdpPreferenceLimit with both set is 0x400 from the machine, so 1024.
    const Row rows[] = {
        {"DefCacheMedia", "hex:03", "hex:01", [](auto &c) { return std::to_string(c.registry.cacheMedia); },
         "3", "3", "1", "2"},
        // An empty user value is a value (off), not a missing one.
        {"StandardCache", "\"\"", "\"machine.cch\"", [](auto &c) { return c.standardCache; }, "", "", "machine.cch", ""},
        {"DefaultCcacheName", "\"FILE:/u\"", "\"FILE:/m\"", [](auto &c) { return c.defaultCcacheName; }, "FILE:/m", "",
         "FILE:/m", ""},
        {"UserDir", "\"/u/\"", "\"/m/\"", [](auto &c) { return c.userDir; }, "/u/", "/u/", "/m/", ""},
        {"PrincipalList", "hex(7):62,6f,62,00,00", "hex(7):6d,00,00", [](auto &c) { return joined(c.principalList); },
         "bob", "bob", "alice", "alice"},
        {"CacheList", "hex(7):75,00,00", "hex(7):6d,00,00", [](auto &c) { return joined(c.cacheList); }, "u", "u", "",
         ""},
        {"TGSName", "\"utgs\"", "\"mtgs\"", [](auto &c) { return c.tgsName; }, "mtgs", "krbtgt", "mtgs", "krbtgt"},
        {"KadminName", "\"uadm\"", "\"madm\"", [](auto &c) { return c.kadminName; }, "madm", "kadmin", "madm",
         "kadmin"},
        {"KDCTimeOut", "hex:09", "hex:07", [](auto &c) { return std::to_string(c.kdcTimeOut); }, "7", "0", "7", "0"},
        {"UdpPreferenceLimit", "dword:00000001", "dword:00000400",
         [](auto &c) { return std::to_string(c.udpPreferenceLimit); }, "1024", "0", "1024", "0"},
        {"DefRealm", "\"USER.REALM\"", "\"EXAMPLE.COM\"", [](auto &c) { return c.registry.realm; }, "USER.REALM",
         "USER.REALM", nullptr, nullptr},
    };
    // Counts the combinations that really load and names their folders: 11 rows by 4, less the two
    // left out, make 42.
    int n = 0;
    for (const Row &row : rows) {
        for (int present = 0; present < 4; ++present) {
            // Counts in the order of the expected values: 0 is both, 1 the user only, 2 the
            // machine only, 3 neither.
            const bool user = present == 0 || present == 1, machine = present == 0 || present == 2;
            const char *expected[] = {row.both, row.userOnly, row.machineOnly, row.neither};
            // A user without a realm of their own is a first use: that is
            // the initial configuration's to test.
            if (!expected[present])
                continue;
            SCOPED_TRACE(std::string(row.name) + (user ? " user" : "") + (machine ? " machine" : ""));
            // Comes before the folders change, so that the next load starts from nothing.
            krb5::config::unload();
            const std::filesystem::path dir = root_ / std::to_string(n++);
            std::filesystem::create_directories(dir / "machine");
            std::filesystem::create_directories(dir / "user");
            setenv("KAVTEC_MACHINE_DIR", (dir / "machine").c_str(), 1);
            setenv("KAVTEC_USER_DIR", (dir / "user").c_str(), 1);
            const std::string value = std::string("\"") + row.name + "\"=";
            // The user's line follows the base directly and so lands in the user's key. A "-"
            // deletes the value, which matters where the base has set it, as with DefRealm.
            // USER.REALM gets a key so that the user's choice names a configured realm.
            std::string text = std::string(kBase) + "\"" + row.name + "\"=" + (user ? row.userData : "-") +
                               "\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5]\n" + value +
                               (machine ? row.machineData : "-") +
                               "\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\REALMS\\USER.REALM]\n";
            test::importRegText(text);
            ASSERT_EQ(krb5::config::load(false), 0) << krb5::config::lastLoadError();
            // The snapshot is a temporary that lasts to the end of this statement. That is enough,
            // as read returns a string of its own.
            EXPECT_EQ(row.read(*krb5::config::snapshot()), expected[present]);
        }
    }
    EXPECT_EQ(test::RecordedUi::get().initialConfigCalls, 0);
}

} // namespace

// The stored configuration as a report reads it: every value the
// configuration ignores, where it is, and what is stored beside the loaded
// values.
#include "config/registry_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kavtec::test::DesktopTest;

class StoredReportTest : public DesktopTest {};

// Mixes good and bad values in both scopes, then checks that the report gives the good ones in its
// own fields and lists the bad ones with their place.
TEST_F(StoredReportTest, NamesEveryIgnoredValueWithItsPlaceTypeAndSize)
{
    kavtec::test::importRegText(
        "REGEDIT4\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5]\n\"DefRealm\"=\"A.TEST\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\DEFAULTS]\n\"AddresslessTickets\"=dword:00000000\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\REALMS\\A.TEST]\n\"PasswordProtocol\"=\"kpasswd\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\REALMS\\B.TEST]\n\"Kdc\"=\"kdc.b.test\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\REALMS\\B.TEST\\DEFAULTS]\n\"ClockSkew\"=\"5\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\DOMAIN_TO_REALM]\n\".a.test\"=\"A.TEST\"\n"
        "\"odd.test\"=dword:00000001\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5]\n\"DefCacheMedia\"=dword:00000002\n"
        "\"StandardCache\"=\"default\"\n");
    CfgStoredReport *report = nullptr;
    ASSERT_EQ(kvCfgGetStoredReport(&report), 0);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(std::string(report->machinePath), root_.string() + "/machine/registry.db");
    EXPECT_EQ(report->machineConfigured, 1);
    // The stored dword 0 is reported as 0, so it was read and not ignored.
    EXPECT_EQ(report->addressless, 0);
    ASSERT_EQ(report->realmCount, 2);
    EXPECT_STREQ(report->realms[0], "A.TEST");
    EXPECT_STREQ(report->passwordProtocols[0], "kpasswd");
    // B.TEST has no PasswordProtocol and gets an empty string, not null, so the array can be read
    // at each realm's index.
    EXPECT_STREQ(report->passwordProtocols[1], "");
    ASSERT_EQ(report->domainCount, 1) << "only string values map a domain";
    EXPECT_STREQ(report->domains[0], ".a.test");
    EXPECT_STREQ(report->domainRealms[0], "A.TEST");
    EXPECT_STREQ(report->userStandardCache, "default");

    struct Expected {
        // 1 stands for the machine and 2 for the user.
        int32_t scope;
        std::string key, name;
        // The type and size as stored, in bytes: "kdc.b.test" is 10 characters and a terminator,
        // so 11; "5" takes 2; a dword takes 4.
        uint32_t type, size;
    };
    const std::string krb5 = "SOFTWARE\\Lumetra\\KAVTEC\\KRB5";
    const std::vector<Expected> expected = {
        {1, krb5 + "\\REALMS\\B.TEST", "Kdc", 1, 11},
        {1, krb5 + "\\REALMS\\B.TEST\\DEFAULTS", "ClockSkew", 1, 2},
        {2, krb5, "DefCacheMedia", 4, 4},
    };
    // Guards the index below. The count of 3 also shows that the dword under DOMAIN_TO_REALM is
    // left out of this list.
    ASSERT_EQ(report->ignoredCount, int32_t(expected.size()));
    // Compares by position, so the order counts as well: the machine's values come before the
    // user's.
    for (size_t i = 0; i < expected.size(); ++i) {
        const CfgIgnoredValue &v = report->ignored[i];
        EXPECT_EQ(v.scope, expected[i].scope) << i;
        EXPECT_EQ(v.key, expected[i].key) << i;
        EXPECT_EQ(v.name, expected[i].name) << i;
        EXPECT_EQ(v.type, expected[i].type) << i;
        EXPECT_EQ(v.size, expected[i].size) << i;
        EXPECT_NE(std::string(v.expected), "") << i;
    }
    // Takes the address of the pointer, frees the report and clears the pointer.
    EXPECT_EQ(kvCfgFreeStoredReport(&report), 0);
    EXPECT_EQ(report, nullptr);
    // With nowhere to put the report the call returns 113, while freeing nothing succeeds.
    EXPECT_EQ(kvCfgGetStoredReport(nullptr), 113);
    EXPECT_EQ(kvCfgFreeStoredReport(nullptr), 0);
}

} // namespace

// kvk config import against a table of krb5.conf files as sites write them
// (several realms, ports, comments, includes, domain_realm entries with and
// without a leading dot), each compared with the registry export it
// results in; the preview writes nothing; a malformed file names its line.
#include "lab.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace kavtec::test;

namespace {

std::string fixture(const std::string &name) { return sourceDir() + "/tests/config/fixtures/krb5conf/" + name; }

struct Out {
    int status;
    std::string text;
};
Out run(const std::string &command)
{
    Out o;
    o.status = runProgram({"bash", "-c", command + " 2>&1"}, &o.text);
    return o;
}
std::string kvk() { return binaryDir() + "/tools/kvk/kvk "; }
std::string exportKey(const std::string &key)
{
    return run(binaryDir() + "/platform/kvreg/kvreg export 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\" +
               key + "'")
        .text;
}

class ConfigImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        Lab::get().realm("TEST.REALM");
        Lab::get().configureRealms("TEST.REALM");
        // site.conf includes a file by its absolute name.
        std::ifstream in(fixture("site.conf"));
        std::stringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        s.replace(s.find("@DIR@"), 5, sourceDir() + "/tests/config/fixtures/krb5conf");
        std::ofstream(dir_ / "site.conf") << s;
    }
    TempDir dir_{"kv-krb5conf"};
};

TEST_F(ConfigImport, FilesAsSitesWriteThemBecomeTheseRegistryKeys)
{
    struct Case {
        std::string file;
        std::vector<std::pair<std::string, std::string>> keys; // key below KRB5, its export
        std::vector<std::string> notes;
    } cases[] = {
        {dir_ / "site.conf",
         {{"REALMS\\LAB.EXAMPLE.ORG", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\REALMS\\LAB."
                                      "EXAMPLE.ORG]\n\"Kdc\"=hex(7):31,30,2e,31,2e,32,2e,33,3a,37,35,30,00,00\n"
                                      "\"AdminServer\"=\"pw.lab.example.org\"\n\"PasswordProtocol\"=\"kpasswd\"\n\n"},
          {"REALMS\\INCLUDED.TEST", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\REALMS\\INCLUDED."
                                    "TEST]\n\"Kdc\"=hex(7):69,6e,63,2e,74,65,73,74,00,00\n\n"}},
         {"[libdefaults] dns_lookup_kdc is not mapped", "EXAMPLE.COM admin_server port 749 is not mapped",
          "INCLUDED.TEST kdc [::1]:88 is not mapped", "section [logging] is not mapped",
          "LAB.EXAMPLE.ORG auth_to_local is not mapped",
          "realm LAB.EXAMPLE.ORG: KDCs 10.1.2.3:750; password changes kpasswd at pw.lab.example.org:464"}},
        {fixture("debian.conf"),
         {{"REALMS\\ZONE.MIT.EDU", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\REALMS\\ZONE.MIT."
                                   "EDU]\n\"Kdc\"=hex(7):63,61,73,69,6f,2e,6d,69,74,2e,65,64,75,00,73,65,69,6b,6f,2e,"
                                   "6d,\\\n  69,74,2e,65,64,75,00,00\n\"AdminServer\"=\"kerberos.mit.edu\"\n\"PasswordProtocol\"=\"kpasswd\"\n\n"},
          {"REALMS\\CSAIL.MIT.EDU", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\REALMS\\CSAIL."
                                    "MIT.EDU]\n\"AdminServer\"=\"kerberos.csail.mit.edu\"\n\"PasswordProtocol\"=\"kpasswd\"\n\n"}},
         {"[libdefaults] kdc_timesync is not mapped", "CSAIL.MIT.EDU: no kdc",
          "domain_realm mit.edu: a name without a leading dot also maps the hosts in mit.edu here"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        Out o = run(kvk() + "config import " + c.file);
        ASSERT_EQ(o.status, 0) << o.text;
        for (const auto &note : c.notes)
            EXPECT_NE(o.text.find(note), std::string::npos) << note << "\n" << o.text;
        for (const auto &[key, exported] : c.keys)
            EXPECT_EQ(exportKey(key), exported) << key;
    }
    // The default realm of the last file, and the domain maps of both.
    EXPECT_EQ(run(binaryDir() + "/platform/kvreg/kvreg get 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5' "
                                "DefRealm")
                  .text,
              "ATHENA.MIT.EDU\n");
    const std::string map = exportKey("DOMAIN_TO_REALM");
    for (const char *line : {"\".example.com\"=\"EXAMPLE.COM\"", "\"example.com\"=\"EXAMPLE.COM\"",
                             "\"stray.example.net\"=\"OTHER.NET\"", "\".csail.mit.edu\"=\"CSAIL.MIT.EDU\"",
                             "\"mit.edu\"=\"ATHENA.MIT.EDU\""})
        EXPECT_NE(map.find(line), std::string::npos) << line << "\n" << map;
    const std::string example = exportKey("REALMS\\EXAMPLE.COM");
    EXPECT_NE(example.find("\"AdminServer\"=\"kadmin.example.com\""), std::string::npos) << example;
}

TEST_F(ConfigImport, ThePreviewWritesNothingAndABrokenFileNamesItsLine)
{
    const std::string before = exportKey("REALMS");
    Out o = run(kvk() + "config import --dry-run " + fixture("debian.conf"));
    ASSERT_EQ(o.status, 0) << o.text;
    EXPECT_NE(o.text.find("would write realm ZONE.MIT.EDU: KDCs casio.mit.edu, seiko.mit.edu"), std::string::npos)
        << o.text;
    o = run(kvk() + "config import " + fixture("unclosed.conf"));
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.text.find("unclosed.conf: a '{' is not closed"), std::string::npos) << o.text;
    o = run(kvk() + "config import " + (dir_ / "missing.conf"));
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.text.find("missing.conf: cannot be read"), std::string::npos) << o.text;
    EXPECT_EQ(exportKey("REALMS"), before);
}

} // namespace

namespace {

TEST(ConfigShow, StoredValuesOfTheWrongTypeAreNamedAndTheOptionsSaidInWords)
{
    Lab::get().realm("TEST.REALM");
    Lab::get().configureRealms("TEST.REALM");
    const std::string kvreg = binaryDir() + "/platform/kvreg/kvreg ";
    // The common slip: a Kdc written as a plain string.
    ASSERT_EQ(run(kvreg + "set 'HKLM\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\REALMS\\SLIP.TEST' Kdc kdc.slip.test").status, 0);
    Out o = run(kvk() + "config show");
    EXPECT_EQ(o.status, 0) << o.text;
    EXPECT_NE(o.text.find("KDC options added:   renewable-ok (KDCDefOpts 0x00000010)"), std::string::npos) << o.text;
    EXPECT_NE(o.text.find("REALMS\\SLIP.TEST\\Kdc is ignored: it is a string of 14 bytes, it must be a multi-string"),
              std::string::npos)
        << o.text;
    EXPECT_NE(o.text.find("realm TEST.REALM: KDCs 127.0.0.1:"), std::string::npos) << o.text;
    run(kvreg + "delete 'HKLM\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\REALMS\\SLIP.TEST'");
}

} // namespace

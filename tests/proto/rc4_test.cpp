// rc4-hmac against the test realm's KDC: an account whose only key is
// rc4-hmac gets no ticket while the realm does not allow weak crypto (the
// type is not even offered), gets one once AllowWeakCrypto is set, and a
// ticket of that type already in the cache is refused by name when the
// setting is off again.
#include "lab.h"

#include "krb5/core/messages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

using namespace kavtec::test;

namespace {

void configure(int allowWeakCrypto)
{
    KdcRealm &realm = Lab::get().realm("TEST.REALM");
    ConfigSeed seed;
    seed.defaultRealm = "TEST.REALM";
    seed.principal = "rc4user";
    seed.kdcTimeout = 5;
    seed.tgsEncTypes = {18, 17};
    seed.allowWeakCrypto = allowWeakCrypto;
    seed.realms = {{"TEST.REALM", {realm.kdcAddress()}}};
    Lab::get().configure(seed);
}

// rc4user@TEST.REALM with an rc4-hmac key alone: added through a copy of the
// realm's configuration whose default keys are that type only.
void addRc4OnlyUser()
{
    static bool added = false;
    if (added)
        return;
    KdcRealm &realm = Lab::get().realm("TEST.REALM");
    std::ifstream in(realm.krb5Conf());
    std::stringstream text;
    text << in.rdbuf();
    const std::string conf = realm.dir() + "/rc4-only.conf";
    std::ofstream(conf) << std::regex_replace(text.str(), std::regex("default_keys = [^\n]*"),
                                              "default_keys = arcfour-hmac-md5:pw-salt");
    ASSERT_EQ(runProgram({"kadmin.heimdal", "--config-file=" + conf, "-l", "add", "--password=" + KdcRealm::password(),
                          "--use-defaults", "rc4user"}),
              0);
    added = true;
}

int32_t kinitRc4User(Ctx *ctx) { return kinit(ctx, KdcRealm::password()); }

TEST(Rc4Hmac, AnRc4OnlyAccountNeedsTheRealmToAllowWeakCrypto)
{
    addRc4OnlyUser();
    configure(0);
    {
        Context c("rc4user", "TEST.REALM", "rc4.cch");
        ASSERT_EQ(c.status, 0);
        EXPECT_EQ(kinitRc4User(c.ctx), 14); // offered AES only: the KDC has no common type
    }

    configure(1);
    Context c("rc4user", "TEST.REALM", "rc4.cch");
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(kinitRc4User(c.ctx), 0);
    EXPECT_EQ(getTicket(c.ctx, "TEST.REALM", {"host", "localhost"}), 0);
    bool sawRc4 = false;
    for (const auto &cred : listCache(c.ctx))
        sawRc4 = sawRc4 || cred.key.size() == 16;
    EXPECT_TRUE(sawRc4);

    // The cached ticket-granting ticket is of the weak type: with the
    // setting off, using it is refused with the code that names it.
    configure(0);
    Context later("rc4user", "TEST.REALM", "rc4.cch");
    EXPECT_EQ(getTicket(later.ctx, "TEST.REALM", {"HTTP", "localhost"}), 236);
    EXPECT_NE(kavtec::krb5::messageFor(236).find("AllowWeakCrypto"), std::string::npos);
    configure(-1);
}

} // namespace

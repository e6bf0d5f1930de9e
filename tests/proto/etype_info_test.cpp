// The password key of the initial request's preauthentication, as the KDC
// names it in its PREAUTH_REQUIRED error: the first ETYPE-INFO2 entry the
// request can use (with its own salt and string-to-key parameters, not a
// later entry's), whatever an ETYPE-INFO beside it says; else the old
// ETYPE-INFO, whose entry without a salt means the client's default salt.
// The KDC checks the timestamp with the key it means, over UDP and TCP.
#include "lab.h"
#include "peers/kdc/preauth_kdc.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace kavtec::test;

namespace {

constexpr int32_t kEtypeInfo = 11;
constexpr int32_t kEtypeInfo2 = 19;
constexpr int32_t kPreauthAccepted = 60; // the peer's answer to the right key
const std::string kPassword = "etype-info password";

void configure(const std::string &kdc)
{
    ConfigSeed seed;
    seed.defaultRealm = "TEST.REALM";
    seed.kdcTimeout = 5;
    seed.tgsEncTypes = {3, 1};
    seed.asEncTypes = {18, 17, 3};
    seed.allowWeakCrypto = 1; // the old-style KDC's DES
    seed.udpPreferenceLimit = 1465;
    seed.realms = {{"TEST.REALM", {kdc}}};
    Lab::get().configure(seed);
}

TEST(KdcKeyInfo, ThePreauthenticationIsMadeWithTheKeyTheKdcNames)
{
    struct Case {
        const char *what;
        std::vector<PreauthKdc::KeyInfo> info;
        PreauthKdc::Key key; // what the KDC checks the timestamp with
    } cases[] = {
        {"ETYPE-INFO2, two AES-256 entries: the first one's salt",
         {{kEtypeInfo2, derSequenceOf({etypeInfo2Entry(18, "FIRST.SALT"), etypeInfo2Entry(18, "SECOND.SALT")})}},
         {18, "FIRST.SALT", {}}},
        {"ETYPE-INFO2, two AES-256 entries of one salt: the first one's iteration count",
         {{kEtypeInfo2, derSequenceOf({etypeInfo2Entry(18, "SALT", iterationCount(5000)),
                                       etypeInfo2Entry(18, "SALT", iterationCount(4096))})}},
         {18, "SALT", iterationCount(5000)}},
        {"ETYPE-INFO2, an unknown etype first: the next entry, not the last",
         {{kEtypeInfo2, derSequenceOf({etypeInfo2Entry(99, "UNKNOWN"), etypeInfo2Entry(17, "AES128.SALT"),
                                       etypeInfo2Entry(18, "AES256.SALT")})}},
         {17, "AES128.SALT", {}}},
        {"ETYPE-INFO, an entry without a salt: the default salt",
         {{kEtypeInfo, derSequenceOf({etypeInfoEntry(3, std::nullopt)})}}, {3, "TEST.REALMalice", {}}},
        {"ETYPE-INFO, an entry with a salt: that salt", {{kEtypeInfo, derSequenceOf({etypeInfoEntry(3, "OLD.SALT")})}},
         {3, "OLD.SALT", {}}},
        {"ETYPE-INFO before ETYPE-INFO2: the ETYPE-INFO2 entry",
         {{kEtypeInfo, derSequenceOf({etypeInfoEntry(18, "OLD.SALT")})},
          {kEtypeInfo2, derSequenceOf({etypeInfo2Entry(18, "NEW.SALT")})}},
         {18, "NEW.SALT", {}}},
    };
    for (const auto &c : cases) {
        for (const std::string transport : {"udp/", "tcp/"}) {
            SCOPED_TRACE(c.what + (" over " + transport));
            PreauthKdc kdc(c.info, kPassword, c.key);
            configure(transport + "127.0.0.1:" + std::to_string(kdc.port()));
            Context ctx("alice", "TEST.REALM", "etype-info.cch");
            ASSERT_EQ(ctx.status, 0);
            EXPECT_EQ(kinit(ctx.ctx, kPassword), kPreauthAccepted);
            EXPECT_EQ(kdc.accepted(), 1);
            EXPECT_EQ(kdc.refused(), 0);
            // The request without padata, then the one with the timestamp.
            EXPECT_EQ(transport == "udp/" ? kdc.datagrams() : kdc.connections(), 2);
        }
    }
}

} // namespace

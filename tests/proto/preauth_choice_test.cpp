// How the preauthentication step chooses the password key from what a KDC
// names in ETYPE-INFO2: only among the request's etypes, and only with a
// PBKDF2 iteration count inside the realm's limits.
#include "krb5/config/iteration_limits.h"
#include "krb5/proto/preauth.h"
#include "krb5/proto/seal.h"
#include "lab.h"
#include "peers/kdc/preauth_kdc.h"
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kavtec::test;
namespace proto = kavtec::krb5::proto;

namespace {

class PreauthChoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        Lab::get(); // the private registry scopes
        // The 10 is the length of "TEST.REALM"; the name components follow and nullptr ends the
        // list.
        ASSERT_EQ(k5BuildPrincipal(&client_, 10, "TEST.REALM", "alice", nullptr), 0);
    }
    void TearDown() override { k5FreePrincipal(client_); }

    // Runs the build step over an ETYPE-INFO2 and an encrypted-timestamp
    // request; the timestamp's etype is left in sealedWith.
    int32_t build(std::vector<uint8_t> info, proto::KeyChoice &chosen, int32_t &sealedWith)
    {
        // Order counts: the first type, 18, is used when the KDC names none of the two. Types 1, 3
        // and 23 in the cases below are foreign because they are not listed here.
        const int32_t offered[] = {18, 17};
        const std::string password = "secret";
        // The entry points into info, which is a by-value parameter and so lives until build()
        // returns.
        PAData infoEntry{proto::kPaEtypeInfo2, int32_t(info.size()), info.data()};
        PAData wanted{proto::kPaEncTimestamp, 0, nullptr};
        PAData *current[] = {&infoEntry, &wanted};
        std::vector<PAData *> out;
        proto::PasswordKeys keys({reinterpret_cast<const uint8_t *>(password.data()), password.size()});
        const proto::PreauthInput input{client_, offered, keys};
        const int32_t rc = proto::buildPadata(input, current, out, chosen);
        // Zero remains when the step yields no entry that decodes as EncryptedData, which is what
        // the refused cases expect.
        sealedWith = 0;
        for (PAData *p : out) {
            EncryptedData *sealed = nullptr;
            if (kavtec::krb5::der::decodeEncryptedData({p->contents, size_t(p->length)}, &sealed) == 0) {
                sealedWith = sealed->etype;
                // The ciphertext goes first, since its pointer is held in the structure freed
                // next.
                k5Free(sealed->ciphertext);
                k5Free(sealed);
            }
            k5Free(p->contents);
            k5Free(p);
        }
        // Returned only after the loop, so entries left in out are freed when the step fails as
        // well.
        return rc;
    }

    Principal *client_ = nullptr;
};

// A salt named for a type outside the request must not reach the key. In the second case the KDC
// lists 1 then 17: 1 is skipped with its salt, and 17 wins although the request puts 18 first.
TEST_F(PreauthChoice, OnlyEntriesForTheRequestsTypesAreUsed)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> info;
        int32_t etype;     // of the timestamp
        std::string salt;  // chosen; empty: the default one
    } cases[] = {
        {"DES alone: the request's first type, default salt", derSequenceOf({etypeInfo2Entry(3, "EVIL")}), 18, ""},
        {"DES before AES: the AES entry",
         derSequenceOf({etypeInfo2Entry(1, "EVIL"), etypeInfo2Entry(17, "TEST.REALMerin")}), 17,
         "TEST.REALMerin"},
        {"an unknown type before AES", derSequenceOf({etypeInfo2Entry(23, "EVIL"), etypeInfo2Entry(18, "SALT")}), 18,
         "SALT"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        proto::KeyChoice chosen;
        int32_t sealedWith = 0;
        ASSERT_EQ(build(c.info, chosen, sealedWith), 0);
        EXPECT_EQ(sealedWith, c.etype);
        EXPECT_EQ(std::string(chosen.salt.begin(), chosen.salt.end()), c.salt);
    }
}

TEST_F(PreauthChoice, IterationCountsOutsideTheRealmsLimitsAreRefused)
{
    // Limits are written to the machine scope, where the build step and iterationLimits() look
    // them up.
    std::unique_ptr<kavtec::reg::Store> machine;
    ASSERT_EQ(kavtec::reg::Store::open(kavtec::reg::Scope::Machine, machine), kavtec::reg::Status::Ok);
    const std::string realmDefaults = "SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\REALMS\\TEST.REALM\\DEFAULTS";
    struct Case {
        const char *name;
        uint32_t iterations;
        uint32_t realmMinimum; // 0: not set
        int32_t status;
    } cases[] = {
        {"one iteration", 1, 0, 116},
        {"just below the floor", 4095, 0, 116},
        {"the floor, named", 4096, 0, 0},
        {"far above the ceiling", 1u << 24, 0, 116},
        {"one iteration where the realm allows it", 1, 1, 0},
        {"below what the realm allows", 99, 100, 116},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets or clears the minimum itself, so none inherits it from the one before.
        // The delete's result is ignored because the value may not exist yet.
        if (c.realmMinimum != 0)
            ASSERT_EQ(machine->setDword(realmDefaults, "PBKDF2MinIterations", c.realmMinimum), kavtec::reg::Status::Ok);
        else
            machine->deleteValue(realmDefaults, "PBKDF2MinIterations");
        proto::KeyChoice chosen;
        int32_t sealedWith = 0;
        // The entry carries no salt, leaving the iteration count as the only thing that differs
        // between cases.
        EXPECT_EQ(build(derSequenceOf({etypeInfo2Entry(18, std::nullopt, iterationCount(c.iterations))}), chosen,
                        sealedWith),
                  c.status);
        // A refusal must also leave no timestamp behind: sealedWith is 18 on success and 0
        // otherwise.
        EXPECT_EQ(sealedWith, c.status == 0 ? 18 : 0);
    }
    // The ceiling moves with the machine's setting as well (checked without
    // paying for 2^21 rounds: only the limits are asked for).
    ASSERT_EQ(machine->setDword("SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\DEFAULTS", "PBKDF2MaxIterations", 1u << 21),
              kavtec::reg::Status::Ok);
    EXPECT_EQ(kavtec::krb5::config::iterationLimits("TEST.REALM").maximum, 1u << 21);
    // One above the new ceiling, 2097153, is still refused, so the setting moves the limit and
    // does not remove it.
    EXPECT_EQ(proto::checkIterations(18, iterationCount((1u << 21) + 1), client_), 116);
    // Both values are removed at the end, the minimum of 100 from the last case included, so that
    // later tests in this process do not read them.
    machine->deleteValue("SOFTWARE\\Lumetra\\KAVTEC\\KRB5\\DEFAULTS", "PBKDF2MaxIterations");
    machine->deleteValue(realmDefaults, "PBKDF2MinIterations");
}

} // namespace

// The first use of the library by a user whose principal, realm or cache
// name is not saved yet.
#include "config/registry_fixture.h"

#include "krb5/config/config.h"
#include "krb5/core/process.h"

#include <cctype>
#include <fcntl.h>
#include <sys/wait.h>

namespace {

using namespace kavtec;
using test::DesktopTest;

constexpr const char *kUser = "[HKEY_CURRENT_USER\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5]\n";
constexpr const char *kRestart = "You may need to restart your application to configure it to use Lumetra Kavtec.";

class InitialConfigTest : public DesktopTest {
protected:
    // basic.reg with some user values removed, and the caches placed in the
    // test's folder through a variable.
    void importWithout(const std::string &userValues)
    {
        test::importFixture("basic.reg");
        test::importRegText(std::string("REGEDIT4\n\n") + kUser + userValues +
                            "\"UserDir\"=\"${KAVTEC_TEST_CACHES}/\"\n");
    }
    std::string caches() const { return (root_ / "caches").string(); }
};

TEST_F(InitialConfigTest, MissingCacheNameIsCompletedWithoutAsking)
{
    importWithout("\"DefCacheName\"=-\n");
    ASSERT_EQ(krb5::config::load(false), 0) << krb5::config::lastLoadError();
    EXPECT_EQ(test::RecordedUi::get().initialConfigCalls, 0);
    const std::string expected = caches() + "/alice@EXAMPLE.COM.cch";
    auto cfg = krb5::config::snapshot();
    EXPECT_EQ(cfg->current.cacheName, expected);
    EXPECT_EQ(cfg->registry.cacheName, expected);
    EXPECT_EQ(cfg->cacheList, std::vector<std::string>{expected});

    // Once complete, a later load changes nothing and adds nothing.
    krb5::config::unload();
    ASSERT_EQ(krb5::config::load(false), 0);
    EXPECT_EQ(krb5::config::snapshot()->cacheList, std::vector<std::string>{expected});
}

TEST_F(InitialConfigTest, ACacheTheListKnowsInAnotherCaseIsNotAddedAgain)
{
    importWithout("\"DefCacheName\"=-\n");
    std::string known = caches() + "/ALICE@example.com.CCH";
    for (char &c : known)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    std::vector<uint8_t> list(known.begin(), known.end());
    list.insert(list.end(), {0, 0});
    ASSERT_EQ(test::openStore(reg::Scope::User)
                  ->setValue("SOFTWARE\\Lumetra\\KAVTEC\\KRB5", "CacheList", reg::REG_MULTI_SZ, list),
              reg::Status::Ok);
    ASSERT_EQ(krb5::config::load(false), 0) << krb5::config::lastLoadError();
    EXPECT_EQ(krb5::config::currentDefaults().cacheName, caches() + "/alice@EXAMPLE.COM.cch");
    EXPECT_EQ(krb5::config::snapshot()->cacheList, std::vector<std::string>{known});
}

TEST_F(InitialConfigTest, MissingPrincipalAsksAndStoresTheAnswer)
{
    importWithout("\"DefPrincipal\"=-\n");
    auto &ui = test::RecordedUi::get();
    ui.answerPrincipal = "a/b";
    ui.answerRealm = "OTHER.ORG";
    ASSERT_EQ(krb5::config::load(false), 0) << krb5::config::lastLoadError();

    EXPECT_EQ(ui.initialConfigCalls, 1);
    EXPECT_EQ(ui.proposedPrincipal, krb5::loginName());
    EXPECT_EQ(ui.proposedRealm, "EXAMPLE.COM");
    EXPECT_EQ(ui.realms, (std::vector<std::string>{"EXAMPLE.COM", "OTHER.ORG"}));

    // The cache is named after the answer, made safe for a file name.
    const std::string cache = caches() + "/a b@OTHER.ORG.cch";
    auto cfg = krb5::config::snapshot();
    EXPECT_EQ(cfg->current.principal, "a/b");
    EXPECT_EQ(cfg->current.realm, "OTHER.ORG");
    EXPECT_EQ(cfg->current.cacheName, cache);
    EXPECT_EQ(cfg->cacheList, std::vector<std::string>{cache});
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(InitialConfigTest, MissingRealmProposesTheMachineRealm)
{
    importWithout("\"DefRealm\"=dword:00000001\n"); // the wrong type: missing
    auto &ui = test::RecordedUi::get();
    ui.answerPrincipal = "alice";
    ui.answerRealm = "EXAMPLE.COM";
    ASSERT_EQ(krb5::config::load(false), 0) << krb5::config::lastLoadError();
    EXPECT_EQ(ui.proposedPrincipal, "alice");
    EXPECT_EQ(ui.proposedRealm, "EXAMPLE.COM");
    EXPECT_EQ(krb5::config::currentDefaults().cacheName, caches() + "/alice@EXAMPLE.COM.cch");
}

TEST_F(InitialConfigTest, CancelShowsTheRestartMessageAndTheLoadFails)
{
    importWithout("\"DefPrincipal\"=-\n");
    EXPECT_EQ(krb5::config::load(false), 230);
    EXPECT_FALSE(krb5::config::isLoaded());
    auto &ui = test::RecordedUi::get();
    EXPECT_EQ(ui.initialConfigCalls, 1);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, kRestart);
    EXPECT_EQ(ui.messages[0].caption, "Lumetra Kavtec");
    EXPECT_NE(krb5::config::lastLoadError().find("cancelled"), std::string::npos);
    reg::Value v;
    EXPECT_NE(test::openStore(reg::Scope::User)->getValue("SOFTWARE\\Lumetra\\KAVTEC\\KRB5", "DefPrincipal", v),
              reg::Status::Ok);
}

// The default provider without a terminal answers "cancel" and shows the
// message on stderr.
TEST_F(InitialConfigTest, WithoutATerminalTheDefaultProviderCancels)
{
    importWithout("\"DefPrincipal\"=-\n");
    const auto errPath = root_ / "stderr.txt";
    const pid_t child = fork();
    if (child == 0) {
        setsid(); // no controlling terminal from here on
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        k5osSetUiProvider(nullptr);
        _exit(krb5::config::load(false) == 230 && !krb5::config::isLoaded() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(test::readFile(errPath).find(std::string("Lumetra Kavtec: ") + kRestart), std::string::npos)
        << test::readFile(errPath);
}

} // namespace

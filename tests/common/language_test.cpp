// Choosing and loading language modules: the search order, the events it
// reports, the version check and the registry's say.
#include "common/diagnostics.h"
#include "common/language.h"
#include "temp_tree.h"
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

struct Event {
    unsigned number;
    unsigned type;
    std::vector<std::string> arguments;
};

constexpr std::uint64_t kModuleVersion = 0x0006001400000000ull; // 6.20.0.0

class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("KAVTEC_USER_DIR", tree.path("user").c_str(), 1);
        setenv("KAVTEC_MACHINE_DIR", tree.path("machine").c_str(), 1);
        unsetenv("LC_MESSAGES");
        unsetenv("LANG");
        setDiagnosticSinkForTests([this](unsigned number, unsigned type, const std::vector<std::string> &args) {
            events.push_back({number, type, args});
        });
        module.path = tree.path("lib/liblcs.so");
        module.fileVersion = kModuleVersion;
        tree.write("lib/liblcs.so", "");
    }
    void TearDown() override
    {
        ReleaseLanguageResources();
        setDiagnosticSinkForTests(nullptr);
        unsetenv("LC_ALL");
    }

    void load(const char *locale)
    {
        setenv("LC_ALL", locale, 1);
        events.clear();
        LoadLanguageResources(module, "lcs_");
    }
    std::vector<unsigned> numbers() const
    {
        std::vector<unsigned> out;
        for (const auto &e : events)
            out.push_back(e.number);
        return out;
    }
    std::string code() const
    {
        char buffer[16];
        GetLanguageCode(buffer, sizeof buffer);
        return buffer;
    }
    std::string nlr(const char *version, const char *body = "3000=Jetzt &synchronisieren\n") const
    {
        return std::string("NLR 1\nFileVersion ") + version + "\n" + body;
    }
    void setUserLanguage(const char *language)
    {
        std::unique_ptr<kavtec::reg::Store> store;
        ASSERT_EQ(kavtec::reg::Store::open(kavtec::reg::Scope::User, store), kavtec::reg::Status::Ok);
        ASSERT_EQ(store->setString("Software\\Lumetra", "Language", language), kavtec::reg::Status::Ok);
    }

    TempTree tree;
    Module module;
    std::vector<Event> events;
};

TEST_F(LanguageTest, GermanWithoutFilesLooksInFourPlacesAndKeepsTheBuiltInTexts)
{
    load("de_DE.UTF-8");
    EXPECT_EQ(numbers(), (std::vector<unsigned>{37001, 37001, 37001, 37001, 37002}));
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].arguments[0], tree.path("lib/NLR/lcs_DE.nlr"));
    EXPECT_EQ(events[1].arguments[0], tree.path("lib/lcs_DE.nlr"));
    EXPECT_EQ(events[2].arguments[0], tree.path("lib/NLR/lcs_DEU.nlr"));
    EXPECT_EQ(events[3].arguments[0], tree.path("lib/lcs_DEU.nlr"));
    EXPECT_EQ(events[4].arguments, std::vector<std::string>{"lcs_DE.nlr"});
    EXPECT_EQ(GetResourceModule(), nullptr);
    EXPECT_EQ(code(), "en");
    EXPECT_FALSE(ResourceString(3000));
}

TEST_F(LanguageTest, EnglishWithoutFilesReportsNothing)
{
    load("en_US.UTF-8");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(GetResourceModule(), nullptr);
}

TEST_F(LanguageTest, TwoLetterFileInTheLanguageFolderIsUsedAndCutsTheCode)
{
    tree.write("lib/NLR/lcs_DE.nlr", nlr("6.20.0.0"));
    load("de_DE.UTF-8");
    EXPECT_EQ(numbers(), (std::vector<unsigned>{37000, 37004}));
    ASSERT_NE(GetResourceModule(), nullptr);
    EXPECT_EQ(code(), "DE");
    EXPECT_EQ(ResourceString(3000).value_or(""), "Jetzt &synchronisieren");
    EXPECT_FALSE(ResourceString(3001));

    ReleaseLanguageResources();
    EXPECT_EQ(GetResourceModule(), nullptr);
    EXPECT_EQ(code(), "en");
}

TEST_F(LanguageTest, ThreeLetterFileBesideTheModuleComesAfterThreeMisses)
{
    tree.write("lib/lcs_DEU.nlr", nlr("6.20.0.0"));
    load("de_DE");
    EXPECT_EQ(numbers(), (std::vector<unsigned>{37001, 37001, 37001, 37000, 37004}));
    EXPECT_EQ(code(), "DEU");
}

TEST_F(LanguageTest, AVersionThatDiffersOnlyInItsBuildIsRefused)
{
    tree.write("lib/NLR/lcs_DE.nlr", nlr("6.20.1.0"));
    load("de_DE");
    ASSERT_EQ(numbers(), (std::vector<unsigned>{37000, 37004, 37003}));
    const Event &refused = events[2];
    EXPECT_EQ(refused.type, kEventTypeError);
    EXPECT_EQ(refused.arguments,
              (std::vector<std::string>{tree.path("lib/NLR/lcs_DE.nlr"), "6.20.1", module.path, "6.20.0"}));
    EXPECT_EQ(GetResourceModule(), nullptr);
}

TEST_F(LanguageTest, ADamagedFileIsReportedAndNotUsed)
{
    tree.write("lib/NLR/lcs_DE.nlr", "NLR 1\nFileVersion 6.20.0.0\n3000 has no equals sign\n");
    load("de_DE");
    EXPECT_EQ(numbers(), (std::vector<unsigned>{37000, 37005}));
    EXPECT_EQ(GetResourceModule(), nullptr);
}

TEST_F(LanguageTest, TheUsersRegistryValueChoosesTheLanguage)
{
    setUserLanguage("fra");
    tree.write("lib/NLR/lcs_FR.nlr", nlr("6.20.0.0", "3000=Synchroniser &maintenant\n"));
    load("de_DE");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].number, 37007u);
    EXPECT_EQ(events[0].arguments, (std::vector<std::string>{"FRA", "Software\\Lumetra\\Language"}));
    EXPECT_EQ(ResourceString(3000).value_or(""), "Synchroniser &maintenant");
}

TEST_F(LanguageTest, TheMachinesFileDestinationNamesTheFolder)
{
    std::string folder = tree.path("elsewhere");
    {
        std::unique_ptr<kavtec::reg::Store> store;
        ASSERT_EQ(kavtec::reg::Store::open(kavtec::reg::Scope::Machine, store), kavtec::reg::Status::Ok);
        ASSERT_EQ(store->setString("Software\\Lumetra\\Setup\\QNS\\FileDest", "lcs_DE.nlr", folder),
                  kavtec::reg::Status::Ok);
    }
    tree.write("elsewhere/lcs_DE.nlr", nlr("6.20.0.0"));
    load("de_DE");
    EXPECT_EQ(numbers(), (std::vector<unsigned>{37006, 37000, 37004}));
    EXPECT_EQ(events[0].arguments, (std::vector<std::string>{"lcs_DE.nlr", folder + "/"}));
    EXPECT_NE(GetResourceModule(), nullptr);
}

TEST(LanguageCode, LocaleNamesMapToTheDesktopsLanguageCodes)
{
    const std::pair<const char *, const char *> cases[] = {
        {"de_DE.UTF-8", "DEU"}, {"de_AT", "DEA"}, {"de", "DEU"},   {"en_US.UTF-8", "ENU"},
        {"en_GB", "ENG"},       {"C", "ENU"},     {"POSIX", "ENU"}, {"", "ENU"},
        {"ja_JP.UTF-8", "JPN"}, {"fr_CA", "FRC"}, {"eo_XX", "EOX"}, {"sr_RS@latin", "SRR"},
    };
    for (const auto &[locale, code] : cases)
        EXPECT_EQ(languageCodeOfLocale(locale), code) << locale;
}

TEST(LanguageModuleFile, BadFilesAreRefusedWithTheirLine)
{
    const std::pair<const char *, const char *> cases[] = {
        {"", "empty file"},
        {"NLR 2\nFileVersion 1.0.0.0\n", "line 1"},
        {"NLR 1\n1=text\n", "no FileVersion"},
        {"NLR 1\nFileVersion 1.0.0\n", "line 2"},
        {"NLR 1\nFileVersion 1.0.0.70000\n", "line 2"},
        {"NLR 1\nFileVersion 1.0.0.0\n1=a\n1=b\n", "line 4"},
        {"NLR 1\nFileVersion 1.0.0.0\n1=ends in \\\n", "line 3"},
        {"NLR 1\nFileVersion 1.0.0.0\n99999999999=x\n", "line 3"},
        {"NLR 1\nFileVersion 1.0.0.0\nx=y\n", "line 3"},
    };
    for (const auto &[text, reason] : cases) {
        ResourceModule module;
        std::string error;
        std::string_view bytes(text);
        EXPECT_FALSE(parseLanguageModule({reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()},
                                         module, error))
            << text;
        EXPECT_NE(error.find(reason), std::string::npos) << text << " -> " << error;
        EXPECT_TRUE(module.strings.empty());
    }
    ResourceModule module;
    std::string error;
    std::string_view good = "\xEF\xBB\xBFNLR 1\r\nFileVersion 6.20.0.0\r\n# note\r\n\r\n7=a\\tb\\nc\\\\d\r\n";
    ASSERT_TRUE(parseLanguageModule({reinterpret_cast<const std::uint8_t *>(good.data()), good.size()}, module,
                                    error))
        << error;
    EXPECT_EQ(module.fileVersion, 0x0006001400000000ull);
    EXPECT_EQ(module.strings.at(7), "a\tb\nc\\d");
}

} // namespace

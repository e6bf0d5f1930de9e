// Finding help files: LOCATE.INI, the HELP folder, the module's folder.
#include "common/help_locator.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

namespace {

class HelpLocatorTest : public ::testing::Test {
protected:
    Module module(const std::string &relative) const { return Module{tree.path(relative), 0}; }
    TempTree tree;
};

TEST_F(HelpLocatorTest, WithoutANameTheModulesOwnFileInItsHelpFolderIsUsed)
{
    tree.write("lib/HELP/LCS.html", "<html/>");
    tree.write("lib/LCS.html", "<html/>");
    HelpTarget target;
    ASSERT_TRUE(locateHelpFile(module("lib/LCS.cpl"), nullptr, target));
    EXPECT_EQ(target.name, "LCS.HLP");
    EXPECT_EQ(target.path, tree.path("lib/HELP/LCS.html"));
    EXPECT_TRUE(target.exists);
    EXPECT_FALSE(target.secondary);
}

TEST_F(HelpLocatorTest, TheModulesFolderIsTheFallbackAndABareNameTheLastResort)
{
    tree.write("lib/LCS.html", "<html/>");
    HelpTarget target;
    ASSERT_TRUE(locateHelpFile(module("lib/LCS.cpl"), nullptr, target));
    EXPECT_EQ(target.path, tree.path("lib/LCS.html"));

    ASSERT_TRUE(locateHelpFile(module("lib/LCS.cpl"), "OTHER.HLP", target));
    EXPECT_EQ(target.path, "OTHER.html");
    EXPECT_FALSE(target.exists);
}

TEST_F(HelpLocatorTest, LocateIniNamesTheHelpFolder)
{
    tree.write("bin/LOCATE.INI", "; where the help lives\n[Other]\nHELP=wrong\n[locations]\n help = ../share/help \n");
    tree.write("share/help/KVKAPPS.html", "<html/>");
    tree.write("bin/HELP/KVKAPPS.html", "<html/>");
    HelpTarget target;
    ASSERT_TRUE(locateHelpFile(module("bin/kvkapps"), "KVKAPPS.HLP", target));
    EXPECT_EQ(target.path, tree.path("bin/../share/help/KVKAPPS.html"));
    EXPECT_EQ(GetHelpDirectory(module("bin/kvkapps"), nullptr), tree.path("bin/../share/help/"));
    EXPECT_EQ(GetHelpDirectory(module("bin/kvkapps"), tree.path("lib").c_str()), tree.path("lib/HELP/"));

    tree.write("abs/LOCATE.INI", "[Locations]\nHELP=" + tree.path("share/help") + "\n");
    EXPECT_EQ(GetHelpDirectory(module("abs/x"), nullptr), tree.path("share/help/"));
}

TEST_F(HelpLocatorTest, RefMeansNoNameAndTheSecondaryWindow)
{
    tree.write("lib/HELP/LCS.html", "<html/>");
    HelpTarget target;
    ASSERT_TRUE(locateHelpFile(module("lib/LCS.cpl"), ">ref", target));
    EXPECT_TRUE(target.secondary);
    EXPECT_EQ(target.path, tree.path("lib/HELP/LCS.html"));

    tree.write("lib/HELP/OTHER.html", "<html/>");
    ASSERT_TRUE(locateHelpFile(module("lib/LCS.cpl"), "OTHER.HLP>ref", target));
    EXPECT_TRUE(target.secondary);
    EXPECT_EQ(target.name, "OTHER.HLP");
    EXPECT_EQ(target.path, tree.path("lib/HELP/OTHER.html"));
}

TEST_F(HelpLocatorTest, AModuleWithoutAFolderNeedsAName)
{
    HelpTarget target;
    EXPECT_FALSE(locateHelpFile(Module{"LCS.cpl", 0}, nullptr, target));
    ASSERT_TRUE(locateHelpFile(Module{"LCS.cpl", 0}, "X.HLP", target));
    EXPECT_EQ(target.path, "X.html");
}

} // namespace

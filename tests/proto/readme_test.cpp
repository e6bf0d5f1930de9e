// The README's commands as a reader runs them: the programs are where it
// says, the registry examples read what they say, and its krb5.conf for a
// Heimdal realm of one's own is imported as it promises.
#include "lab.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>

using namespace kavtec::test;

namespace {

// A README that cannot be opened gives an empty string, which the tests' first assertions on its
// text then reject.
std::string readme()
{
    std::ifstream in(sourceDir() + "/README.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The README's text from the heading to the next one.
std::string section(const std::string &all, const std::string &heading)
{
    const size_t at = all.find(heading);
    if (at == std::string::npos)
        return {};
    // The search starts behind the heading so that it cannot end at itself. The space in the
    // pattern keeps "### " subsections inside, and the last section runs to the end of the text.
    const size_t end = all.find("\n## ", at + heading.size());
    return all.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

struct Out {
    int status;
    std::string text;
};

class Readme : public ::testing::Test {
protected:
    // The outer shell enters the source directory, so relative paths such as
    // share/kavtec/machine.reg resolve, and expands $PATH behind the built programs. The inner
    // shell runs the whole command, so both sides of an && see the test's own registry
    // directories. Errors are merged into the text, and input is empty.
    Out run(const std::string &command)
    {
        const std::string env = "cd " + sourceDir() + " && env KAVTEC_MACHINE_DIR=" + (dir_ / "machine") +
                                " KAVTEC_USER_DIR=" + (dir_ / "user") + " XDG_RUNTIME_DIR=" + (dir_ / "run") +
                                " PATH=" + binaryDir() + "/platform/kvreg:" + binaryDir() + "/tools/kvk:$PATH ";
        Out o;
        o.status = runProgram({"bash", "-c", env + "bash -c " + quoted(command) + " 2>&1 </dev/null"}, &o.text);
        return o;
    }
    // Within single quotes only the quote itself is special: it closes the string, adds an escaped
    // quote and reopens it, so a'b becomes 'a'\''b'.
    static std::string quoted(const std::string &s)
    {
        std::string q = "'";
        for (char c : s)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }
    void SetUp() override
    {
        // Creates dir_ too if needed. The mode is 0700 because a runtime directory must be
        // accessible to its owner alone.
        std::filesystem::create_directories(dir_ / "run");
        ::chmod((dir_ / "run").c_str(), 0700);
    }
    TempDir dir_{"kv-readme"};
};

TEST_F(Readme, TheProgramsAreWhereItSays)
{
    const std::string where = section(readme(), "## Where the programs are");
    ASSERT_FALSE(where.empty());
    // The group holds the path behind build/, which is looked up under binaryDir(), whatever that
    // directory is called.
    std::regex path("`build/([^`]+)`");
    int found = 0;
    for (auto it = std::sregex_iterator(where.begin(), where.end(), path); it != std::sregex_iterator(); ++it) {
        const std::string file = binaryDir() + "/" + (*it)[1].str();
        if (file.find('<') != std::string::npos)
            continue; // a pattern such as build/screenshots/<program>/
        ++found;
        struct stat st {};
        EXPECT_TRUE(::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR)) << file;
    }
    // Without a minimum, a reworded section that matches nothing would pass with no program
    // checked.
    EXPECT_GE(found, 6);
}

// The commands are first looked for literally in the README and then run, so the text and what is
// tested cannot drift apart.
TEST_F(Readme, TheRegistryExamplesReadWhatTheySay)
{
    const std::string text = readme();
    for (const char *line : {"kvreg import share/kavtec/machine.reg",
                             "kvreg get 'HKLM\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5' DefRealm"})
        ASSERT_NE(text.find(line), std::string::npos) << line;
    ASSERT_EQ(run("kvreg import share/kavtec/machine.reg").status, 0);
    Out o = run("kvreg get 'HKLM\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5' DefRealm");
    EXPECT_EQ(o.status, 0) << o.text;
    EXPECT_EQ(o.text, "EXAMPLE.COM\n");
    // The -- ends the options, so that -1500 is taken as a value. The exact comparison also
    // requires set to print nothing.
    o = run("kvreg set 'HKCU\\Software\\K' Offset -- -1500 && kvreg get 'HKCU\\Software\\K' Offset");
    EXPECT_EQ(o.text, "-1500\n");
}

TEST_F(Readme, TheKrb5ConfOfAHeimdalRealmImportsAsPromised)
{
    const std::string text = readme();
    const size_t start = text.find("cat > $D/krb5.conf <<EOF\n");
    ASSERT_NE(start, std::string::npos);
    const size_t body = start + std::string("cat > $D/krb5.conf <<EOF\n").size();
    const size_t end = text.find("\n    EOF\n", body);
    ASSERT_NE(end, std::string::npos);
    // The + 1 keeps the newline that ends the last line before EOF.
    std::string conf = text.substr(body, end - body + 1);
    // Does what the shell does in an unquoted here-document: every $D becomes the directory, here
    // the test's own.
    for (size_t at; (at = conf.find("$D")) != std::string::npos;)
        conf.replace(at, 2, dir_.path());
    std::ofstream(dir_ / "krb5.conf") << conf;
    Out o = run("kvk config import --dry-run " + (dir_ / "krb5.conf"));
    EXPECT_EQ(o.status, 0) << o.text;
    EXPECT_NE(o.text.find("would write realm MY.REALM: KDCs 127.0.0.1:8888"), std::string::npos) << o.text;
    EXPECT_NE(o.text.find("would write default realm MY.REALM"), std::string::npos) << o.text;
    o = run("kvk config import " + (dir_ / "krb5.conf") + " && kvreg get 'HKLM\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5' DefRealm");
    EXPECT_EQ(o.status, 0) << o.text;
    // The leading newline demands a line of its own for the realm, behind the import's output.
    EXPECT_NE(o.text.find("\nMY.REALM\n"), std::string::npos) << o.text;
}

} // namespace

// The REGEDIT4 reader and writer, and the kvreg program run as a real
// process against real database files.
#include "platform/registry/reg_file.h"
#include "platform_fixture.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace kavtec::reg;
using kavtec::test::PlatformTest;

namespace {

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(RegText, ReadsEveryValueForm)
{
    const std::string text =
        "\xEF\xBB\xBFREGEDIT4\r\n"
        "\r\n"
        "; a comment\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC]\r\n"
        "\"DefRealm\"=\"EXAMPLE.COM\"\r\n"
        "@=\"default\"\r\n"
        "\"Esc\"=\"C:\\\\dir \\\"quoted\\\"\"\r\n"
        "\"Count\"=dword:0000012c\r\n"
        "\"Short\"=DWORD:ff\r\n"
        "\"Blob\"=hex:02,05,\\\r\n"
        "  07 , 0A\r\n"
        "\"Empty\"=hex:\r\n"
        "\"Path\"=hex(2):25,48,00\r\n"
        "\"List\"=hex(7):61,00,00\r\n"
        "\"Odd\"=hex(1f):01\r\n"
        "\"Gone\"=-\r\n"
        "[-HKCU\\Software\\Old]\r\n"
        "[hkcu\\Software\\New]\r\n";
    std::vector<RegOperation> ops;
    RegParseError err;
    ASSERT_TRUE(parseRegText(text, ops, err)) << err.line << ": " << err.message;

    using K = RegOperation::Kind;
    struct Expect {
        K kind;
        Scope scope;
        const char *key, *name;
        uint32_t type;
        std::vector<uint8_t> data;
        int line;
    };
    const std::string lumetra = "SOFTWARE\\Lumetra\\KAVTEC";
    const Expect expected[] = {
        {K::CreateKey, Scope::Machine, lumetra.c_str(), "", REG_SZ, {}, 4},
        {K::SetValue, Scope::Machine, lumetra.c_str(), "DefRealm", REG_SZ, bytes(std::string_view("EXAMPLE.COM\0", 12)), 5},
        {K::SetValue, Scope::Machine, lumetra.c_str(), "", REG_SZ, bytes(std::string_view("default\0", 8)), 6},
        {K::SetValue, Scope::Machine, lumetra.c_str(), "Esc", REG_SZ, bytes(std::string_view("C:\\dir \"quoted\"\0", 16)), 7},
        {K::SetValue, Scope::Machine, lumetra.c_str(), "Count", REG_DWORD, {0x2c, 0x01, 0, 0}, 8},
        {K::SetValue, Scope::Machine, lumetra.c_str(), "Short", REG_DWORD, {0xff, 0, 0, 0}, 9},
        {K::SetValue, Scope::Machine, lumetra.c_str(), "Blob", REG_BINARY, {2, 5, 7, 10}, 10},
        {K::SetValue, Scope::Machine, lumetra.c_str(), "Empty", REG_BINARY, {}, 12},
        {K::SetValue, Scope::Machine, lumetra.c_str(), "Path", REG_EXPAND_SZ, {0x25, 0x48, 0}, 13},
        {K::SetValue, Scope::Machine, lumetra.c_str(), "List", REG_MULTI_SZ, {0x61, 0, 0}, 14},
        {K::SetValue, Scope::Machine, lumetra.c_str(), "Odd", 0x1f, {1}, 15},
        {K::DeleteValue, Scope::Machine, lumetra.c_str(), "Gone", REG_SZ, {}, 16},
        {K::DeleteKey, Scope::User, "Software\\Old", "", REG_SZ, {}, 17},
        {K::CreateKey, Scope::User, "Software\\New", "", REG_SZ, {}, 18},
    };
    ASSERT_EQ(ops.size(), std::size(expected));
    for (size_t i = 0; i < ops.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ops[i].kind, expected[i].kind);
        EXPECT_EQ(ops[i].scope, expected[i].scope);
        EXPECT_EQ(ops[i].key, expected[i].key);
        EXPECT_EQ(ops[i].name, expected[i].name);
        if (ops[i].kind == K::SetValue) {
            EXPECT_EQ(ops[i].type, expected[i].type);
            EXPECT_EQ(ops[i].data, expected[i].data);
        }
        EXPECT_EQ(ops[i].line, expected[i].line);
    }
}

TEST(RegText, BadInputNamesTheLineAndReturnsNothing)
{
    struct Case {
        const char *text;
        int line;
        const char *reason;
    };
    const Case cases[] = {
        {"", 1, "empty file"},
        {"Windows Registry Editor Version 5.00\n", 1, "only REGEDIT4"},
        {"\n\nREGEDIT5\n", 3, "not a REGEDIT4"},
        {"REGEDIT4\n\"a\"=\"b\"\n", 2, "before any [KEY]"},
        {"REGEDIT4\n[HKEY_CLASSES_ROOT\\x]\n", 2, "unknown root"},
        {"REGEDIT4\n[HKLM\\A\n", 2, "closing"},
        {"REGEDIT4\n[HKLM\\A\\\\B]\n", 2, "empty key name"},
        {"REGEDIT4\n[-HKLM]\n", 2, "root key cannot be deleted"},
        {"REGEDIT4\n[HKLM]\n\"a\"=\"b\"\n", 3, "root key"},
        {"REGEDIT4\n[HKCU\\\\]\n\"a\"=\"b\"\n", 3, "root key"}, // the root, spelled with a trailing separator
        {"REGEDIT4\n[HKCU\\\\]\n\"a\"=-\n", 3, "deleted from a root key"}, // nor a value deleted there
        {"REGEDIT4\n[HKLM]\n@=-\n", 3, "deleted from a root key"},
        {"REGEDIT4\n[HKLM\\A]\n\"a\"=\"b\n", 3, "unterminated"},
        {"REGEDIT4\n[HKLM\\A]\n\"a\"=\"b\\n\"\n", 3, "unknown escape"},
        {"REGEDIT4\n[HKLM\\A]\n\"a\"=\"b\" x\n", 3, "after the closing quote"},
        {"REGEDIT4\n[HKLM\\A]\n\"a\"\"b\"\n", 3, "expected \"=\""},
        {"REGEDIT4\n[HKLM\\A]\n\"a=\"b\"\n", 3, "expected \"=\""},
        {"REGEDIT4\n[HKLM\\A]\n\"a\"=dword:123456789\n", 3, "bad dword"},
        {"REGEDIT4\n[HKLM\\A]\n\"a\"=dword:\n", 3, "bad dword"},
        {"REGEDIT4\n[HKLM\\A]\n\"a\"=hex:1,2g\n", 3, "bad byte"},
        {"REGEDIT4\n[HKLM\\A]\n\"a\"=hex:100\n", 3, "bad byte"},
        {"REGEDIT4\n[HKLM\\A]\n\"a\"=hex:01,,02\n", 3, "bad byte"},
        {"REGEDIT4\n[HKLM\\A]\n\"a\"=hex(x):01\n", 3, "bad value type"},
        {"REGEDIT4\n[HKLM\\A]\n\"a\"=hex:01,\\\n", 3, "ends inside a continued line"},
        {"REGEDIT4\n[HKLM\\A]\n\"a\"=hex:01,\\\n  zz\n", 4, "bad byte \"zz\""},
        {"REGEDIT4\n[HKLM\\A]\n\"a\"=hex:01,\\\r\n  02,\\\r\n  03,0x,04\r\n", 5, "bad byte \"0x\""},
        {"REGEDIT4\n[HKLM\\A]\n\"a\"=str:1\n", 3, "unrecognized value data"},
        {"REGEDIT4\n[HKLM\\A]\nname=1\n", 3, "unrecognized line"},
        {"REGEDIT4\n[-HKLM\\A]\n\"a\"=\"b\"\n", 3, "deletes"},
        {"REGEDIT4\n[HKLM\\A]\n\"a\"=\"1\"\n\"b\"=\"2\"\n\"c\"=dword:x\n", 5, "bad dword"},
    };
    for (const Case &c : cases) {
        std::vector<RegOperation> ops;
        RegParseError err;
        EXPECT_FALSE(parseRegText(c.text, ops, err)) << c.text;
        EXPECT_EQ(err.line, c.line) << c.text;
        EXPECT_NE(err.message.find(c.reason), std::string::npos) << c.text << " gave: " << err.message;
        EXPECT_TRUE(ops.empty()) << c.text;
    }
    // A bad line of a megabyte is named in a message of a line.
    const std::string huge(1 << 20, 'z');
    const std::pair<std::string, int> longLines[] = {
        {"REGEDIT4\n[HKLM\\A]\n\"a\"=hex:" + huge + "\n", 3},
        {"REGEDIT4\n[HKLM\\A]\n\"a\"=dword:" + huge + "\n", 3},
        {"REGEDIT4\n[HKLM\\A]\n\"a\"=hex(" + huge + "\n", 3},
        {"REGEDIT4\n[HKLM\\A]\n\"a\"=" + huge + "\n", 3},
        {"REGEDIT4\n[" + huge + "]\n", 2},
        {"REGEDIT4\n[HKLM\\A\\\\" + huge + "]\n", 2},
    };
    for (const auto &[text, line] : longLines) {
        std::vector<RegOperation> ops;
        RegParseError err;
        EXPECT_FALSE(parseRegText(text, ops, err));
        EXPECT_EQ(err.line, line) << err.message.substr(0, 200);
        EXPECT_LT(err.message.size(), 200u) << err.message.substr(0, 200);
    }
}

TEST(RegText, WritesTheFormThatReadsBackToTheSameBytes)
{
    struct Case {
        Value value;
        const char *line;
    };
    const Case cases[] = {
        {{"Name", REG_SZ, bytes(std::string_view("a\\b\"c\0", 6))}, "\"Name\"=\"a\\\\b\\\"c\"\n"},
        {{"", REG_SZ, bytes(std::string_view("d\0", 2))}, "@=\"d\"\n"},
        {{"q\"", REG_DWORD, {0x2c, 1, 0, 0}}, "\"q\\\"\"=dword:0000012c\n"},
        {{"n", REG_SZ, {'x'}}, "\"n\"=hex(1):78\n"},                        // no terminator
        {{"n", REG_SZ, bytes(std::string_view("a\nb\0", 4))}, "\"n\"=hex(1):61,0a,62,00\n"},
        {{"n", REG_DWORD, {1, 2}}, "\"n\"=hex(4):01,02\n"},
        {{"n", REG_BINARY, {}}, "\"n\"=hex:\n"},
        {{"n", REG_MULTI_SZ, {0x61, 0, 0}}, "\"n\"=hex(7):61,00,00\n"},
        {{"n", 0x1f, {1}}, "\"n\"=hex(1f):01\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(formatValueLine(c.value), c.line);
        std::vector<RegOperation> ops;
        RegParseError err;
        ASSERT_TRUE(parseRegText(std::string("REGEDIT4\n[HKLM\\K]\n") + c.line, ops, err)) << c.line << err.message;
        ASSERT_EQ(ops.size(), 2u);
        EXPECT_EQ(ops[1].name, c.value.name);
        EXPECT_EQ(ops[1].type, c.value.type);
        EXPECT_EQ(ops[1].data, c.value.data);
    }
    // Long hex data wraps within 80 columns and reads back whole.
    Value big{"Big", REG_BINARY, std::vector<uint8_t>(100, 0xa5)};
    std::string text = formatValueLine(big);
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_LE(line.size(), 80u) << line;
    EXPECT_GT(count, 1);
    std::vector<RegOperation> ops;
    RegParseError err;
    ASSERT_TRUE(parseRegText("REGEDIT4\n[HKLM\\K]\n" + text, ops, err)) << err.message;
    EXPECT_EQ(ops[1].data, big.data);
}

// kvreg run as its own process.
struct ProgramRun {
    int status;
    std::string out, err;
};

const std::string kKvreg = std::string(KAVTEC_BINARY_DIR) + "/platform/kvreg/kvreg";

// A copy of kvreg under root, with the build's libraries where its runpath
// looks ($ORIGIN/../lib), for a child of another user: the build folder may
// be closed to other users.
std::string copyOfKvreg(const std::string &root)
{
    std::filesystem::create_directories(root + "/bin");
    std::filesystem::copy(KAVTEC_BINARY_DIR "/lib", root + "/lib", std::filesystem::copy_options::recursive);
    const std::string program = root + "/bin/kvreg";
    std::filesystem::copy_file(kKvreg, program);
    ::chmod((root + "/bin").c_str(), 0755);
    ::chmod((root + "/lib").c_str(), 0755);
    ::chmod(program.c_str(), 0755);
    return program;
}

ProgramRun kvreg(const std::vector<std::string> &args, const std::string &program = kKvreg)
{
    int outPipe[2], errPipe[2];
    EXPECT_EQ(::pipe(outPipe), 0);
    EXPECT_EQ(::pipe(errPipe), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    auto drain = [](int fd) {
        std::string s;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            s.append(buf, size_t(n));
        ::close(fd);
        return s;
    };
    ProgramRun r;
    r.out = drain(outPipe[0]);
    r.err = drain(errPipe[0]);
    r.status = kavtec::test::reap(pid);
    return r;
}

class Kvreg : public PlatformTest {
protected:
    std::string writeFile(const std::string &name, const std::string &text)
    {
        std::string path = root() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Moves both scopes to fresh, empty folders.
    void freshDatabases(const std::string &tag)
    {
        ::setenv("KAVTEC_MACHINE_DIR", (root() + "/machine-" + tag).c_str(), 1);
        ::setenv("KAVTEC_USER_DIR", (root() + "/user-" + tag).c_str(), 1);
    }
};

TEST_F(Kvreg, ExportReimportedIntoEmptyDatabasesExportsTheSameText)
{
    // Seed through the store itself, with what the text form must carry
    // exactly: key and name case, every type, odd bytes, long data.
    {
        std::unique_ptr<Store> m, u;
        ASSERT_EQ(Store::open(Scope::Machine, m), Status::Ok);
        ASSERT_EQ(Store::open(Scope::User, u), Status::Ok);
        ASSERT_EQ(m->setString("SOFTWARE\\Lumetra\\KAVTEC", "DefRealm", "EXAMPLE.COM"), Status::Ok);
        ASSERT_EQ(m->setString("SOFTWARE\\Lumetra\\KAVTEC", "", "default"), Status::Ok);
        ASSERT_EQ(m->setDword("SOFTWARE\\Lumetra\\KAVTEC", "ClockSkew", 300), Status::Ok);
        ASSERT_EQ(m->setString("SOFTWARE\\Lumetra\\KAVTEC\\Realms\\b.org", "Kdc", "kdc \"1\" \\ 2"), Status::Ok);
        ASSERT_EQ(m->createKey("SOFTWARE\\Lumetra\\KAVTEC\\Realms\\A.COM"), Status::Ok);
        ASSERT_EQ(m->createKey("SOFTWARE\\Lumetra\\KAVTEC\\Realms\\_Z"), Status::Ok);
        ASSERT_EQ(m->setValue("SOFTWARE\\Bin", "Blob", REG_BINARY, std::vector<uint8_t>(70, 0x5c)), Status::Ok);
        ASSERT_EQ(m->setValue("SOFTWARE\\Bin", "Bad dword", REG_DWORD, std::vector<uint8_t>{1, 2, 3}), Status::Ok);
        ASSERT_EQ(m->setValue("SOFTWARE\\Bin", "Raw text", REG_SZ, bytes("no terminator")), Status::Ok);
        ASSERT_EQ(u->setString("Software\\Lumetra", "Path", "%HOME%\\x", REG_EXPAND_SZ), Status::Ok);
        ASSERT_EQ(u->setValue("Software\\Lumetra", "List", REG_MULTI_SZ, bytes(std::string_view("a\0bc\0\0", 6))), Status::Ok);
        ASSERT_EQ(u->setString("Software\\Lumetra\\KAPPS", "Window", "1 2 3 4"), Status::Ok);
    }
    ProgramRun first = kvreg({"export"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out.rfind("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n", 0), 0u) << first.out;
    EXPECT_NE(first.out.find("[HKEY_CURRENT_USER\\Software\\Lumetra\\KAPPS]\n\"Window\"=\"1 2 3 4\"\n"), std::string::npos);
    // Subkeys in name order.
    EXPECT_LT(first.out.find("Realms\\A.COM]"), first.out.find("Realms\\b.org]"));
    EXPECT_LT(first.out.find("Realms\\b.org]"), first.out.find("Realms\\_Z]"));

    std::string file = writeFile("all.reg", first.out);
    freshDatabases("again");
    ProgramRun import = kvreg({"import", file});
    ASSERT_EQ(import.status, 0) << import.err;
    ProgramRun second = kvreg({"export"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, first.out);

    // A named key exports that key and what is below it, in stored case.
    ProgramRun one = kvreg({"export", "hklm\\software\\lumetra\\kavtec\\realms"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out.rfind("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\Realms]\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\Realms\\A.COM]\n", 0), 0u) << one.out;
    EXPECT_EQ(one.out.find("DefRealm"), std::string::npos);
}

TEST_F(Kvreg, BadImportNamesFileAndLineAndAppliesNothing)
{
    ASSERT_EQ(kvreg({"set", "HKLM\\SOFTWARE\\K", "Old", "kept"}).status, 0);
    std::string file = writeFile("bad.reg",
                                 "REGEDIT4\n\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\K]\n[HKCU\\Software\\New]\n\"a\"=\"1\"\n"
                                 "[HKLM\\SOFTWARE\\Other]\n\"b\"=dword:1\n\"c\"=hex:zz\n");
    ProgramRun r = kvreg({"import", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(file + ":8:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing imported"), std::string::npos) << r.err;
    EXPECT_EQ(kvreg({"get", "HKLM\\SOFTWARE\\K", "Old"}).out, "kept\n");
    EXPECT_EQ(kvreg({"get", "HKCU\\Software\\New", "a"}).status, 1);
    EXPECT_EQ(kvreg({"get", "HKLM\\SOFTWARE\\Other", "b"}).status, 1);
}

// A folder to import, and a machine database this user may not read: a
// clear reason and status 1.
TEST_F(Kvreg, FoldersAndUnreadableDatabasesAreClearFailures)
{
    ProgramRun r = kvreg({"import", root()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "kvreg: cannot read " + root() + ": it is a folder\n");

    ASSERT_EQ(kvreg({"set", "HKLM\\SOFTWARE\\A", "v", "1"}).status, 0);
    const std::string db = root() + "/machine/registry.db";
    ASSERT_EQ(::chmod(db.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(root().c_str(), 0755), 0);
    const std::string program = copyOfKvreg(root());
    pid_t child = kavtec::test::spawn([&] {
        if (::geteuid() == 0 && !kavtec::test::becomeNobody())
            return 90;
        if (::access(db.c_str(), R_OK) == 0)
            return 0; // no user here that the mode keeps out
        ProgramRun got = kvreg({"get", "HKLM\\SOFTWARE\\A", "v"}, program);
        return got.status == 1 && got.err.find(db + " is not readable by this process") != std::string::npos ? 0 : 1;
    });
    EXPECT_EQ(kavtec::test::reap(child), 0);
}

TEST_F(Kvreg, ImportThatCannotWriteOneScopeChangesNeither)
{
    std::string file = writeFile("both.reg", "REGEDIT4\n[HKCU\\Software\\A]\n\"u\"=\"1\"\n[HKLM\\SOFTWARE\\A]\n\"m\"=\"1\"\n");
    ::chmod(file.c_str(), 0644);
    ASSERT_EQ(kvreg({"set", "HKLM\\SOFTWARE\\A", "old", "1"}).status, 0);
    std::string machine = root() + "/machine";
    ASSERT_EQ(::chmod((machine + "/registry.db").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(machine.c_str(), 0555), 0);
    // The user scope of the child is its own folder, which it may write.
    std::string user = root() + "/child-user";
    ASSERT_EQ(::mkdir(user.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(user.c_str(), 0777), 0);
    ::setenv("KAVTEC_USER_DIR", user.c_str(), 1);
    // The build folder may be closed to other users: run a copy from ours.
    const std::string program = copyOfKvreg(root());
    pid_t child = kavtec::test::spawn([&] {
        if (::geteuid() == 0 && !kavtec::test::becomeNobody())
            return 90;
        ProgramRun r = kvreg({"import", file}, program);
        if (r.status != 1 || r.err.find("HKEY_LOCAL_MACHINE") == std::string::npos)
            return 2;
        return kvreg({"get", "HKCU\\Software\\A", "u"}, program).status == 1 ? 0 : 3;
    });
    EXPECT_EQ(kavtec::test::reap(child), 0);
    ::chmod(machine.c_str(), 0755);
    EXPECT_EQ(kvreg({"get", "HKLM\\SOFTWARE\\A", "m"}).status, 1);
}

TEST_F(Kvreg, SetGetDeleteAndExitCodes)
{
    struct Step {
        std::vector<std::string> args;
        int status;
        const char *out; // expected standard output, or null for "don't care"
    };
    const std::string empty = writeFile("empty.reg", "REGEDIT4\n[HKCU\\Software\\E]\n\"e\"=hex(2):\n");
    const Step steps[] = {
        {{"set", "HKLM\\SOFTWARE\\K", "s", "hello world"}, 0, ""},
        {{"import", empty}, 0, ""},
        {{"get", "HKCU\\Software\\E", "e"}, 0, "\n"}, // a string without any bytes
        {{"get", "HKEY_LOCAL_MACHINE\\software\\k", "S"}, 0, "hello world\n"},
        {{"set", "HKLM\\SOFTWARE\\K", "d", "--type", "dword", "0x12c"}, 0, ""},
        {{"get", "HKLM\\SOFTWARE\\K", "d"}, 0, "300\n"},
        {{"set", "HKLM\\SOFTWARE\\K", "--type=binary", "b", "02,05,ff"}, 0, ""},
        {{"get", "HKLM\\SOFTWARE\\K", "b"}, 0, "02,05,ff\n"},
        {{"set", "HKCU\\Software\\K", "m", "--type", "multi", "one", "two"}, 0, ""},
        {{"get", "HKCU\\Software\\K", "m"}, 0, "one\ntwo\n"},
        {{"set", "HKCU\\Software\\K", "e", "--type", "expand", "%HOME%"}, 0, ""},
        {{"get", "HKCU\\Software\\K", "e"}, 0, "%HOME%\n"},
        {{"set", "HKCU\\Software\\K", "", "the default"}, 0, ""},
        {{"export", "HKCU\\Software\\K"}, 0,
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\K]\n\"m\"=hex(7):6f,6e,65,00,74,77,6f,00,00\n"
         "\"e\"=hex(2):25,48,4f,4d,45,25,00\n@=\"the default\"\n\n"},
        {{"delete", "HKLM\\SOFTWARE\\K", "s"}, 0, ""},
        {{"get", "HKLM\\SOFTWARE\\K", "s"}, 1, ""},
        {{"delete", "HKLM\\SOFTWARE\\K", "s"}, 1, ""},
        {{"delete", "HKLM\\SOFTWARE\\K"}, 0, ""},
        {{"get", "HKLM\\SOFTWARE\\K", "d"}, 1, ""},
        {{"delete", "HKLM\\SOFTWARE\\K"}, 1, ""},
        {{"export", "HKLM\\Nothing"}, 1, ""},
        {{"import", "/nonexistent.reg"}, 1, ""},
        // Usage errors.
        {{}, 2, ""},
        {{"frobnicate"}, 2, ""},
        {{"get", "HKLM\\A"}, 2, ""},
        {{"get", "HKEY_USERS\\A", "b"}, 2, ""},
        {{"set", "HKLM\\A", "n", "--type", "qword", "1"}, 2, ""},
        {{"set", "HKLM\\A", "n", "--type", "dword", "4294967296"}, 2, ""},
        {{"set", "HKLM\\A", "n", "--type", "dword", "-1"}, 2, ""},
        {{"set", "HKLM\\A", "n", "--type", "binary", "0x"}, 2, ""},
        {{"set", "HKLM\\A", "n", "a", "b"}, 2, ""},
        {{"set", "HKLM\\A", "n", "--type"}, 2, ""},
        {{"import"}, 2, ""},
        {{"export", "HKLM", "HKCU"}, 2, ""},
        {{"delete"}, 2, ""},
        {{"--help"}, 0, nullptr},
        // Options as getopt_long takes them: attached values, "--" before a
        // value that looks like an option.
        {{"set", "HKCU\\Software\\O", "d", "-tdword", "7"}, 0, ""},
        {{"get", "HKCU\\Software\\O", "d"}, 0, "7\n"},
        {{"set", "HKCU\\Software\\O", "s", "--", "-1500"}, 0, ""},
        {{"get", "HKCU\\Software\\O", "s"}, 0, "-1500\n"},
        {{"set", "HKCU\\Software\\O", "s", "-1500"}, 2, ""},
        {{"get", "HKCU\\Software\\O", "s", "--frobnicate"}, 2, ""},
        {{"get", "--type", "sz", "HKCU\\Software\\O", "s"}, 2, ""},
    };
    for (const Step &s : steps) {
        std::string cmd;
        for (const std::string &a : s.args)
            cmd += a + " ";
        ProgramRun r = kvreg(s.args);
        EXPECT_EQ(r.status, s.status) << cmd << "\n" << r.err;
        if (s.out) {
            EXPECT_EQ(r.out, s.out) << cmd;
        }
        if (r.status != 0) {
            EXPECT_FALSE(r.err.empty()) << cmd << " failed without saying why";
        }
    }
    EXPECT_NE(kvreg({"--help"}).out.find("import FILE.reg"), std::string::npos);
}

} // namespace

// Key tables: files written by the peer's ktutil read back entry by entry,
// our files read by the peer, malformed tables refused with their code, and
// the file-safety rules of the caches.
#include <kavtec/kvkrb5.h>

#include "peers/kdc/kdc_realm.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kavtec::test::runProgram;
using kavtec::test::TempDir;

// Gives two lower-case digits a byte, high half first, so the byte 0x1f becomes "1f". The result
// is searched for as a substring of what ktutil prints for its keys, so the case and the missing
// separators matter.
std::string hex(const Keyblock &k)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint32_t i = 0; i < k.length; ++i) {
        out += digits[k.contents[i] >> 4];
        out += digits[k.contents[i] & 15];
    }
    return out;
}

// A name that can't be written out becomes "?", which differs from the names the tests expect, so
// the comparison fails and prints it. The text is copied before k5Free releases it.
std::string nameOf(const Principal *p)
{
    char *text = nullptr;
    if (k5UnparseName(p, &text) != 0)
        return "?";
    std::string s = text;
    k5Free(text);
    return s;
}

// The list k5ktRead hands out, freed at the end.
struct Entries {
    KeytabEntry **list = nullptr;
    // Runs also when an ASSERT returns early from a test, and on the null list that a refused read
    // leaves.
    ~Entries() { k5ktFreeEntries(list); }
    size_t size() const
    {
        size_t n = 0;
        // The array carries no count: a null pointer ends it, and a null list counts as 0. The
        // index operator below checks no bounds, so the tests compare size() before they index.
        while (list && list[n])
            ++n;
        return n;
    }
    KeytabEntry &operator[](size_t i) const { return *list[i]; }
};

// Reads path; the detail, if any, into *why.
int32_t readTable(const std::string &path, Entries &out, uint32_t flags = 0, std::string *why = nullptr)
{
    // The list goes straight into out, and nothing here frees one already held there. The tests
    // therefore reuse an Entries only after reads that were refused.
    char *detail = nullptr;
    const int32_t rc = k5ktRead(path.c_str(), flags, &out.list, &detail);
    // Without a detail, *why becomes empty, so the text of an earlier read can't satisfy the check
    // of a later one.
    if (why)
        *why = detail ? detail : "";
    k5Free(detail);
    return rc;
}

void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes, mode_t mode = 0600)
{
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before its mode is set. Existing content is replaced. The default mode is 0600 because
    // readTable without flags refuses a table that group or others may read.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    ::chmod(path.c_str(), mode);
}

int ktutil(const std::string &table, std::vector<std::string> args, std::string *out = nullptr)
{
    // The program name and the table go in front of the subcommand. args is a copy, so the
    // caller's list stays as it was.
    args.insert(args.begin(), {"ktutil", "-k", "FILE:" + table});
    return runProgram(args, out);
}

// Four runs of the peer leave versions 4 and 300: alice's version 3 is added first and then
// removed, so its hole stands before the entries that must still be found, in their file order.
TEST(Keytab, TablesWrittenByThePeerReadBackWithVersionsKeysAndDeletedEntriesSkipped)
{
    TempDir dir("kt");
    const std::string table = dir / "peer.keytab";
    ASSERT_EQ(ktutil(table, {"add", "-p", "alice@R.TEST", "-V", "3", "-e", "aes256-cts-hmac-sha1-96", "-w", "secret"}), 0);
    ASSERT_EQ(ktutil(table, {"add", "-p", "alice@R.TEST", "-V", "4", "-e", "aes128-cts-hmac-sha1-96", "-w", "secret"}), 0);
    // A key version above 255 lives only in the 32-bit field.
    ASSERT_EQ(ktutil(table, {"add", "-p", "host/x.r.test@R.TEST", "-V", "300", "-e", "aes256-cts-hmac-sha1-96", "-r"}), 0);
    // Removing an entry leaves a hole (a negative size) in its place.
    ASSERT_EQ(ktutil(table, {"remove", "-p", "alice@R.TEST", "-V", "3"}), 0);
    std::string listing;
    ASSERT_EQ(ktutil(table, {"list", "--keys"}, &listing), 0);

    Entries entries;
    ASSERT_EQ(readTable(table, entries), 0);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(nameOf(entries[0].principal), "alice@R.TEST");
    EXPECT_EQ(entries[0].kvno, 4u);
    // 17 is aes128-cts-hmac-sha1-96 and 18, below, is aes256-cts-hmac-sha1-96, whose key is 32
    // bytes long.
    EXPECT_EQ(entries[0].key.keytype, 17);
    EXPECT_EQ(nameOf(entries[1].principal), "host/x.r.test@R.TEST");
    // 300 is 0x12c, so a reader that kept just the low eight bits would report 44.
    EXPECT_EQ(entries[1].kvno, 300u);
    EXPECT_EQ(entries[1].key.keytype, 18);
    EXPECT_EQ(entries[1].key.length, 32u);
    EXPECT_EQ(entries[1].principal->name_type, 3); // a service on a host, as the peer wrote it
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_NE(listing.find(hex(entries[i].key)), std::string::npos) << "key " << i << " differs from the peer's";
    // Subtracting as double gives a small signed difference whichever time is the later one;
    // unsigned arithmetic would wrap. Ten minutes of difference are allowed.
    const time_t now = ::time(nullptr);
    EXPECT_LE(std::abs(double(entries[0].timestamp) - double(now)), 600.0);
}

TEST(Keytab, OurTablesAreReadByThePeerAndReplaceTheOldFileWithoutFollowingALink)
{
    TempDir dir("kt");
    const std::string source = dir / "source.keytab";
    ASSERT_EQ(ktutil(source, {"add", "-p", "svc/web.r.test@R.TEST", "-V", "7", "-e", "aes256-cts-hmac-sha1-96", "-r"}), 0);
    ASSERT_EQ(ktutil(source, {"add", "-p", "svc/web.r.test@R.TEST", "-V", "8", "-e", "aes128-cts-hmac-sha1-96", "-r"}), 0);
    Entries entries;
    ASSERT_EQ(readTable(source, entries), 0);

    // The target's name is a link to a file of someone else's choosing.
    const std::string victim = dir / "victim";
    writeBytes(victim, {'k', 'e', 'e', 'p'});
    const std::string target = dir / "ours.keytab";
    ASSERT_EQ(::symlink(victim.c_str(), target.c_str()), 0);
    char *detail = nullptr;
    ASSERT_EQ(k5ktWrite(target.c_str(), entries.list, &detail), 0) << (detail ? detail : "");
    k5Free(detail);

    struct stat st {};
    // lstat looks at the name itself. With stat, a link still in place would pass as the regular
    // file it points to.
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ostringstream kept;
    // Reads the file the link pointed to. A write through the link would have put a key table in
    // place of "keep".
    kept << std::ifstream(victim).rdbuf();
    EXPECT_EQ(kept.str(), "keep");

    std::string ours, theirs;
    ASSERT_EQ(ktutil(target, {"list", "--keys"}, &ours), 0);
    ASSERT_EQ(ktutil(source, {"list", "--keys"}, &theirs), 0);
    // Drops the listing's first line, so the two tables are compared by the lines after it. A
    // listing without a newline makes substr throw, which fails the test as well.
    auto body = [](const std::string &s) { return s.substr(s.find('\n')); };
    EXPECT_EQ(body(ours), body(theirs));

    const KeytabEntry *found = nullptr;
    // Key type 0 asks for no particular type, so the highest version wins: 8. Type 18 narrows the
    // choice to the aes256 entry, version 7, and type 23 matches neither entry, which gives 150.
    EXPECT_EQ(k5ktFindKey(entries.list, entries[0].principal, 0, &found), 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->kvno, 8u);
    EXPECT_EQ(k5ktFindKey(entries.list, entries[0].principal, 18, &found), 0);
    EXPECT_EQ(found->kvno, 7u);
    EXPECT_EQ(k5ktFindKey(entries.list, entries[0].principal, 23, &found), 150);
}

TEST(Keytab, AnOlderVersionInTheMachinesByteOrderIsRead)
{
    // Version 0x0501: little-endian here, the realm counted among the
    // components, no name type; the 8-bit key version only.
    std::vector<uint8_t> body = {
        2, 0,                          // components, realm included
        3, 0, 'R', '.', 'T',           // realm
        3, 0, 'b', 'o', 'b',           // name
        0x10, 0x32, 0x54, 0x76,        // timestamp
        5,                             // key version
        3, 0,                          // key type des-cbc-md5
        8, 0, 1, 2, 3, 4, 5, 6, 7, 8}; // key
    // After the version bytes comes a 32-bit size, low byte first. The body has 29 bytes, so the
    // field reads 29, 0, 0, 0; a body above 255 bytes would need its second byte too.
    std::vector<uint8_t> file = {5, 1, uint8_t(body.size()), 0, 0, 0};
    file.insert(file.end(), body.begin(), body.end());
    TempDir dir("kt");
    writeBytes(dir / "old.keytab", file);
    Entries entries;
    ASSERT_EQ(readTable(dir / "old.keytab", entries), 0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(nameOf(entries[0].principal), "bob@R.T");
    EXPECT_EQ(entries[0].kvno, 5u);
    // The bytes 10 32 54 76 read low byte first; big-endian reading would give 0x10325476. In the
    // same way the component count 2 leaves one name part, "bob", once the realm is taken off.
    EXPECT_EQ(entries[0].timestamp, 0x76543210u);
    EXPECT_EQ(entries[0].key.keytype, 3);
    EXPECT_EQ(hex(entries[0].key), "0102030405060708");
}

TEST(Keytab, MalformedTablesAreRefusedWithTheirCode)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        int32_t code;
    };
    // One well-formed entry of 22 bytes, high byte first: one component, realm "R", name "a", name
    // type 1, time 0, version 1, key type 17, and a key of one byte, 9. The malformed tables below
    // are built around it.
    const std::vector<uint8_t> entry = {0, 1, 0, 1, 'R', 0, 1, 'a', 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 17, 0, 1, 9};
    auto table = [&](std::vector<uint8_t> sizeField, std::vector<uint8_t> content) {
        std::vector<uint8_t> out = {5, 2};
        out.insert(out.end(), sizeField.begin(), sizeField.end());
        out.insert(out.end(), content.begin(), content.end());
        return out;
    };
    // Loses the key's length and its single byte. The size field built from it says 19, which
    // matches the bytes present, so the table can be refused only for fields that run past their
    // entry, not for a size past the file.
    std::vector<uint8_t> cut(entry.begin(), entry.end() - 3);
    // 155 stands for a file whose version header is missing or different, 152 for a broken entry
    // behind a good header. The hole's size 0xffffff00 is -256, so it claims 256 bytes where 22
    // follow.
    const Case cases[] = {
        {"empty file", {}, 155},
        {"another version", {5, 3, 0, 0, 0, 0}, 155},
        {"no key table at all", {'h', 'e', 'l', 'l', 'o'}, 155},
        {"size beyond the file", table({0, 0, 0, 99}, entry), 152},
        {"a deleted entry's hole beyond the file", table({0xff, 0xff, 0xff, 0x00}, entry), 152},
        {"fields cut inside the entry", table({0, 0, 0, uint8_t(cut.size())}, cut), 152},
        {"no components", table({0, 0, 0, 3}, {0, 0, 0}), 152},
    };
    TempDir dir("kt");
    for (const Case &c : cases) {
        writeBytes(dir / "bad.keytab", c.bytes);
        Entries entries;
        std::string why;
        EXPECT_EQ(readTable(dir / "bad.keytab", entries, 0, &why), c.code) << c.what;
        EXPECT_EQ(entries.list, nullptr) << c.what;
        EXPECT_NE(why.find("bad.keytab"), std::string::npos) << c.what << ": " << why;
    }
    // A whole entry followed by a zero size ends the table.
    writeBytes(dir / "ok.keytab", table({0, 0, 0, uint8_t(entry.size())}, [&] {
                   // The size field before this content counts the entry's 22 bytes alone. The
                   // next size read is 0, and the reader must stop there rather than take 0xde
                   // 0xad for more of the table.
                   auto v = entry;
                   v.insert(v.end(), {0, 0, 0, 0, 0xde, 0xad});
                   return v;
               }()));
    Entries entries;
    EXPECT_EQ(readTable(dir / "ok.keytab", entries), 0);
    EXPECT_EQ(entries.size(), 1u);
}

TEST(Keytab, OnlyARegularFileIsReadAndOneOthersMayReadOnlyWhenAllowed)
{
    TempDir dir("kt");
    const std::string table = dir / "t.keytab";
    ASSERT_EQ(ktutil(table, {"add", "-p", "a@R", "-V", "1", "-e", "aes128-cts-hmac-sha1-96", "-r"}), 0);
    const std::string link = dir / "link.keytab";
    ASSERT_EQ(::symlink(table.c_str(), link.c_str()), 0);
    const std::string fifo = dir / "fifo.keytab";
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a reader
    // that did so would hang instead of returning 151.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    Entries entries;
    std::string why;
    EXPECT_EQ(readTable(link, entries, 0, &why), 151);
    EXPECT_NE(why.find("is a symbolic link"), std::string::npos) << why;
    EXPECT_EQ(readTable(fifo, entries, 0, &why), 151);
    EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
    EXPECT_EQ(readTable(dir / "missing.keytab", entries, 0, &why), 151);
    EXPECT_NE(why.find("No such file"), std::string::npos) << why;

    ::chmod(table.c_str(), 0644);
    EXPECT_EQ(readTable(table, entries, 0, &why), 151);
    EXPECT_NE(why.find("group or others may read it"), std::string::npos) << why;
    EXPECT_EQ(readTable(table, entries, K5KT_ALLOW_SHARED), 0);
    EXPECT_EQ(entries.size(), 1u);
}

TEST(Keytab, NamesResolveToTheFileTheyStandFor)
{
    struct Case {
        const char *name;
        const char *env; // KRB5_CLIENT_KTNAME, null for unset
        int32_t code;
        const char *path;
    };
    // The environment counts only for an empty name, so "/ignored" has no effect in the third
    // case. A colon inside an absolute path is part of the path and not a type prefix. Types that
    // aren't files give 147.
    const Case cases[] = {
        {"", nullptr, 0, "/etc/krb5.keytab"},
        {"", "FILE:/srv/client.keytab", 0, "/srv/client.keytab"},
        {"FILE:/tmp/a.keytab", "/ignored", 0, "/tmp/a.keytab"},
        {"WRFILE:/tmp/b.keytab", nullptr, 0, "/tmp/b.keytab"},
        {"/tmp/odd:name.keytab", nullptr, 0, "/tmp/odd:name.keytab"},
        {"relative.keytab", nullptr, 0, "relative.keytab"},
        {"MEMORY:x", nullptr, 147, nullptr},
        {"KEYRING:persistent:0", nullptr, 147, nullptr},
    };
    // The variable is set or removed for each case, since it would otherwise carry over from the
    // case before, and it is removed after the loop for the tests that follow in this process.
    for (const Case &c : cases) {
        if (c.env)
            ::setenv("KRB5_CLIENT_KTNAME", c.env, 1);
        else
            ::unsetenv("KRB5_CLIENT_KTNAME");
        char *path = nullptr;
        char *detail = nullptr;
        EXPECT_EQ(k5ktResolve(c.name, &path, &detail), c.code) << c.name;
        if (c.path)
            EXPECT_STREQ(path, c.path) << c.name;
        else
            EXPECT_NE(detail, nullptr) << c.name;
        k5Free(path);
        k5Free(detail);
    }
    ::unsetenv("KRB5_CLIENT_KTNAME");
}

} // namespace

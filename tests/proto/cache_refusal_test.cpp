// What kvk says about caches: when the library refuses a cache or the
// runtime folder, the path and the reason beside the code's text; and when
// tickets in shared memory would go with kvk itself.
#include "lab.h"

#include <kavtec/kvcrypto.h>

#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>

using namespace kavtec::test;

namespace {

struct KvkRun {
    int status;
    std::string output; // standard output and error
};

KvkRun kvk(const std::string &arguments, const std::string &environment = "")
{
    KvkRun r;
    r.status = runProgram({"bash", "-c", environment + " " + binaryDir() + "/tools/kvk/kvk " + arguments + " 2>&1"},
                          &r.output);
    return r;
}

TEST(CacheRefusal, EachRefusalNamesThePathAndTheReason)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make files of another user";
    Lab::get().realm("TEST.REALM");
    Lab::get().configureRealms("TEST.REALM");
    TempDir dir("kv-refusal");
    ::chmod(dir.path().c_str(), 0755);
    const std::string cache = Lab::get().cacheDir() + "/default.cch";
    std::ofstream(dir / "password") << KdcRealm::password() << "\n";
    std::ofstream(dir / "target") << "x";

    struct Case {
        const char *name;
        std::function<void()> plant;
        std::string command;
        std::string said;
    } cases[] = {
        {"a link at the cache's name", [&] { ASSERT_EQ(::symlink((dir / "target").c_str(), cache.c_str()), 0); },
         "klist", cache + " is a symbolic link"},
        {"a file of another user at the cache's name",
         [&] {
             std::ofstream(cache) << "planted";
             ASSERT_EQ(::chown(cache.c_str(), 65534, 65534), 0);
         },
         "klist", cache + " is owned by uid 65534"},
        {"a file of another user, at kinit",
         [&] {
             std::ofstream(cache) << "planted";
             ASSERT_EQ(::chown(cache.c_str(), 65534, 65534), 0);
         },
         "kinit --password-file " + (dir / "password"), cache + " is owned by uid 65534"},
        {"a folder of caches that does not exist",
         [&] {
             std::unique_ptr<kavtec::reg::Store> user;
             ASSERT_EQ(kavtec::reg::Store::open(kavtec::reg::Scope::User, user), kavtec::reg::Status::Ok);
             ASSERT_EQ(user->setString(kUserKrb5, "UserDir", dir / "missing"), kavtec::reg::Status::Ok);
         },
         "kinit --password-file " + (dir / "password"),
         (dir / "missing") + "/default.cch: No such file or directory (the folder " + (dir / "missing") +
             " does not exist)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Lab::get().configureRealms("TEST.REALM");
        ::unlink(cache.c_str());
        c.plant();
        const KvkRun r = kvk(c.command);
        EXPECT_NE(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
        ::unlink(cache.c_str());
    }
    Lab::get().configureRealms("TEST.REALM");
}

// As su leaves it: XDG_RUNTIME_DIR names the folder of the user one came from.
TEST(CacheRefusal, ARuntimeFolderOfAnotherUserIsNamed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder of another user";
    Lab::get().configureKdcs({"127.0.0.1:1"});
    TempDir other("kv-other-run");
    const std::string kavtecRun = other.path() + "/kavtec";
    ASSERT_EQ(::mkdir(kavtecRun.c_str(), 0700), 0);
    ASSERT_EQ(::chown(kavtecRun.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(other.path().c_str(), 65534, 65534), 0);
    const KvkRun r = kvk("klist", "XDG_RUNTIME_DIR=" + other.path());
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("runtime folder " + kavtecRun + " is not yours (owned by uid 65534"), std::string::npos)
        << r.output;
}

// Shared-memory caches last while a program of the desktop holds them.
TEST(CacheRefusal, KinitIntoSharedMemoryWarnsWhenNothingElseKeepsTheTickets)
{
    TempDir dir("kv-memory");
    std::ofstream(dir / "password") << KdcRealm::password() << "\n";
    ASSERT_NO_FATAL_FAILURE(Lab::get().configureMemoryCache("kept"));

    KvkRun r = kvk("kinit --password-file " + (dir / "password"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("warning: the tickets are in shared memory (MEMORY:kept)"), std::string::npos)
        << r.output;
    r = kvk("klist");
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("lasts only while a program"), std::string::npos) << r.output;

    // This process holds the desktop's memory caches: the tickets stay, unwarned.
    {
        Ctx *holder = nullptr;
        ASSERT_EQ(k5CtxInit(0, "alice", "TEST.REALM", "kept", K5_CACHE_MEMORY, &holder), 0);
        CCache *cache = nullptr;
        ASSERT_EQ(k5ccResolveInternal(holder, &cache), 0);
        ASSERT_EQ(k5ccInitialize(holder, cache), 0); // attaches to the memory caches
        ASSERT_GE(k5ccMemoryHolders(), 1);
        r = kvk("kinit --password-file " + (dir / "password"));
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;
        r = kvk("klist");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("krbtgt/TEST.REALM@TEST.REALM"), std::string::npos) << r.output;
        k5ccClose(&cache);
        k5CtxFree(holder);
    }
    Lab::get().configureRealms("TEST.REALM");
    k5CtxSetAsTmpDefault(nullptr);
}

} // namespace

namespace {

// Runs a command line as uid 65534 with the environment given.
KvkRun asNobody(const std::string &environment, const std::string &command)
{
    KvkRun r;
    r.status = runProgram({"bash", "-c",
                           "setpriv --reuid=65534 --regid=65534 --clear-groups env " + environment + " " + command +
                               " 2>&1"},
                          &r.output);
    return r;
}

} // namespace

// Two users of one workstation: another user who saw the name of the
// temporary-default block in /dev/shm makes an object under it once the
// block is gone. The user's next program refuses it, says which object and
// whose, and does not wait.
TEST(CacheRefusal, AnotherUsersObjectUnderADesktopNameIsNamedWithItsOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two users";
    TempDir tree("kv-nobody");
    for (const char *sub : {"machine", "user", "run", "home"})
        ASSERT_EQ(::mkdir((tree / sub).c_str(), 0700), 0);
    for (const char *sub : {"", "/machine", "/user", "/run", "/home"})
        ASSERT_EQ(::chown((tree.path() + sub).c_str(), 65534, 65534), 0);
    ::chmod(tree.path().c_str(), 0755);
    const std::string environment = "KAVTEC_MACHINE_DIR=" + (tree / "machine") + " KAVTEC_USER_DIR=" +
                                    (tree / "user") + " XDG_RUNTIME_DIR=" + (tree / "run") + " HOME=" +
                                    (tree / "home");
    // The other user runs copies in the tree, laid out as in the build so
    // that their runpaths find the libraries: the folders above the build
    // may be closed to other users (a checkout in a private folder).
    const std::string copies = tree / "build";
    namespace fs = std::filesystem;
    for (const char *program : {"platform/kvreg/kvreg", "tools/kvk/kvk"}) {
        fs::create_directories(fs::path(copies + "/" + program).parent_path());
        fs::copy(binaryDir() + "/" + program, copies + "/" + program);
    }
    for (const char *folder : {"krb5", "crypto", "lib"}) {
        fs::create_directories(copies + "/" + folder);
        for (const auto &entry : fs::directory_iterator(binaryDir() + "/" + folder))
            if (entry.path().filename().string().find(".so") != std::string::npos)
                fs::copy(entry.path(), copies + "/" + folder + "/" + entry.path().filename().string(),
                         fs::copy_options::copy_symlinks);
    }
    fs::copy(sourceDir() + "/share/kavtec/machine.reg", copies + "/machine.reg");
    const std::string kvreg = copies + "/platform/kvreg/kvreg";
    const std::string kvkProgram = copies + "/tools/kvk/kvk";
    ASSERT_EQ(asNobody(environment, kvreg + " import " + copies + "/machine.reg").status, 0);
    for (const char *value : {"DefPrincipal alice", "DefRealm EXAMPLE.COM", "DefCacheName alice.cch"})
        ASSERT_EQ(asNobody(environment, kvreg + " set 'HKCU\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5' " + value).status, 0);
    KvkRun r = asNobody(environment, kvkProgram + " klist");
    ASSERT_EQ(r.output.find("not been configured"), std::string::npos) << r.output;

    // The name as the other user saw it: the desktop's keyed scope.
    const std::string run = tree / "run/kavtec";
    std::ifstream keyFile(run + "/hmac.key", std::ios::binary);
    std::vector<uint8_t> key((std::istreambuf_iterator<char>(keyFile)), std::istreambuf_iterator<char>());
    ASSERT_EQ(key.size(), 32u);
    const std::string message = "scope:" + run;
    uint8_t mac[32];
    kvHmacSha256(uint32_t(key.size()), key.data(), uint32_t(message.size()), message.data(), mac);
    static const char digits[] = "0123456789abcdef";
    std::string scope;
    for (int i = 0; i < 8; ++i)
        scope += {digits[mac[i] >> 4], digits[mac[i] & 15]};
    const std::string object = "/kavtec-65534-" + scope + "-_TOV_TmpDef_File";
    ASSERT_FALSE(std::filesystem::exists("/dev/shm" + object)) << "the last program removed it";
    const int fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchown(fd, 65533, 65533), 0);
    ::close(fd);

    const auto start = std::chrono::steady_clock::now();
    r = asNobody(environment, kvkProgram + " klist");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ::shm_unlink(object.c_str());
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("shared memory /dev/shm" + object + " belongs to uid 65533"), std::string::npos)
        << r.output;
}

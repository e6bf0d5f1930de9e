// The file kind: the exact bytes of a file, its mode, and what other
// processes holding or writing the file see.
#include "ccache/desktop.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kavtec::test {
namespace {

std::vector<uint8_t> fileBytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Waits (up to 10 s) until this process has a second descriptor on the
// file `held` is open on and thread `tid` is blocked in a system call: the
// thread's cache operation has opened the file and waits for its lock.
// False when it never comes to that.
bool waitUntilWaitingOn(pid_t tid, int held) {
    struct stat file {};
    if (fstat(held, &file) != 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const std::string syscallFile = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    while (std::chrono::steady_clock::now() < deadline) {
        bool opened = false;
        for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            struct stat st {};
            if (std::stoi(fd.path().filename()) != held && stat(fd.path().c_str(), &st) == 0 &&
                st.st_dev == file.st_dev && st.st_ino == file.st_ino)
                opened = true;
        }
        // A blocked thread shows its system call's number, a running one
        // "running"; a kernel without the file leaves only the open file.
        long number = -1;
        std::ifstream state(syscallFile);
        if (state) state >> number;
        if (opened && (number >= 0 || !state)) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

class FileCache : public CacheDesktop {
protected:
    void open(const char *principal, const char *realm, const char *name = "alice.cch") {
        ASSERT_EQ(k5CtxInit(0, principal, realm, name, K5_CACHE_FILE, &ctx_.ctx), 0);
        ASSERT_EQ(k5ccResolveInternal(ctx_.ctx, &cache_.cache), 0);
    }
    std::filesystem::path path() const { return cache_.cache->name; }

    CtxOwner ctx_;
    CacheOwner cache_;
};

TEST_F(FileCache, InitializedFileIsTheDocumentedTwentyFourBytes) {
    open("alice", "R");
    EXPECT_EQ(path(), cacheDir() / "alice.cch"); // a relative name lands in the user folder
    ASSERT_EQ(k5ccInitialize(ctx_.ctx, cache_.cache), 0);
    const std::vector<uint8_t> expected = {0x02, 0x05, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'R',
                                           5,    0,    0, 0, 'a', 'l', 'i', 'c', 'e'};
    EXPECT_EQ(fileBytes(path()), expected);
}

// Every field of a credential record with its width, in order, after the
// 24-byte header and principal.
TEST_F(FileCache, CredentialRecordIsLaidOutFieldByField) {
    open("alice", "R");
    ASSERT_EQ(k5ccInitialize(ctx_.ctx, cache_.cache), 0);
    CredRecipe r;
    r.realm = "R";
    r.client = "a";
    r.server = "s";
    r.serverHost = "h";
    r.keytype = 0x00010001;
    r.key = "K";
    r.times = {1, 2, 3, 4};
    r.isSkey = 1;
    r.flags = 0x40000000;
    r.addresses = {std::string("\x7f\x00\x00\x01", 4)};
    r.authData = {"D"};
    r.ticket = "T";
    r.secondTicket = "S2";
    OwnedCreds creds(r);
    ASSERT_EQ(k5ccStoreCred(cache_.cache, &creds.c), 0);
    const std::vector<uint8_t> record = {
        0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'R', 1, 0, 0, 0, 'a',                  // client
        0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 'R', 1, 0, 0, 0, 's', 1, 0, 0, 0, 'h', // server
        1, 0, 1, 0, 0, 0, 'K',                                                     // key type (16 bits), key
        1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0,                            // the four times
        1, 0, 0, 0, 0x40,                                                          // ticket key flag, ticket flags
        1, 0, 0, 0, 2, 0, 4, 0, 0, 0, 0x7f, 0, 0, 1,                               // addresses
        1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 'D',                                         // authorization data
        1, 0, 0, 0, 'T', 2, 0, 0, 0, 'S', '2'};                                    // ticket, second ticket
    const auto bytes = fileBytes(path());
    ASSERT_EQ(bytes.size(), 24 + record.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 24, bytes.end()), record);
}

TEST_F(FileCache, FilesAreOwnerOnlyWhateverTheUmask) {
    open("alice", "R1");
    const mode_t saved = umask(0);
    EXPECT_EQ(k5ccInitialize(ctx_.ctx, cache_.cache), 0);
    umask(saved);
    struct stat st{};
    ASSERT_EQ(stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A file of ours that others may read is made ours alone again by the
    // next open, a reading one included.
    // Group and other bits each count.
    for (mode_t open : {0666, 0640, 0604, 0644}) {
        SCOPED_TRACE(open);
        ASSERT_EQ(chmod(path().c_str(), open), 0);
        Principal *p = nullptr;
        EXPECT_EQ(k5ccGetPrincipal(cache_.cache, &p), 0);
        k5FreePrincipal(p);
        ASSERT_EQ(stat(path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

// Reading or storing into a cache that does not exist fails without
// leaving a file behind.
TEST_F(FileCache, MissingOrShortFilesAreAccessErrors) {
    open("alice", "R1");
    Principal *p = nullptr;
    K5CCCursor cursor = 0;
    OwnedCreds creds(CredRecipe{});
    EXPECT_EQ(k5ccGetPrincipal(cache_.cache, &p), 187);
    EXPECT_EQ(k5ccStartSeqGet(cache_.cache, &cursor), 187);
    EXPECT_EQ(k5ccStoreCred(cache_.cache, &creds.c), 187);
    EXPECT_FALSE(std::filesystem::exists(path()));
    std::ofstream(path(), std::ios::binary) << '\x02';
    EXPECT_EQ(k5ccStartSeqGet(cache_.cache, &cursor), 187);
}

// Something other than a plain file of ours at the cache's name, as another
// user of a shared folder could plant it: every operation refuses it with
// 183 and neither the planted file nor what it leads to is read, written or
// cut.
TEST_F(FileCache, AFileThatIsNotOursAloneIsNeverUsed) {
    const std::filesystem::path victim = cacheDir() / "victim";
    const std::string victimBytes = "a file of ours that a link leads to";
    struct Case {
        const char *name;
        std::function<bool(const std::filesystem::path &)> plant; // false: cannot be set up here
    } cases[] = {
        {"symbolic link to a file of ours",
         [&](const std::filesystem::path &at) { return symlink(victim.c_str(), at.c_str()) == 0; }},
        {"dangling symbolic link",
         [&](const std::filesystem::path &at) { return symlink((cacheDir() / "nowhere").c_str(), at.c_str()) == 0; }},
        {"second hard link of a file of ours",
         [&](const std::filesystem::path &at) { return link(victim.c_str(), at.c_str()) == 0; }},
        {"FIFO", [](const std::filesystem::path &at) { return mkfifo(at.c_str(), 0600) == 0; }},
        {"folder", [](const std::filesystem::path &at) { return mkdir(at.c_str(), 0700) == 0; }},
        {"file of another user, open to all", // needs the right to give a file away
         [](const std::filesystem::path &at) {
             if (geteuid() != 0) return true;
             const int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
             const bool ok = fd >= 0 && fchmod(fd, 0666) == 0 && fchown(fd, 65534, 65534) == 0;
             if (fd >= 0) close(fd);
             return ok;
         }},
    };
    open("alice", "R1", "planted.cch");
    OwnedCreds creds(CredRecipe{});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(victim, std::ios::binary) << victimBytes;
        ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
        if (!c.plant(path())) {
            std::filesystem::remove(path());
            ADD_FAILURE() << "could not plant: " << std::strerror(errno);
            continue;
        }
        struct stat before{};
        ASSERT_EQ(lstat(path().c_str(), &before), 0);
        if (!S_ISLNK(before.st_mode) && before.st_uid == geteuid() && S_ISREG(before.st_mode) && before.st_nlink == 1) {
            std::filesystem::remove(path());
            continue; // no other user to plant it here
        }
        Principal *p = nullptr;
        K5CCCursor cursor = 0;
        EXPECT_EQ(k5ccInitialize(ctx_.ctx, cache_.cache), 183);
        EXPECT_EQ(k5ccStoreCred(cache_.cache, &creds.c), 183);
        EXPECT_EQ(k5ccGetPrincipal(cache_.cache, &p), 183);
        EXPECT_EQ(k5ccStartSeqGet(cache_.cache, &cursor), 183);
        struct stat after{};
        ASSERT_EQ(lstat(path().c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_size, before.st_size);
        const auto kept = fileBytes(victim);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), victimBytes);
        std::error_code ignored;
        std::filesystem::remove(path(), ignored);
    }
}

// A process holding the file shared (reading it) or exclusively (writing
// it): writers wait for it, and when it stays held past the bound give up
// with 183 and leave the file alone; readers wait for the writer.
TEST_F(FileCache, OpensNextToAnotherHolderNeverChangeTheFile) {
    open("alice", "R1");
    ASSERT_EQ(k5ccInitialize(ctx_.ctx, cache_.cache), 0);
    OwnedCreds creds(CredRecipe{});
    ASSERT_EQ(k5ccStoreCred(cache_.cache, &creds.c), 0);
    const auto before = fileBytes(path());

    const int saved = krb5::ccache::fileLockWait();
    krb5::ccache::setFileLockWait(200);
    const int reader = ::open(path().c_str(), O_RDONLY);
    ASSERT_EQ(flock(reader, LOCK_SH), 0);
    EXPECT_EQ(k5ccStoreCred(cache_.cache, &creds.c), 183);
    EXPECT_EQ(k5ccInitialize(ctx_.ctx, cache_.cache), 183);
    EXPECT_EQ(fileBytes(path()), before);
    // A reader that lets go while a writer waits lets the writer in.
    krb5::ccache::setFileLockWait(saved);
    const pid_t self = gettid();
    std::thread finish([reader, self] {
        EXPECT_TRUE(waitUntilWaitingOn(self, reader));
        close(reader);
    });
    EXPECT_EQ(k5ccStoreCred(cache_.cache, &creds.c), 0);
    finish.join();
    EXPECT_EQ(k5ccDestroy(cache_.cache), 0); // deleting a file is not writing it
    EXPECT_FALSE(std::filesystem::exists(path()));

    // Put it back and hold it as a writer for a moment: a reader waits and
    // then reads the whole file.
    std::ofstream(path(), std::ios::binary).write(reinterpret_cast<const char *>(before.data()), before.size());
    const int writer = ::open(path().c_str(), O_RDWR);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    std::thread release([writer, self] {
        EXPECT_TRUE(waitUntilWaitingOn(self, writer));
        close(writer);
    });
    int32_t end = 0;
    EXPECT_EQ(listServerHosts(cache_.cache, &end).size(), 1u);
    EXPECT_EQ(end, 185);
    release.join();
    EXPECT_EQ(fileBytes(path()), before);
}

// Under a file-size limit that cuts the record in the middle, the store
// fails and the file is exactly what it was.
TEST_F(FileCache, StoreFailingPartWayLeavesTheFileAsItWas) {
    open("alice", "R1");
    ASSERT_EQ(k5ccInitialize(ctx_.ctx, cache_.cache), 0);
    OwnedCreds creds(CredRecipe{});
    ASSERT_EQ(k5ccStoreCred(cache_.cache, &creds.c), 0);
    const auto before = fileBytes(path());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlim_t limit = before.size() + 20; // less than one record
        const rlimit fsize{limit, limit};
        setrlimit(RLIMIT_FSIZE, &fsize);
        CredRecipe big;
        big.ticket = std::string(500, 'x');
        OwnedCreds more(big);
        _exit(k5ccStoreCred(cache_.cache, &more.c) == 186 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the store ended the process (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(fileBytes(path()), before);
    ASSERT_EQ(k5ccStoreCred(cache_.cache, &creds.c), 0);
    int32_t end = 0;
    EXPECT_EQ(listServerHosts(cache_.cache, &end).size(), 2u);
}

} // namespace
} // namespace kavtec::test

// Named objects of one desktop, exercised across real processes.
#include "platform/ipc/ipc.h"
#include "platform/ipc/names.h"
#include "platform_fixture.h"

#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

using namespace kavtec::ipc;
using kavtec::test::Pipe;
using kavtec::test::PlatformTest;
using kavtec::test::reap;
using kavtec::test::spawn;

namespace {

class Ipc : public PlatformTest {
protected:
    void TearDown() override
    {
        for (const std::string &name : shm_)
            SharedMemory::remove(name);
        PlatformTest::TearDown();
    }
    // Shared memory outlives the test's folders: remember what to remove.
    std::string shmName(const std::string &name)
    {
        shm_.push_back(name);
        return name;
    }

private:
    std::vector<std::string> shm_;
};

// Kills a child with SIGKILL and waits for it to be gone.
void kill9(pid_t pid)
{
    ::kill(pid, SIGKILL);
    EXPECT_EQ(reap(pid), 128 + SIGKILL);
}

TEST_F(Ipc, RunDirIsPrivateAndPerDesktop)
{
    std::string dir = runDir();
    EXPECT_EQ(dir, root() + "/run/kavtec");
    struct stat st;
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // A folder already there with a wider mode is narrowed.
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(runDir(), dir);
    ::lstat(dir.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // A symbolic link in its place is not followed.
    std::string other = root() + "/other";
    ::setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
    ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(dir.c_str(), (other + "/kavtec").c_str()), 0);
    EXPECT_EQ(runDir(), "");
    EXPECT_FALSE(NamedLock("x").valid());
    // Without XDG_RUNTIME_DIR, a service's own folder (systemd's
    // RuntimeDirectory=, the first of a list) ...
    ::unsetenv("XDG_RUNTIME_DIR");
    const std::string service = root() + "/service-run";
    ::setenv("RUNTIME_DIRECTORY", (service + ":" + root() + "/second").c_str(), 1);
    EXPECT_EQ(runDir(), service);
    ASSERT_EQ(::lstat(service.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // ... else /run/kavtec for root, where no other user can make it first;
    // /tmp/kavtec-<uid> only for others.
    ::unsetenv("RUNTIME_DIRECTORY");
    EXPECT_EQ(detail::runDirPath(), ::geteuid() == 0 ? std::string("/run/kavtec")
                                                     : "/tmp/kavtec-" + std::to_string(::geteuid()));
}

TEST_F(Ipc, RunDirUnderTmpThatIsNotOursMovesToTheHomeFolder)
{
    KAVTEC_SKIP_UNLESS_ROOT();
    // Prepare each trap as root, then look at it as "nobody": a link to a
    // folder elsewhere, and a real folder that another user made first.
    // Neither is used; the runtime folder moves under nobody's home.
    const std::string trap = "/tmp/kavtec-65534";
    struct stat st;
    if (::lstat(trap.c_str(), &st) == 0)
        GTEST_SKIP() << trap << " exists already";
    const std::string home = root() + "/nobody-home";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(root().c_str(), 0755), 0);
    const std::function<int()> plant[] = {
        [&] { return ::symlink(root().c_str(), trap.c_str()); },
        [&] { return ::mkdir(trap.c_str(), 0700); },
        [&] { return ::mkdir(trap.c_str(), 0700) == 0 ? ::chmod(trap.c_str(), 0777) : -1; },
    };
    for (const auto &make : plant) {
        ASSERT_EQ(make(), 0);
        int rc = reap(spawn([&] {
            ::unsetenv("XDG_RUNTIME_DIR");
            ::setenv("HOME", home.c_str(), 1);
            if (!kavtec::test::becomeNobody())
                return 90;
            if (runDir() != home + "/.cache/kavtec-run")
                return 1;
            struct stat own;
            if (::lstat(runDir().c_str(), &own) != 0 || (own.st_mode & 07777) != 0700)
                return 2;
            return NamedLock("x").valid() ? 0 : 3;
        }));
        EXPECT_EQ(::lstat((root() + "/x.lock").c_str(), &st), -1); // nothing went through the link
        ::remove(trap.c_str());
        EXPECT_EQ(rc, 0);
    }
}

TEST_F(Ipc, LockOfAKilledHolderIsFreeAtOnce)
{
    Pipe held;
    pid_t holder = spawn([&] {
        NamedLock lock("TOV_GCFG_EVENT");
        if (!lock.acquire())
            return 1;
        held.post();
        ::pause();
        return 0;
    });
    ASSERT_TRUE(held.wait());
    NamedLock lock("TOV_GCFG_EVENT");
    ASSERT_TRUE(lock.valid());
    EXPECT_FALSE(lock.acquire(0));
    EXPECT_FALSE(lock.acquire(50)) << "a time-out must give up while the lock is held";
    kill9(holder);
    EXPECT_TRUE(lock.acquire(0)) << "the dead holder's lock must be free without waiting";
    lock.release();
}

TEST_F(Ipc, LockExcludesOtherProcessesAndThreads)
{
    // Four processes of two threads each increment a counter in a file with
    // an unlocked read-modify-write; only the lock keeps counts from being lost.
    constexpr int kProcesses = 4, kThreads = 2, kRounds = 200;
    std::string counter = root() + "/counter";
    {
        int fd = ::open(counter.c_str(), O_RDWR | O_CREAT, 0600);
        int zero = 0;
        ASSERT_EQ(::write(fd, &zero, sizeof zero), ssize_t(sizeof zero));
        ::close(fd);
    }
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        children.push_back(spawn([&] {
            NamedLock lock("counter\\lock"); // one object shared by the threads
            int fd = ::open(counter.c_str(), O_RDWR);
            auto work = [&] {
                for (int i = 0; i < kRounds; ++i) {
                    LockGuard guard(lock);
                    int v = 0;
                    (void)!::pread(fd, &v, sizeof v, 0);
                    std::this_thread::yield();
                    ++v;
                    (void)!::pwrite(fd, &v, sizeof v, 0);
                }
            };
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back(work);
            for (auto &t : threads)
                t.join();
            return 0;
        }));
    }
    for (pid_t child : children)
        EXPECT_EQ(reap(child), 0);
    int fd = ::open(counter.c_str(), O_RDONLY);
    int v = 0;
    ASSERT_EQ(::read(fd, &v, sizeof v), ssize_t(sizeof v));
    ::close(fd);
    EXPECT_EQ(v, kProcesses * kThreads * kRounds);
    // "/" and "\" map to one file name.
    EXPECT_TRUE(::access((runDir() + "/counter~lock.lock").c_str(), F_OK) == 0);
}

TEST_F(Ipc, PresenceEndsWithItsHolder)
{
    EXPECT_FALSE(Presence::exists("svc"));
    {
        Presence here("svc");
        ASSERT_TRUE(here.valid());
        EXPECT_TRUE(Presence::exists("svc")) << "a holder in this same process counts";
    }
    EXPECT_FALSE(Presence::exists("svc"));

    Pipe held;
    pid_t holder = spawn([&] {
        Presence p("svc");
        held.post();
        ::pause();
        return 0;
    });
    ASSERT_TRUE(held.wait());
    // Several processes asking at once never see each other as holders.
    EXPECT_EQ(reap(spawn([] { return Presence::exists("svc") ? 0 : 1; })), 0);
    kill9(holder);
    std::vector<pid_t> askers;
    for (int i = 0; i < 4; ++i)
        askers.push_back(spawn([] {
            for (int n = 0; n < 2000; ++n)
                if (Presence::exists("svc"))
                    return 1;
            return 0;
        }));
    for (pid_t a : askers)
        EXPECT_EQ(reap(a), 0);
}

TEST_F(Ipc, SharedMemoryIsSharedPrivateAndKnowsWhoCreatedIt)
{
    std::string name = shmName("Cache\\alice/x");
    EXPECT_EQ(SharedMemory::objectName(name).find("/kavtec-" + std::to_string(::geteuid()) + "-"), 0u);
    EXPECT_NE(SharedMemory::objectName(name).find("-Cache~alice~x"), std::string::npos);

    ::umask(0); // the object's mode must not depend on the umask
    SharedMemory mem;
    bool created = false;
    ASSERT_TRUE(mem.open(name, 4096, SharedMemory::Mode::OpenOrCreate, &created));
    ::umask(022);
    EXPECT_TRUE(created);
    struct stat st;
    ASSERT_EQ(::stat(("/dev/shm" + SharedMemory::objectName(name)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    static_cast<char *>(mem.data())[0] = 'P';
    {
        // Nor may a umask that takes the owner's own bits narrow it.
        const std::string narrowName = shmName("narrow");
        ::umask(0277);
        SharedMemory narrow;
        bool opened = narrow.open(narrowName, 64);
        ::umask(022);
        ASSERT_TRUE(opened);
        ASSERT_EQ(::stat(("/dev/shm" + SharedMemory::objectName(narrowName)).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }

    // Another process opens it (not created), sees the parent's byte,
    // writes its own and grows the object.
    EXPECT_EQ(reap(spawn([&] {
        SharedMemory other;
        bool c = true;
        if (!other.open(name, 8192, SharedMemory::Mode::OpenOrCreate, &c) || c)
            return 1;
        auto *p = static_cast<char *>(other.data());
        if (p[0] != 'P' || p[5000] != 0)
            return 2;
        p[1] = 'C';
        p[5000] = 'G';
        return 0;
    })), 0);
    EXPECT_EQ(static_cast<char *>(mem.data())[1], 'C');
    EXPECT_EQ(mem.objectSize(), 8192u);
    ASSERT_TRUE(mem.resize(mem.objectSize()));
    EXPECT_EQ(static_cast<char *>(mem.data())[5000], 'G');

    // Moving keeps the mapping; a smaller open never shrinks the object.
    SharedMemory moved = std::move(mem);
    EXPECT_FALSE(mem.isOpen());
    EXPECT_EQ(static_cast<char *>(moved.data())[1], 'C');
    SharedMemory small;
    ASSERT_TRUE(small.open(name, 16, SharedMemory::Mode::OpenExisting));
    EXPECT_EQ(small.objectSize(), 8192u);
    SharedMemory whole;
    ASSERT_TRUE(whole.open(name, 0, SharedMemory::Mode::OpenExisting));
    EXPECT_EQ(whole.size(), 8192u);

    EXPECT_TRUE(SharedMemory::exists(name));
    EXPECT_TRUE(SharedMemory::remove(name));
    EXPECT_FALSE(SharedMemory::exists(name));
    SharedMemory gone;
    EXPECT_FALSE(gone.open(name, 16, SharedMemory::Mode::OpenExisting));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Ipc, ObjectNamesOutliveTheCryptoLibraryAtExit)
{
    // A program whose own use of the crypto library tears it down at exit
    // still names its objects while our libraries detach after that.
    EXPECT_EQ(reap(spawn([] {
        std::string before = SharedMemory::objectName("region");
        OPENSSL_cleanup();
        return SharedMemory::objectName("region") == before ? 0 : 1;
    })), 0);
}

TEST_F(Ipc, SharedMemoryOfAnotherDesktopOrUserIsSeparate)
{
    std::string name = shmName("region");
    SharedMemory mine;
    ASSERT_TRUE(mine.open(name, 64));
    std::string myObject = SharedMemory::objectName(name);

    // Another runtime directory is another desktop.
    std::string other = root() + "/other-run";
    ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
    ::setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
    EXPECT_NE(SharedMemory::objectName(name), myObject);
    EXPECT_FALSE(SharedMemory::exists(name));
    ::setenv("XDG_RUNTIME_DIR", (root() + "/run").c_str(), 1);

    // An object under our name that another user made is refused.
    if (::geteuid() == 0) {
        std::string planted = shmName("planted");
        int fd = ::shm_open(SharedMemory::objectName(planted).c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
        ASSERT_EQ(::ftruncate(fd, 64), 0);
        ::close(fd);
        SharedMemory victim;
        bool created = true;
        EXPECT_FALSE(victim.open(planted, 64, SharedMemory::Mode::OpenOrCreate, &created));
        EXPECT_EQ(errno, EACCES);
        // The refusal names the object and its owner.
        const std::string why = SharedMemory::refusal();
        EXPECT_NE(why.find("/dev/shm" + SharedMemory::objectName(planted)), std::string::npos) << why;
        EXPECT_NE(why.find("belongs to uid 65534"), std::string::npos) << why;
        EXPECT_TRUE(SharedMemory::remove(planted));
        EXPECT_TRUE(victim.open(planted, 64));
        EXPECT_TRUE(SharedMemory::refusal().empty());
        victim.close();
        SharedMemory::remove(planted);
    }
    SharedMemory::remove(name);
}

// Every object name of a desktop carries its random key: knowing the
// runtime folder (under /run/user/<uid> it is known in advance) is not
// enough to make an object under the name first. A new key is a new name.
TEST_F(Ipc, ObjectNamesCarryTheDesktopsRandomKey)
{
    const std::string run = root() + "/run";
    const std::string name = SharedMemory::objectName("_TOV_TmpDef_File");
    // The name an attacker could work out: a plain digest of the folder's path.
    uint8_t digest[32];
    const std::string kavtecRun = run + "/kavtec";
    SHA256(reinterpret_cast<const unsigned char *>(kavtecRun.data()), kavtecRun.size(), digest);
    static const char hexDigits[] = "0123456789abcdef";
    std::string plain;
    for (int i = 0; i < 6; ++i) {
        plain += hexDigits[digest[i] >> 4];
        plain += hexDigits[digest[i] & 15];
    }
    EXPECT_EQ(name.find(plain), std::string::npos) << name;
    const std::string prefix = "/kavtec-" + std::to_string(::geteuid()) + "-";
    ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
    EXPECT_EQ(name.size(), prefix.size() + 16 + 1 + std::strlen("_TOV_TmpDef_File")) << name;

    // The same desktop in another process agrees on the name.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = spawn([&] {
        const std::string there = SharedMemory::objectName("_TOV_TmpDef_File");
        return ::write(pipeFds[1], there.data(), there.size()) == ssize_t(there.size()) ? 0 : 1;
    });
    ::close(pipeFds[1]);
    char buffer[256] = {};
    const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer - 1);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(std::string(buffer, size_t(got > 0 ? got : 0)), name);

    // The scope is the keyed digest of the folder under the desktop's key file.
    unsigned char key[32];
    const int fd = ::open((kavtecRun + "/hmac.key").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::read(fd, key, sizeof key), ssize_t(sizeof key));
    ::close(fd);
    const std::string message = "scope:" + kavtecRun;
    unsigned int macLength = 0;
    HMAC(EVP_sha256(), key, int(sizeof key), reinterpret_cast<const unsigned char *>(message.data()), message.size(),
         digest, &macLength);
    std::string keyed;
    for (int i = 0; i < 8; ++i) {
        keyed += hexDigits[digest[i] >> 4];
        keyed += hexDigits[digest[i] & 15];
    }
    EXPECT_EQ(name, prefix + keyed + "-_TOV_TmpDef_File");
}

TEST_F(Ipc, KeyedNamesAgreeAcrossRacingFirstProcessesAndHideTheName)
{
    // Eight processes start on an empty runtime directory at once; all
    // must come out with the same name.
    constexpr int kProcesses = 8;
    Pipe go;
    int results[2];
    ASSERT_EQ(::pipe(results), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        children.push_back(spawn([&] {
            go.wait();
            std::string n = keyedName("secret profile");
            (void)!::write(results[1], n.c_str(), n.size() < 64 ? n.size() : 64);
            return n.size() == 64 ? 0 : 1;
        }));
    }
    for (int p = 0; p < kProcesses; ++p)
        go.post();
    for (pid_t child : children)
        EXPECT_EQ(reap(child), 0);
    ::close(results[1]);
    std::string all;
    char buf[64 * kProcesses];
    ssize_t n;
    while ((n = ::read(results[0], buf, sizeof buf)) > 0)
        all.append(buf, size_t(n));
    ::close(results[0]);
    ASSERT_EQ(all.size(), size_t(64 * kProcesses));
    std::string first = all.substr(0, 64);
    for (int p = 1; p < kProcesses; ++p)
        EXPECT_EQ(all.substr(size_t(64 * p), 64), first);
    EXPECT_EQ(keyedName("secret profile"), first);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(keyedName("secret profilf"), first);

    struct stat st;
    ASSERT_EQ(::stat((runDir() + "/hmac.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    // Another desktop has another key.
    std::string other = root() + "/other-run";
    ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
    ::setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
    EXPECT_NE(keyedName("secret profile"), first);
    // A key file that is not whole is not used.
    ASSERT_EQ(::truncate((runDir() + "/hmac.key").c_str(), 16), 0);
    EXPECT_EQ(keyedName("secret profile"), "");
}

TEST_F(Ipc, EventWakesAWaiterInAnotherProcessAndResetsItself)
{
    NamedEvent event("LCS update");
    ASSERT_TRUE(event.valid());
    EXPECT_FALSE(event.wait(0)) << "a new event starts unset";

    Pipe waiting;
    pid_t waiter = spawn([&] {
        NamedEvent mine("LCS update");
        waiting.post();
        if (!mine.wait(10000))
            return 1;
        return mine.wait(100) ? 2 : 0; // one signal releases one wait
    });
    ASSERT_TRUE(waiting.wait());
    ASSERT_TRUE(NamedEvent::signalByName("LCS update"));
    EXPECT_EQ(reap(waiter), 0);

    // Signals while set do not add up.
    EXPECT_TRUE(event.signal());
    EXPECT_TRUE(event.signal());
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(50));

    // Nor do signals from several processes at the same moment.
    constexpr int kRounds = 40, kSignallers = 6;
    int rounds = 0;
    for (int r = 0; r < kRounds; ++r) {
        Pipe go;
        std::vector<pid_t> signallers;
        for (int p = 0; p < kSignallers; ++p)
            signallers.push_back(spawn([&] {
                NamedEvent mine("LCS update");
                go.wait();
                return mine.signal() ? 0 : 1;
            }));
        for (int p = 0; p < kSignallers; ++p)
            go.post();
        for (pid_t s : signallers)
            EXPECT_EQ(reap(s), 0);
        int wakes = 0;
        while (event.wait(0))
            ++wakes;
        rounds += wakes == 1;
    }
    EXPECT_EQ(rounds, kRounds) << "concurrent signals must leave the event set once";
}

TEST_F(Ipc, OneSignalReleasesExactlyOneOfTwoWaitingProcesses)
{
    NamedEvent event("stop");
    Pipe waiting, released;
    std::vector<pid_t> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.push_back(spawn([&] {
            NamedEvent mine("stop");
            waiting.post();
            if (!mine.wait(3000))
                return 1;
            released.post();
            return 0;
        }));
    ASSERT_TRUE(waiting.wait());
    ASSERT_TRUE(waiting.wait());
    ASSERT_TRUE(event.signal());
    EXPECT_TRUE(released.wait(3000));
    EXPECT_FALSE(released.wait(300)) << "the second waiter must stay blocked";
    ASSERT_TRUE(event.signal());
    EXPECT_TRUE(released.wait(3000));
    int ok = 0;
    for (pid_t w : waiters)
        ok += reap(w) == 0;
    EXPECT_EQ(ok, 2);
}

TEST_F(Ipc, EventOfACrashedHolderNoLongerExists)
{
    EXPECT_FALSE(NamedEvent::exists("service stop"));
    EXPECT_FALSE(NamedEvent::signalByName("service stop"));
    Pipe held;
    pid_t service = spawn([&] {
        NamedEvent stop("service stop");
        held.post();
        stop.wait(-1);
        return 0;
    });
    ASSERT_TRUE(held.wait());
    EXPECT_TRUE(NamedEvent::exists("service stop"));
    kill9(service);
    EXPECT_FALSE(NamedEvent::exists("service stop"));
    EXPECT_FALSE(NamedEvent::signalByName("service stop"));

    // The service signalled, then died: a new holder starts unset.
    pid_t again = spawn([] {
        NamedEvent stop("service stop");
        stop.signal();
        ::raise(SIGKILL);
        return 0;
    });
    reap(again);
    NamedEvent fresh("service stop");
    EXPECT_FALSE(fresh.wait(0));
}

TEST_F(Ipc, WindowMessagesReachTheEndpointInAnotherProcess)
{
    WindowEndpoint window;
    ASSERT_TRUE(window.valid());
    EXPECT_NE(window.handle(), 0u);
    EXPECT_EQ(::access((runDir() + "/wnd-" + std::to_string(window.handle())).c_str(), F_OK), 0);

    uint32_t handle = window.handle();
    EXPECT_EQ(reap(spawn([handle] {
        return postWindowMessage(handle, {0x0400 + 7, 11, 0xdeadbeef}) && postWindowMessage(handle, {1, 2, 3}) ? 0 : 1;
    })), 0);
    WindowMessage m{};
    ASSERT_TRUE(window.receive(m, 5000));
    EXPECT_EQ(m.message, 0x0407u);
    EXPECT_EQ(m.wParam, 11u);
    EXPECT_EQ(m.lParam, 0xdeadbeefu);
    ASSERT_TRUE(window.receive(m, 5000));
    EXPECT_EQ(m.message, 1u);
    EXPECT_FALSE(window.receive(m, 50));

    // A datagram of another size is dropped, not taken for a message.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = runDir() + "/wnd-" + std::to_string(handle);
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_EQ(::sendto(fd, "junk", 4, 0, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 4);
    ::close(fd);
    ASSERT_TRUE(postWindowMessage(handle, {9, 9, 9}));
    ASSERT_TRUE(window.receive(m, 5000));
    EXPECT_EQ(m.message, 9u);
}

TEST_F(Ipc, PostingNeverBlocksAndFailsWithoutAListener)
{
    EXPECT_FALSE(postWindowMessage(12345, {1, 2, 3}));
    EXPECT_FALSE(postWindowMessage(0, {1, 2, 3}));

    // Nobody reads: posting goes on failing instead of blocking.
    WindowEndpoint deaf(777);
    ASSERT_TRUE(deaf.valid());
    EXPECT_EQ(deaf.handle(), 777u);
    int delivered = 0;
    for (int i = 0; i < 2000; ++i)
        delivered += postWindowMessage(777, {1, 2, 3});
    EXPECT_GT(delivered, 0);
    EXPECT_LT(delivered, 2000);

    // A second endpoint cannot take a live handle.
    WindowEndpoint twin(777);
    EXPECT_FALSE(twin.valid());
}

TEST_F(Ipc, AHandleLeftByACrashedProgramCanBeTakenAgain)
{
    Pipe bound;
    pid_t crashed = spawn([&] {
        WindowEndpoint w(4242);
        if (!w.valid())
            return 1;
        bound.post();
        ::pause();
        return 0;
    });
    ASSERT_TRUE(bound.wait());
    kill9(crashed);
    EXPECT_EQ(::access((runDir() + "/wnd-4242").c_str(), F_OK), 0) << "the socket file stays behind";
    EXPECT_FALSE(postWindowMessage(4242, {1, 2, 3}));

    WindowEndpoint again(4242);
    ASSERT_TRUE(again.valid());
    ASSERT_TRUE(postWindowMessage(4242, {5, 6, 7}));
    WindowMessage m{};
    ASSERT_TRUE(again.receive(m, 5000));
    EXPECT_EQ(m.lParam, 7u);
}

} // namespace

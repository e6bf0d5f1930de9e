// The shared library as a program loads it: a configuration that cannot
// load refuses the attach with message 230 and leaves the library inert.
// Each case loads the library in a fresh child process.
#include <kavtec/kvkrb5.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string libraryPath()
{
    const char *dir = std::getenv("KAVTEC_BINARY_DIR");
    return std::string(dir ? dir : KAVTEC_BINARY_DIR) + "/krb5/libkvkrb5.so";
}

std::string slurp(const std::filesystem::path &p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool sqliteMapped()
{
    return slurp("/proc/self/maps").find("/libsqlite3.so") != std::string::npos;
}

class AttachTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kavtec-attach-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char *sub : {"machine", "user", "run"})
            std::filesystem::create_directories(root_ / sub);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // Loads the library in a child with this test's registry; returns the
    // child's exit status (the realm list call's status, or 100+ on trouble)
    // and its stderr.
    int loadInChild(const std::string &regText, int32_t &realms, std::string &err)
    {
        const auto errPath = root_ / "stderr.txt";
        const auto outPath = root_ / "realms.txt";
        const pid_t child = fork();
        if (child == 0) {
            setenv("KAVTEC_MACHINE_DIR", (root_ / "machine").c_str(), 1);
            setenv("KAVTEC_USER_DIR", (root_ / "user").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
            if (!regText.empty()) {
                const auto regPath = root_ / "config.reg";
                std::ofstream(regPath) << regText;
                const std::string kvreg = std::string(std::getenv("KAVTEC_BINARY_DIR") ? std::getenv("KAVTEC_BINARY_DIR")
                                                                                       : KAVTEC_BINARY_DIR) +
                                          "/platform/kvreg/kvreg import " + regPath.string();
                if (std::system(kvreg.c_str()) != 0)
                    _exit(101);
            }
            setsid(); // no terminal: a first use could never be answered here
            const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            void *lib = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
            if (lib == nullptr) {
                dprintf(2, "dlopen: %s\n", dlerror());
                _exit(102);
            }
            using RealmsList = int32_t (*)(int32_t *, char ***);
            auto list = reinterpret_cast<RealmsList>(dlsym(lib, "k5amGetRealmsList"));
            if (list == nullptr)
                _exit(103);
            int32_t count = -1;
            const int32_t status = list(&count, nullptr);
            std::ofstream(outPath) << count;
            // A refused library refuses contexts with the same code; a
            // working one makes the default context.
            auto init = reinterpret_cast<decltype(&k5CtxInit)>(dlsym(lib, "k5CtxInit"));
            Ctx *ctx = nullptr;
            if (init == nullptr || init(0, nullptr, nullptr, nullptr, 0, &ctx) != status)
                _exit(105);
            std::ofstream(root_ / "sqlite.txt") << (sqliteMapped() ? "mapped" : "not mapped");
            // A normal exit, so that the library detaches as in any program
            // and the desktop's shared memory goes with it.
            if (auto release = reinterpret_cast<decltype(&k5CtxFree)>(dlsym(lib, "k5CtxFree")); release && ctx)
                release(ctx);
            std::fflush(nullptr);
            std::exit(status == 0 ? 0 : status == 230 ? 30 : 104);
        }
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        err = slurp(errPath);
        realms = std::atoi(slurp(outPath).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
    }

    std::filesystem::path root_;
};

TEST_F(AttachTest, EmptyMachineRegistryRefusesWithMessage230)
{
    int32_t realms = 0;
    std::string err;
    EXPECT_EQ(loadInChild("", realms, err), 30) << err;
    EXPECT_NE(err.find("Lumetra Kavtec has not been configured properly"), std::string::npos) << err;
    EXPECT_NE(err.find("SOFTWARE\\Lumetra\\KAVTEC is missing"), std::string::npos) << err;
}

TEST_F(AttachTest, DamagedMachineDatabaseRefusesWithItsReason)
{
    std::ofstream(root_ / "machine" / "registry.db") << std::string(2048, 'z');
    int32_t realms = 0;
    std::string err;
    EXPECT_EQ(loadInChild("", realms, err), 30) << err;
    EXPECT_NE(err.find("Lumetra Kavtec has not been configured properly"), std::string::npos) << err;
    EXPECT_NE(err.find("registry.db"), std::string::npos) << err;
}

TEST_F(AttachTest, TheShippedTemplateConfiguresOneRealm)
{
    const std::string templ = slurp(std::filesystem::path(KAVTEC_SOURCE_DIR) / "share/kavtec/machine.reg");
    ASSERT_FALSE(templ.empty());
    const std::string user = "\n[HKEY_CURRENT_USER\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5]\n\"DefPrincipal\"=\"alice\"\n"
                             "\"DefRealm\"=\"EXAMPLE.COM\"\n\"DefCacheName\"=\"alice.cch\"\n";
    int32_t realms = 0;
    std::string err;
    EXPECT_EQ(loadInChild(templ + user, realms, err), 0) << err;
    EXPECT_EQ(realms, 1);
    EXPECT_EQ(err.find("configured properly"), std::string::npos) << err;
}

TEST_F(AttachTest, MissingMachineDefaultRealmRefusesWithMessage230)
{
    std::string config = slurp(std::filesystem::path(KAVTEC_SOURCE_DIR) / "share/kavtec/machine.reg");
    config += "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5]\n\"DefRealm\"=-\n"
              "\n[HKEY_CURRENT_USER\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5]\n\"DefPrincipal\"=\"alice\"\n";
    int32_t realms = 0;
    std::string err;
    EXPECT_EQ(loadInChild(config, realms, err), 30) << err;
    EXPECT_NE(err.find("no default realm"), std::string::npos) << err;
    EXPECT_NE(err.find("Lumetra Kavtec has not been configured properly"), std::string::npos) << err;
}

} // namespace

// A start whose registry is as it was at the last load takes the saved copy
// and never loads SQLite.
TEST_F(AttachTest, AStartOnTheSavedConfigurationLeavesSqliteUnmapped)
{
    const std::string templ = slurp(std::filesystem::path(KAVTEC_SOURCE_DIR) / "share/kavtec/machine.reg");
    const std::string user = "\n[HKEY_CURRENT_USER\\SOFTWARE\\Lumetra\\KAVTEC\\KRB5]\n\"DefPrincipal\"=\"alice\"\n"
                             "\"DefRealm\"=\"EXAMPLE.COM\"\n\"DefCacheName\"=\"alice.cch\"\n";
    int32_t realms = 0;
    std::string err;
    ASSERT_EQ(loadInChild(templ + user, realms, err), 0) << err;
    EXPECT_EQ(slurp(root_ / "sqlite.txt"), "mapped");
    ASSERT_EQ(loadInChild("", realms, err), 0) << err;
    EXPECT_EQ(realms, 1);
    EXPECT_EQ(slurp(root_ / "sqlite.txt"), "not mapped");
}

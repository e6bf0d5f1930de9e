// The simulated clock's file: rewritten whole through a new file that no
// one else can have prepared, so a link planted in its folder is never
// written through.
#include "platform_fixture.h"

#include "platform/clock/system_clock.h"

#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace kavtec;

class SimulatedClock : public test::PlatformTest {};

TEST_F(SimulatedClock, RewriteNeverFollowsAPlantedLink)
{
    const std::string folder = root() + "/clock";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string clock = folder + "/offset";
    const std::string victim = folder + "/victim";
    std::ofstream(victim) << "keep\n";
    // The names a writer of this process and thread would once have used.
    const std::string guessed = clock + ".new." + std::to_string(::getpid()) + "." + std::to_string(::gettid());
    ASSERT_EQ(::symlink(victim.c_str(), guessed.c_str()), 0);

    ASSERT_TRUE(clk::writeSimulatedOffsetMs(clock, -4321));
    EXPECT_EQ(clk::simulatedOffsetMs(clock), -4321);
    std::ifstream in(victim);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "keep");
    struct stat st{};
    ASSERT_EQ(::lstat(clock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // Nothing but the file, the victim and the planted link is left.
    int entries = 0;
    DIR *d = ::opendir(folder.c_str());
    while (dirent *e = ::readdir(d))
        entries += e->d_name[0] != '.';
    ::closedir(d);
    EXPECT_EQ(entries, 3);
}

// The shared-memory objects of a test's desktop, removed when the test ends:
// a process that the test killed, or a child that left with _exit, never
// detached, and no later process of that desktop comes to clear them, so
// the test does what the desktop's last process would have done.
#pragma once

#include "platform/ipc/ipc.h"

#include <dirent.h>
#include <sys/mman.h>

#include <string>

namespace kavtec::test {

// Removes every object named for the desktop of the current environment's
// runtime folder (call it before that folder, and its key, are gone).
inline void removeDesktopObjects()
{
    const std::string prefix = kavtec::ipc::SharedMemory::objectName("").substr(1); // "kavtec-<uid>-<scope>-"
    DIR *shm = ::opendir("/dev/shm");
    if (!shm)
        return;
    while (const dirent *entry = ::readdir(shm)) {
        const std::string name = entry->d_name;
        if (name.rfind(prefix, 0) == 0)
            ::shm_unlink(("/" + name).c_str());
    }
    ::closedir(shm);
}

} // namespace kavtec::test

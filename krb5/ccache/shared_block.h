// A small named block of shared memory that lives as long as some process
// holds it, as the desktop's named objects do: the last process to let it
// go removes it, and the next one to open it starts afresh. Open and close
// run under the block's own named lock.
#pragma once

#include "platform/ipc/ipc.h"

#include <cstddef>
#include <memory>
#include <string>

namespace kavtec::krb5 {

class SharedBlock {
public:
    SharedBlock() = default;
    ~SharedBlock() = default;
    SharedBlock(const SharedBlock &) = delete;
    SharedBlock &operator=(const SharedBlock &) = delete;

    // Maps the block, creating it zero-filled when no process has it;
    // *created tells which. False on failure.
    bool open(const std::string &name, size_t size, bool *created = nullptr);
    // Unmaps the block; the last holder removes it. The object's name is
    // fixed at open, so closing works late in the process's shutdown too.
    void close();

    // Whether some live process holds the block of that name.
    static bool held(const std::string &name);

    void *data() const { return memory_.data(); }
    bool isOpen() const { return memory_.isOpen(); }

private:
    ipc::SharedMemory memory_;
    std::unique_ptr<ipc::Presence> holder_;
    std::string holders_; // name of the presence marking the holders
    std::string object_;  // the shared-memory object's system name
};

} // namespace kavtec::krb5

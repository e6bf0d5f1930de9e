#include "krb5/ccache/shared_block.h"

#include <sys/mman.h>

namespace kavtec::krb5 {

bool SharedBlock::held(const std::string &name) { return ipc::Presence::exists(name + ".holders"); }

bool SharedBlock::open(const std::string &name, size_t size, bool *created) {
    close();
    holders_ = name + ".holders";
    object_ = ipc::SharedMemory::objectName(name);
    // A block that no process holds was left by one that ended without
    // closing it: start afresh, as if the last holder had closed it.
    if (!ipc::Presence::exists(holders_)) shm_unlink(object_.c_str());
    // Marked as a holder first, so that a process closing meanwhile keeps it.
    holder_ = std::make_unique<ipc::Presence>(holders_);
    if (!holder_->valid() || !memory_.open(name, size, ipc::SharedMemory::Mode::OpenOrCreate, created)) {
        holder_.reset();
        return false;
    }
    return true;
}

void SharedBlock::close() {
    if (!holder_) return;
    memory_.close();
    holder_.reset();
    if (!ipc::Presence::exists(holders_)) shm_unlink(object_.c_str());
}

} // namespace kavtec::krb5

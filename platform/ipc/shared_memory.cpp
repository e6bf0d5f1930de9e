// Named shared memory over POSIX shm objects of this user and desktop.
#include "platform/ipc/ipc.h"
#include "platform/ipc/names.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavtec::ipc {

SharedMemory::~SharedMemory() { close(); }

SharedMemory::SharedMemory(SharedMemory &&other) noexcept
    : name_(std::move(other.name_)), fd_(other.fd_), data_(other.data_), size_(other.size_)
{
    other.fd_ = -1;
    other.data_ = nullptr;
    other.size_ = 0;
}

SharedMemory &SharedMemory::operator=(SharedMemory &&other) noexcept
{
    if (this != &other) {
        close();
        name_ = std::move(other.name_);
        fd_ = other.fd_;
        data_ = other.data_;
        size_ = other.size_;
        other.fd_ = -1;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

namespace {
thread_local std::string lastRefusal;
}

std::string SharedMemory::refusal() { return lastRefusal; }

std::string SharedMemory::objectName(std::string_view name)
{
    return "/kavtec-" + std::to_string(::geteuid()) + "-" + detail::scopeHash() + "-" + detail::componentName(name);
}

bool SharedMemory::open(std::string_view name, size_t size, Mode mode, bool *created)
{
    close();
    if (created)
        *created = false;
    std::string object = objectName(name);
    lastRefusal.clear();
    bool isNew = false;
    int fd = -1;
    if (mode == Mode::OpenOrCreate) {
        fd = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            isNew = true;
            // The umask may have narrowed the mode; set it exactly.
            ::fchmod(fd, 0600);
        } else if (errno != EEXIST) {
            return false;
        }
    }
    if (fd < 0 && (fd = ::shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0)) < 0) {
        // Not even ours to open: say whose it is.
        const int error = errno;
        struct stat other;
        if (error == EACCES && ::stat(("/dev/shm" + object).c_str(), &other) == 0 && other.st_uid != ::geteuid())
            lastRefusal = "shared memory /dev/shm" + object + " belongs to uid " + std::to_string(other.st_uid) +
                          ", not to this user (uid " + std::to_string(::geteuid()) + ")";
        errno = error;
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    // The name carries our uid, but anyone can create an object under it:
    // an object of another user is never ours.
    if (st.st_uid != ::geteuid()) {
        lastRefusal = "shared memory /dev/shm" + object + " belongs to uid " + std::to_string(st.st_uid) +
                      ", not to this user (uid " + std::to_string(::geteuid()) + ")";
        ::close(fd);
        errno = EACCES;
        return false;
    }
    size_t current = size_t(st.st_size);
    if (size == 0)
        size = current;
    if (size == 0) {
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    // Only ever grow here: a creator racing an opener must not cut the
    // object below what the other already mapped.
    if (current < size && ::ftruncate(fd, off_t(size)) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    void *p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    name_ = std::string(name);
    fd_ = fd;
    data_ = p;
    size_ = size;
    if (created)
        *created = isNew;
    return true;
}

void SharedMemory::close()
{
    if (data_)
        ::munmap(data_, size_);
    if (fd_ >= 0)
        ::close(fd_);
    data_ = nullptr;
    fd_ = -1;
    size_ = 0;
}

bool SharedMemory::resize(size_t size)
{
    if (fd_ < 0 || size == 0) {
        errno = EINVAL;
        return false;
    }
    if (size != objectSize() && ::ftruncate(fd_, off_t(size)) != 0)
        return false;
    void *p = ::mremap(data_, size_, size, MREMAP_MAYMOVE);
    if (p == MAP_FAILED)
        return false;
    data_ = p;
    size_ = size;
    return true;
}

size_t SharedMemory::objectSize() const
{
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return 0;
    return size_t(st.st_size);
}

bool SharedMemory::remove(std::string_view name) { return ::shm_unlink(objectName(name).c_str()) == 0; }

bool SharedMemory::exists(std::string_view name)
{
    int fd = ::shm_open(objectName(name).c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace kavtec::ipc

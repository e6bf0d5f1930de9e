#include "krb5/keytab/keytab.h"

#include "krb5/core/alloc.h"

#include <kavtec/kvkrb5_status.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace kavtec::krb5::keytab {

namespace {

constexpr int32_t kMalformedName = K5_E_KT_BAD_NAME;
constexpr int32_t kCantOpen = K5_E_KT_CANT_OPEN;
constexpr int32_t kCantRead = K5_E_KT_CANT_READ;
constexpr int32_t kCantWrite = K5_E_KT_CANT_WRITE;
constexpr int32_t kBadVersion = K5_E_KT_BAD_VERSION;

constexpr const char *kDefaultKeytab = "/etc/krb5.keytab";

std::string osReason(int error) { return std::strerror(error); }

// Reads the fields of one version's byte order, never past the end.
class Reader {
public:
    Reader(std::span<const uint8_t> bytes, bool bigEndian) : bytes_(bytes), big_(bigEndian) {}
    size_t offset() const { return at_; }
    size_t left() const { return bytes_.size() - at_; }
    bool u8(uint8_t &v)
    {
        if (left() < 1)
            return false;
        v = bytes_[at_++];
        return true;
    }
    bool u16(uint16_t &v)
    {
        if (left() < 2)
            return false;
        const uint8_t a = bytes_[at_], b = bytes_[at_ + 1];
        v = big_ ? uint16_t(a << 8 | b) : uint16_t(b << 8 | a);
        at_ += 2;
        return true;
    }
    bool u32(uint32_t &v)
    {
        uint16_t hi = 0, lo = 0;
        if (left() < 4)
            return false;
        if (big_) {
            u16(hi);
            u16(lo);
        } else {
            u16(lo);
            u16(hi);
        }
        v = uint32_t(hi) << 16 | lo;
        return true;
    }
    bool counted(std::string &out)
    {
        uint16_t n = 0;
        if (!u16(n) || left() < n)
            return false;
        out.assign(reinterpret_cast<const char *>(bytes_.data() + at_), n);
        at_ += n;
        return true;
    }
    bool countedBytes(std::vector<uint8_t> &out)
    {
        uint16_t n = 0;
        if (!u16(n) || left() < n)
            return false;
        out.assign(bytes_.begin() + at_, bytes_.begin() + at_ + n);
        at_ += n;
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
    bool big_;
    size_t at_ = 0;
};

bool readEntry(std::span<const uint8_t> body, bool bigEndian, bool realmCounted, Entry &e)
{
    Reader r(body, bigEndian);
    uint16_t count = 0;
    if (!r.u16(count))
        return false;
    if (realmCounted) {
        if (count == 0)
            return false;
        --count;
    }
    if (!r.counted(e.realm))
        return false;
    e.components.resize(count);
    for (auto &c : e.components)
        if (!r.counted(c))
            return false;
    if (!realmCounted) {
        uint32_t type = 0;
        if (!r.u32(type))
            return false;
        e.nameType = int32_t(type);
    }
    uint8_t kvno8 = 0;
    uint16_t keyType = 0;
    if (!r.u32(e.timestamp) || !r.u8(kvno8) || !r.u16(keyType) || !r.countedBytes(e.key))
        return false;
    e.kvno = kvno8;
    e.keyType = int32_t(int16_t(keyType));
    // The 32-bit version follows only where the entry has room for it.
    uint32_t kvno32 = 0;
    if (r.left() >= 4 && r.u32(kvno32) && kvno32 != 0)
        e.kvno = kvno32;
    return !e.components.empty();
}

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

Entry::~Entry()
{
    wipe(key.data(), key.size());
}

int32_t parseKeytab(std::span<const uint8_t> bytes, std::vector<Entry> &out, std::string &detail)
{
    out.clear();
    if (bytes.size() < 2 || bytes[0] != 5 || (bytes[1] != 1 && bytes[1] != 2)) {
        detail = "not a key table of version 0x0501 or 0x0502";
        return kBadVersion;
    }
    const bool v2 = bytes[1] == 2;
    const bool big = v2 || std::endian::native == std::endian::big;
    Reader r(bytes.subspan(2), big);
    while (r.left() > 0) {
        const size_t start = r.offset() + 2;
        uint32_t raw = 0;
        if (!r.u32(raw)) {
            // A few trailing bytes too short for a size end the table.
            break;
        }
        const int32_t size = int32_t(raw);
        if (size == 0)
            break;
        const uint64_t length = size < 0 ? uint64_t(-int64_t(size)) : uint64_t(size);
        if (length > r.left()) {
            out.clear();
            detail = "entry at offset " + std::to_string(start) + " claims " + std::to_string(length) +
                     " bytes, " + std::to_string(r.left()) + " are there";
            return kCantRead;
        }
        const auto body = bytes.subspan(2 + r.offset(), length);
        // Skip the body through the reader so offsets stay right.
        for (uint64_t i = 0; i < length; ++i) {
            uint8_t ignored = 0;
            r.u8(ignored);
        }
        if (size < 0)
            continue; // a deleted entry's hole
        Entry e;
        if (!readEntry(body, big, !v2, e)) {
            out.clear();
            detail = "malformed entry at offset " + std::to_string(start);
            return kCantRead;
        }
        out.push_back(std::move(e));
    }
    return 0;
}

namespace {

struct Writer {
    std::vector<uint8_t> out;
    void u8(uint8_t v) { out.push_back(v); }
    void u16(uint16_t v)
    {
        u8(uint8_t(v >> 8));
        u8(uint8_t(v));
    }
    void u32(uint32_t v)
    {
        u16(uint16_t(v >> 16));
        u16(uint16_t(v));
    }
    void counted(const void *p, size_t n)
    {
        u16(uint16_t(n));
        const auto *b = static_cast<const uint8_t *>(p);
        out.insert(out.end(), b, b + n);
    }
};

} // namespace

std::vector<uint8_t> serializeKeytab(const std::vector<Entry> &entries)
{
    Writer w;
    w.u8(5);
    w.u8(2);
    for (const Entry &e : entries) {
        Writer body;
        body.u16(uint16_t(e.components.size()));
        body.counted(e.realm.data(), std::min<size_t>(e.realm.size(), 0xffff));
        for (const auto &c : e.components)
            body.counted(c.data(), std::min<size_t>(c.size(), 0xffff));
        body.u32(uint32_t(e.nameType));
        body.u32(e.timestamp);
        body.u8(uint8_t(e.kvno));
        body.u16(uint16_t(e.keyType));
        body.counted(e.key.data(), std::min<size_t>(e.key.size(), 0xffff));
        body.u32(e.kvno);
        w.u32(uint32_t(body.out.size()));
        w.out.insert(w.out.end(), body.out.begin(), body.out.end());
        wipe(body.out.data(), body.out.size());
    }
    return std::move(w.out);
}

int32_t keytabPath(const std::string &name, std::string &path, std::string &detail)
{
    std::string_view n = name;
    std::string fromEnv;
    if (n.empty()) {
        const char *env = std::getenv("KRB5_CLIENT_KTNAME");
        fromEnv = env && *env ? env : kDefaultKeytab;
        n = fromEnv;
    }
    for (std::string_view prefix : {"FILE:", "WRFILE:"}) {
        if (n.substr(0, prefix.size()) == prefix) {
            n.remove_prefix(prefix.size());
            break;
        }
    }
    // "TYPE:rest" of another kind; a path holding ":" after a "/" is a path.
    const size_t colon = n.find(':');
    if (colon != std::string_view::npos && n.find('/') > colon && n.front() != '/') {
        detail = std::string(n.substr(0, colon)) + ": key tables of this kind cannot be read; name a file (FILE:path)";
        return kMalformedName;
    }
    if (n.empty()) {
        detail = "no key table named";
        return kMalformedName;
    }
    path.assign(n);
    return 0;
}

int32_t readKeytabFile(const std::string &path, std::vector<Entry> &out, FileFacts &facts, std::string &detail)
{
    out.clear();
    Fd f;
    f.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (f.fd < 0) {
        const int e = errno;
        detail = path + ": " + (e == ELOOP ? std::string("is a symbolic link") : osReason(e));
        return kCantOpen;
    }
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        detail = path + ": not a regular file";
        return kCantOpen;
    }
    if (uint64_t(st.st_size) > kMaxKeytabFile) {
        detail = path + ": " + std::to_string(st.st_size) + " bytes is too large for a key table";
        return kCantOpen;
    }
    facts.sharedReadable = (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
    facts.owner = st.st_uid;
    std::vector<uint8_t> bytes(size_t(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(f.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    bytes.resize(done);
    const int32_t rc = parseKeytab(bytes, out, detail);
    wipe(bytes.data(), bytes.size());
    if (rc != 0)
        detail = path + ": " + detail;
    return rc;
}

int32_t writeKeytabFile(const std::string &path, const std::vector<Entry> &entries, std::string &detail)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        if (!S_ISREG(st.st_mode)) {
            detail = path + ": not a regular file";
            return kCantWrite;
        }
        if (st.st_uid != ::geteuid()) {
            detail = path + ": owned by uid " + std::to_string(st.st_uid);
            return kCantWrite;
        }
    }
    std::vector<uint8_t> bytes = serializeKeytab(entries);
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    Fd f;
    f.fd = ::mkstemp(name.data());
    if (f.fd < 0) {
        detail = path + ": " + osReason(errno);
        wipe(bytes.data(), bytes.size());
        return kCantWrite;
    }
    ::fchmod(f.fd, 0600);
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::write(f.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += size_t(n);
    }
    wipe(bytes.data(), bytes.size());
    const int error = errno;
    if (!ok || ::fsync(f.fd) != 0 || ::rename(name.data(), path.c_str()) != 0) {
        detail = path + ": " + osReason(ok ? errno : error);
        ::unlink(name.data());
        return kCantWrite;
    }
    return 0;
}

} // namespace kavtec::krb5::keytab

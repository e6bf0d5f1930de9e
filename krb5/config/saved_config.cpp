#include "krb5/config/saved_config.h"

#include "platform/ipc/ipc.h"
#include "platform/registry/registry.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kavtec::krb5::config {

namespace {

constexpr char kMagic[8] = {'K', 'V', 'C', 'F', 'G', 'S', 'V', '6'};
// Larger files are no configuration of ours.
constexpr size_t kMaxFile = 64u << 20;

// A digest of bytes for telling one content from another (not a defence:
// the files it guards are the user's own and root's). Four lanes of eight
// bytes each, so that the multiplications overlap.
uint64_t digestOf(const uint8_t *p, size_t n)
{
    constexpr uint64_t kMul = 0xFF51AFD7ED558CCDull;
    uint64_t lane[4] = {0x9E3779B97F4A7C15ull ^ n, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0x27D4EB2F165667C5ull};
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        for (int k = 0; k < 4; ++k) {
            uint64_t w;
            std::memcpy(&w, p + i + 8 * k, 8);
            lane[k] = (lane[k] ^ w) * kMul;
            lane[k] ^= lane[k] >> 29;
        }
    }
    uint64_t h = lane[0] ^ (lane[1] * 3) ^ (lane[2] * 5) ^ (lane[3] * 7);
    for (; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001B3ull;
    h ^= h >> 29;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 32);
}

// The buffer is left uninitialised: the read fills it, and zeroing the
// databases' size first is a good part of a start's own work.
bool readWhole(int fd, size_t size, std::unique_ptr<uint8_t[]> &out)
{
    out.reset(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
    if (!out)
        return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out.get() + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    // Nothing beyond what fstat said: the file did not grow under the read.
    uint8_t extra;
    return ::read(fd, &extra, 1) == 0;
}

bool present(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

std::optional<DatabaseState> databaseState(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    std::unique_ptr<uint8_t[]> bytes;
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= kMaxFile &&
                    readWhole(fd, size_t(st.st_size), bytes);
    ::close(fd);
    // Checked after the read: a journal appears before a writer touches
    // the file and goes only once its transaction is over.
    if (!ok || present(path + "-journal") || present(path + "-wal"))
        return std::nullopt;
    return DatabaseState{path, uint64_t(st.st_size), digestOf(bytes.get(), size_t(st.st_size))};
}

// Where the configuration of this pair of databases is kept.
std::string savedPath(const RegistryState &state)
{
    const std::string dir = ipc::runDir();
    if (dir.empty())
        return {};
    const std::string both = state.machine.path + '\0' + state.user.path;
    char name[40];
    std::snprintf(name, sizeof name, "/config-%016llx.saved",
                  static_cast<unsigned long long>(digestOf(reinterpret_cast<const uint8_t *>(both.data()), both.size())));
    return dir + name;
}

class Writer {
public:
    void u8(uint8_t v) { bytes_.push_back(v); }
    void u64(uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            bytes_.push_back(uint8_t(v >> (8 * i)));
    }
    void raw(const void *p, size_t n)
    {
        const auto *b = static_cast<const uint8_t *>(p);
        bytes_.insert(bytes_.end(), b, b + n);
    }
    void str(const std::string &s)
    {
        u64(s.size());
        raw(s.data(), s.size());
    }
    void list(const std::vector<std::string> &l)
    {
        u64(l.size());
        for (const auto &s : l)
            str(s);
    }
    void bytes8(const std::vector<uint8_t> &b)
    {
        u64(b.size());
        raw(b.data(), b.size());
    }
    void database(const DatabaseState &d)
    {
        str(d.path);
        u64(d.size);
        u64(d.digest);
    }
    std::vector<uint8_t> &bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

class Reader {
public:
    Reader(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return ok_ && at_ == n_; }
    uint8_t u8()
    {
        uint8_t v = 0;
        raw(&v, 1);
        return v;
    }
    uint64_t u64()
    {
        uint8_t b[8] = {};
        raw(b, 8);
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= uint64_t(b[i]) << (8 * i);
        return v;
    }
    void raw(void *out, size_t n)
    {
        if (!ok_ || n > n_ - at_) {
            ok_ = false;
            std::memset(out, 0, n);
            return;
        }
        std::memcpy(out, p_ + at_, n);
        at_ += n;
    }
    std::string str()
    {
        const uint64_t n = u64();
        if (!ok_ || n > n_ - at_) {
            ok_ = false;
            return {};
        }
        std::string s(reinterpret_cast<const char *>(p_ + at_), size_t(n));
        at_ += size_t(n);
        return s;
    }
    std::vector<std::string> list()
    {
        const uint64_t n = u64();
        std::vector<std::string> l;
        // Every entry takes at least its length.
        if (!ok_ || n > (n_ - at_) / 8) {
            ok_ = false;
            return l;
        }
        for (uint64_t i = 0; i < n && ok_; ++i)
            l.push_back(str());
        return l;
    }
    std::vector<uint8_t> bytes8()
    {
        const std::string s = str();
        return std::vector<uint8_t>(s.begin(), s.end());
    }
    DatabaseState database()
    {
        DatabaseState d;
        d.path = str();
        d.size = u64();
        d.digest = u64();
        return d;
    }

private:
    const uint8_t *p_;
    size_t n_;
    size_t at_ = 0;
    bool ok_ = true;
};

void writeDefaults(Writer &w, const UserDefaults &d)
{
    w.str(d.principal);
    w.str(d.realm);
    w.str(d.cacheName);
    w.u8(d.cacheMedia);
}

UserDefaults readDefaults(Reader &r)
{
    UserDefaults d;
    d.principal = r.str();
    d.realm = r.str();
    d.cacheName = r.str();
    d.cacheMedia = r.u8();
    return d;
}

std::vector<uint8_t> encode(const RegistryState &state, const LoadedConfig &cfg)
{
    Writer w;
    w.database(state.machine);
    w.database(state.user);
    writeDefaults(w, cfg.registry);
    w.str(cfg.tgsName);
    w.str(cfg.kadminName);
    w.list(cfg.principalList);
    w.list(cfg.cacheList);
    w.u8(cfg.kdcTimeOut);
    w.raw(&cfg.defaults, sizeof cfg.defaults);
    w.bytes8(cfg.asEncTypes);
    w.u8(uint8_t(cfg.addressless));
    w.u64(cfg.domainToRealm.size());
    for (const auto &[domain, realm] : cfg.domainToRealm) {
        w.str(domain);
        w.str(realm);
    }
    w.u64(cfg.realms.size());
    for (const auto &realm : cfg.realms) {
        w.str(realm.name);
        w.list(realm.kdcs);
        w.str(realm.adminServer);
        w.str(realm.passwordProtocol);
        w.raw(&realm.defaults, sizeof realm.defaults);
        w.bytes8(realm.asEncTypes);
        w.u8(uint8_t(realm.addressless));
        w.u8(realm.allowWeakCrypto ? 1 : 0);
    }
    w.str(cfg.userDir);
    w.str(cfg.standardCache);
    w.u64(cfg.udpPreferenceLimit);
    w.u8(cfg.allowWeakCrypto ? 1 : 0);
    w.str(cfg.defaultCcacheName);
    return std::move(w.bytes());
}

bool decode(Reader &r, const RegistryState &state, LoadedConfig &cfg)
{
    if (r.database() != state.machine || r.database() != state.user)
        return false;
    cfg.registry = readDefaults(r);
    cfg.current = cfg.registry;
    cfg.tgsName = r.str();
    cfg.kadminName = r.str();
    cfg.principalList = r.list();
    cfg.cacheList = r.list();
    cfg.kdcTimeOut = r.u8();
    r.raw(&cfg.defaults, sizeof cfg.defaults);
    cfg.asEncTypes = r.bytes8();
    cfg.addressless = int8_t(r.u8());
    const uint64_t mappings = r.u64();
    for (uint64_t i = 0; i < mappings && r.ok(); ++i) {
        std::string domain = r.str();
        cfg.domainToRealm.emplace_back(std::move(domain), r.str());
    }
    const uint64_t realms = r.u64();
    for (uint64_t i = 0; i < realms && r.ok(); ++i) {
        RealmConfig realm;
        realm.name = r.str();
        realm.kdcs = r.list();
        realm.adminServer = r.str();
        realm.passwordProtocol = r.str();
        r.raw(&realm.defaults, sizeof realm.defaults);
        realm.asEncTypes = r.bytes8();
        realm.addressless = int8_t(r.u8());
        realm.allowWeakCrypto = r.u8() != 0;
        cfg.realms.push_back(std::move(realm));
    }
    cfg.userDir = r.str();
    cfg.standardCache = r.str();
    cfg.udpPreferenceLimit = uint32_t(r.u64());
    cfg.allowWeakCrypto = r.u8() != 0;
    cfg.defaultCcacheName = r.str();
    return r.atEnd();
}

} // namespace

std::optional<RegistryState> registryState()
{
    auto machine = databaseState(reg::Store::pathOf(reg::Scope::Machine));
    if (!machine)
        return std::nullopt;
    auto user = databaseState(reg::Store::pathOf(reg::Scope::User));
    if (!user)
        return std::nullopt;
    return RegistryState{std::move(*machine), std::move(*user)};
}

bool readSavedConfig(const RegistryState &state, LoadedConfig &out)
{
    const std::string path = savedPath(state);
    if (path.empty())
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    std::unique_ptr<uint8_t[]> bytes;
    // Only a file of ours that no one else may write.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                    (st.st_mode & 022) == 0 && size_t(st.st_size) >= sizeof kMagic + 8 &&
                    size_t(st.st_size) <= kMaxFile && readWhole(fd, size_t(st.st_size), bytes);
    ::close(fd);
    if (!ok || std::memcmp(bytes.get(), kMagic, sizeof kMagic) != 0)
        return false;
    Reader check(bytes.get() + sizeof kMagic, 8);
    const uint64_t digest = check.u64();
    const uint8_t *payload = bytes.get() + sizeof kMagic + 8;
    const size_t length = size_t(st.st_size) - sizeof kMagic - 8;
    if (digest != digestOf(payload, length))
        return false;
    LoadedConfig cfg;
    Reader r(payload, length);
    if (!decode(r, state, cfg))
        return false;
    out = std::move(cfg);
    return true;
}

void saveConfig(const RegistryState &state, const LoadedConfig &cfg)
{
    const std::string path = savedPath(state);
    if (path.empty())
        return;
    const std::vector<uint8_t> payload = encode(state, cfg);
    Writer file;
    file.raw(kMagic, sizeof kMagic);
    file.u64(digestOf(payload.data(), payload.size()));
    file.raw(payload.data(), payload.size());
    const std::vector<uint8_t> &bytes = file.bytes();

    // Written aside and renamed into place, so a reader sees the old copy
    // or the new one whole.
    const std::string temporary = path + "." + std::to_string(::getpid()) + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    size_t done = 0;
    bool ok = ::fchmod(fd, 0600) == 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += size_t(n);
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0)
        ::unlink(temporary.c_str());
}

} // namespace kavtec::krb5::config

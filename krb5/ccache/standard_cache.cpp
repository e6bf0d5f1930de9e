#include "krb5/ccache/standard_cache.h"

#include "krb5/ccache/status.h"
#include "krb5/config/config.h"
#include "krb5/core/alloc.h"
#include "krb5/core/context_record.h"
#include "krb5/core/export_guard.h"
#include "krb5/core/principal_parse.h"

#include <kavtec/kvkrb5_status.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kavtec::krb5::ccache {

namespace {

// Settings entries some programs keep among the credentials.
constexpr std::string_view kConfigRealm = "X-CACHECONF:";
// Larger files are no credentials cache.
constexpr size_t kMaxFile = 64u << 20;

std::string osReason(int error) { return std::strerror(error); }

// Big-endian writer of the file's fields.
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
    void data(const uint8_t *p, int32_t n)
    {
        const uint32_t length = p && n > 0 ? uint32_t(n) : 0;
        u32(length);
        if (length)
            out.insert(out.end(), p, p + length);
    }
    void principal(const Principal &p)
    {
        u32(uint32_t(p.name_type));
        u32(uint32_t(p.count));
        data(p.realm, p.realm_length);
        for (int32_t i = 0; i < p.count; ++i)
            data(p.components[i].data, p.components[i].length);
    }
};

// Both formats hold times as seconds since 1970 in UTC (the library's times
// are, too: the wire's calendar fields are read and written as UTC), so
// they are copied as they are, whatever the process's time zone.

void writeCreds(Writer &w, const Creds &c)
{
    w.principal(*c.client);
    w.principal(*c.server);
    w.u16(uint16_t(c.keyblock.keytype));
    w.data(c.keyblock.contents, int32_t(c.keyblock.length));
    w.u32(uint32_t(c.times.authtime));
    w.u32(uint32_t(c.times.starttime));
    w.u32(uint32_t(c.times.endtime));
    w.u32(uint32_t(c.times.renew_till));
    w.u8(uint8_t(c.is_skey ? 1 : 0));
    w.u32(uint32_t(c.ticket_flags));
    uint32_t n = 0;
    for (Address **a = c.addresses; a && *a; ++a)
        ++n;
    w.u32(n);
    for (Address **a = c.addresses; a && *a; ++a) {
        w.u16(uint16_t((*a)->addrtype));
        w.data((*a)->contents, (*a)->length);
    }
    n = 0;
    for (AuthDataEntry **a = c.authorization_data; a && *a; ++a)
        ++n;
    w.u32(n);
    for (AuthDataEntry **a = c.authorization_data; a && *a; ++a) {
        w.u16(uint16_t((*a)->ad_type));
        w.data((*a)->contents, (*a)->length);
    }
    w.data(c.ticket.data, c.ticket.length);
    w.data(c.second_ticket.data, c.second_ticket.length);
}

// Reader that checks every length against what is left. Versions 1 and 2
// (native byte order) are refused before it is used.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t> &in) : in_(in) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return at_ == in_.size(); }
    size_t at() const { return at_; }
    uint8_t u8() { return need(1) ? in_[at_++] : 0; }
    uint16_t u16()
    {
        if (!need(2))
            return 0;
        const uint16_t v = uint16_t(in_[at_] << 8 | in_[at_ + 1]);
        at_ += 2;
        return v;
    }
    uint32_t u32()
    {
        const uint32_t hi = u16();
        return hi << 16 | u16();
    }
    void skip(size_t n)
    {
        if (need(n))
            at_ += n;
    }
    // A counted byte string into a new guarded block (null when empty).
    bool data(int32_t &length, uint8_t *&out)
    {
        const uint32_t n = u32();
        length = 0;
        out = nullptr;
        if (!ok_ || !need(n) || n > INT32_MAX)
            return ok_ = false;
        if (n) {
            out = static_cast<uint8_t *>(k5Malloc(n));
            if (!out)
                return ok_ = false;
            std::memcpy(out, in_.data() + at_, n);
            at_ += n;
        }
        length = int32_t(n);
        return true;
    }
    bool text(std::string &out)
    {
        const uint32_t n = u32();
        if (!ok_ || !need(n))
            return ok_ = false;
        out.assign(reinterpret_cast<const char *>(in_.data() + at_), n);
        at_ += n;
        return true;
    }
    // A principal; version 4 counts components without the realm.
    bool principal(Principal **out)
    {
        *out = nullptr;
        const int32_t nameType = int32_t(u32());
        const uint32_t count = u32();
        std::string realm;
        if (!ok_ || count > 64 || !text(realm))
            return ok_ = false;
        std::vector<std::string> parts(count);
        for (auto &p : parts)
            if (!text(p))
                return false;
        std::vector<std::string_view> views(parts.begin(), parts.end());
        if (buildPrincipal(realm, views, out) != 0)
            return ok_ = false;
        (*out)->name_type = nameType;
        return true;
    }

private:
    bool need(size_t n)
    {
        if (!ok_ || in_.size() - at_ < n)
            ok_ = false;
        return ok_;
    }
    const std::vector<uint8_t> &in_;
    size_t at_ = 0;
    bool ok_ = true;
};

template <class Entry, class Fill>
bool readList(Reader &r, Entry **&list, Fill fill)
{
    const uint32_t n = r.u32();
    if (!r.ok() || n > 4096)
        return false;
    list = static_cast<Entry **>(k5Malloc(uint32_t(sizeof(Entry *) * (n + 1))));
    if (!list)
        return false;
    std::memset(list, 0, sizeof(Entry *) * (n + 1));
    for (uint32_t i = 0; i < n; ++i) {
        auto *e = static_cast<Entry *>(k5Malloc(sizeof(Entry)));
        if (!e)
            return false;
        std::memset(e, 0, sizeof(Entry));
        list[i] = e;
        if (!fill(*e))
            return false;
    }
    return true;
}

bool readCreds(Reader &r, uint16_t version, Creds &c)
{
    if (!r.principal(&c.client) || !r.principal(&c.server))
        return false;
    c.keyblock.keytype = r.u16();
    if (version == 0x0503)
        r.u16(); // version 3 repeats the type
    int32_t keyLength = 0;
    if (!r.data(keyLength, c.keyblock.contents))
        return false;
    c.keyblock.length = uint32_t(keyLength);
    c.times.authtime = int32_t(r.u32());
    c.times.starttime = int32_t(r.u32());
    c.times.endtime = int32_t(r.u32());
    c.times.renew_till = int32_t(r.u32());
    c.is_skey = r.u8() ? 1 : 0;
    c.ticket_flags = int32_t(r.u32());
    if (!readList<Address>(r, c.addresses, [&](Address &a) {
            a.addrtype = r.u16();
            return r.data(a.length, a.contents);
        }))
        return false;
    if (!readList<AuthDataEntry>(r, c.authorization_data, [&](AuthDataEntry &a) {
            a.ad_type = r.u16();
            return r.data(a.length, a.contents);
        }))
        return false;
    // Lists without entries are kept as none.
    if (c.addresses && !c.addresses[0]) {
        k5Free(c.addresses);
        c.addresses = nullptr;
    }
    if (c.authorization_data && !c.authorization_data[0]) {
        k5Free(c.authorization_data);
        c.authorization_data = nullptr;
    }
    return r.data(c.ticket.length, c.ticket.data) && r.data(c.second_ticket.length, c.second_ticket.data);
}

std::string unparsed(const Principal *p)
{
    char *text = nullptr;
    std::string s = k5UnparseName(p, &text) == 0 && text ? text : "?";
    k5Free(text);
    return s;
}

} // namespace

namespace {

// %{uid}, %{euid}, %{USERID} and %{TEMP} of a krb5.conf cache name.
std::string expandCacheName(std::string name)
{
    const std::pair<const char *, std::string> tokens[] = {
        {"%{uid}", std::to_string(::getuid())},
        {"%{euid}", std::to_string(::geteuid())},
        {"%{USERID}", std::to_string(::getuid())},
        {"%{TEMP}", "/tmp"},
    };
    for (const auto &[token, value] : tokens)
        for (size_t at; (at = name.find(token)) != std::string::npos;)
            name.replace(at, std::strlen(token), value);
    return name;
}

// The file of a cache name ("FILE:/p" or "/p"); empty for another kind.
std::string fileOf(std::string_view name)
{
    if (name.substr(0, 5) == "FILE:")
        return std::string(name.substr(5));
    if (!name.empty() && name.front() == '/')
        return std::string(name);
    return {};
}

std::string lastProblem; // what kept the standard cache from being written

} // namespace

std::string defaultStandardPath(std::string *why)
{
    const std::string uidFile = "/tmp/krb5cc_" + std::to_string(::getuid());
    if (const char *env = std::getenv("KRB5CCNAME"); env && *env) {
        if (std::string file = fileOf(env); !file.empty())
            return file;
        if (why)
            *why = "KRB5CCNAME names " + std::string(env) +
                   ", a kind of cache this suite cannot write; set KRB5CCNAME=FILE:" + uidFile +
                   " in the session (or the user value StandardCache to a path)";
        return {};
    }
    if (const std::string configured = config::defaultCcacheName(); !configured.empty()) {
        const std::string name = expandCacheName(configured);
        if (std::string file = fileOf(name); !file.empty())
            return file;
        if (why)
            *why = "krb5.conf's default_ccache_name names " + name +
                   ", a kind of cache this suite cannot write; set KRB5CCNAME=FILE:" + uidFile +
                   " in the session (or default_ccache_name = FILE:/tmp/krb5cc_%{uid})";
        return {};
    }
    return uidFile;
}

std::string standardCacheFile(const std::string &setting, std::string *why, bool *otherKind)
{
    if (otherKind)
        *otherKind = false;
    if (setting == "default")
        return defaultStandardPath(why);
    if (std::string file = fileOf(setting); !file.empty() && file.front() == '/')
        return file;
    const std::string uidFile = "/tmp/krb5cc_" + std::to_string(::getuid());
    const size_t colon = setting.find(':');
    const bool kind = colon != std::string::npos && colon > 0 && setting.substr(0, 5) != "FILE:" &&
                      setting.find('/') > colon;
    if (otherKind)
        *otherKind = kind;
    if (why)
        *why = "StandardCache names " + setting +
               (kind ? ", a kind of cache this suite cannot write" : ", which is not a full path") +
               "; set it to a file (FILE:" + uidFile + ") or to default";
    return {};
}

std::string foreignStandardCache(const std::string &path, unsigned owner)
{
    return "the standard cache FILE:" + path + " belongs to uid " + std::to_string(owner) +
           " and is not written; remove it, or set KRB5CCNAME=FILE:/tmp/krb5cc_" + std::to_string(::getuid()) +
           "_kavtec in the session";
}

std::string standardCacheProblem() { return lastProblem; }

int32_t exportStandard(CCache *from, const std::string &path, std::string &detail)
{
    Principal *owner = nullptr;
    if (int32_t rc = k5ccGetPrincipal(from, &owner); rc != 0) {
        detail = "the cache holds no tickets";
        return rc;
    }
    Writer w;
    w.u16(0x0504);
    w.u16(12); // header: the KDC time offset, none known
    w.u16(1);
    w.u16(8);
    w.u32(0);
    w.u32(0);
    w.principal(*owner);
    k5FreePrincipal(owner);
    K5CCCursor cursor = 0;
    if (int32_t rc = k5ccStartSeqGet(from, &cursor); rc != 0) {
        detail = "the cache cannot be read";
        return rc;
    }
    int32_t rc = 0;
    for (;;) {
        Creds c{};
        rc = k5ccNextCred(from, &cursor, &c);
        if (rc != 0)
            break;
        if (c.client && c.server)
            writeCreds(w, c);
        k5FreeCredContents(&c);
    }
    k5ccEndSeqGet(from, &cursor);
    // 185 marks the end of the credentials.
    if (rc != kCacheReadError) {
        detail = "the cache cannot be read";
        return rc;
    }

    // A new file beside the old one, then one rename: a reader never sees
    // half a cache, and a link in the old one's place is replaced, not
    // followed.
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        detail = path + ": " + osReason(errno);
        return kCantCreateCache;
    }
    ::fchmod(fd, 0600);
    size_t done = 0;
    while (done < w.out.size()) {
        const ssize_t n = ::write(fd, w.out.data() + done, w.out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    const int writeError = errno;
    // Keys were in the buffer.
    std::memset(w.out.data(), 0, w.out.size());
    if (done != w.out.size() || ::close(fd) != 0) {
        ::unlink(name.data());
        detail = path + ": " + osReason(writeError);
        return kCacheWriteError;
    }
    if (::rename(name.data(), path.c_str()) != 0) {
        const int e = errno;
        ::unlink(name.data());
        detail = path + ": " + osReason(e);
        return kCantCreateCache;
    }
    return 0;
}

StandardContent::~StandardContent()
{
    for (auto &c : creds)
        k5FreeCredContents(&c);
    k5FreePrincipal(owner);
}

int32_t parseStandard(const std::vector<uint8_t> &bytes, StandardContent &out, std::string &detail)
{
    Reader r(bytes);
    const uint16_t version = r.u16();
    if (!r.ok() || (version >> 8) != 5) {
        detail = "not a credentials cache file";
        return kBadCacheVersion;
    }
    if (version != 0x0503 && version != 0x0504) {
        char v[8];
        std::snprintf(v, sizeof v, "%04x", version);
        detail = std::string("credentials cache format 0x") + v + " is not supported (versions 3 and 4 are)";
        return kBadCacheVersion;
    }
    if (version == 0x0504)
        r.skip(r.u16());
    if (!r.principal(&out.owner)) {
        detail = "the file ends inside its header (truncated)";
        return kCacheReadError;
    }
    while (!r.atEnd()) {
        const size_t start = r.at();
        out.creds.emplace_back();
        if (!readCreds(r, version, out.creds.back())) {
            detail = "the credential at byte " + std::to_string(start) + " is cut short (truncated)";
            return kCacheReadError;
        }
    }
    return 0;
}

namespace {

// The bytes of a standard cache file (a regular file, not followed through a
// link, of a bounded size); wiped by the caller.
int32_t readStandardFile(const std::string &path, std::vector<uint8_t> &bytes, std::string &detail)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        detail = path + ": " + osReason(errno);
        return kCantOpenCache;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > kMaxFile) {
        ::close(fd);
        detail = path + ": not a credentials cache file";
        return kCantOpenCache;
    }
    bytes.resize(size_t(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
    bytes.resize(done);
    return 0;
}

struct WipeBytes {
    std::vector<uint8_t> &b;
    ~WipeBytes()
    {
        if (!b.empty())
            std::memset(b.data(), 0, b.size());
    }
};

} // namespace

int32_t standardPrincipal(const std::string &path, Principal **owner, std::string &detail)
{
    std::vector<uint8_t> bytes;
    WipeBytes wipe{bytes};
    if (int32_t rc = readStandardFile(path, bytes, detail); rc != 0)
        return rc;
    StandardContent content;
    if (int32_t rc = parseStandard(bytes, content, detail); rc != 0) {
        detail = path + ": " + detail;
        return rc;
    }
    *owner = content.owner;
    content.owner = nullptr;
    return 0;
}

int32_t importStandard(Ctx *ctx, CCache *to, const std::string &path, std::string &detail)
{
    std::vector<uint8_t> bytes;
    WipeBytes wipe{bytes};
    if (int32_t rc = readStandardFile(path, bytes, detail); rc != 0)
        return rc;

    StandardContent content;
    if (int32_t rc = parseStandard(bytes, content, detail); rc != 0) {
        detail = path + ": " + detail;
        return rc;
    }
    Principal *owner = content.owner;
    std::vector<Creds> &creds = content.creds;
    Principal *mine = nullptr;
    if (int32_t rc = contextPrincipal(ctx, &mine); rc != 0)
        return rc;
    const bool same = k5PrincipalCompare(mine, owner);
    const std::string mineText = unparsed(mine);
    k5FreePrincipal(mine);
    if (!same) {
        detail = path + " holds the tickets of " + unparsed(owner) + ", the current profile is " + mineText;
        return K5_E_PRINCIPAL_MISMATCH;
    }
    if (int32_t rc = k5ccInitialize(ctx, to); rc != 0) {
        detail = "the profile's cache cannot be emptied";
        return rc;
    }
    for (auto &c : creds) {
        const std::string_view realm(reinterpret_cast<const char *>(c.server->realm), size_t(c.server->realm_length));
        if (realm == kConfigRealm)
            continue;
        if (int32_t rc = k5ccStoreCred(to, &c); rc != 0) {
            detail = "a ticket cannot be stored in the profile's cache";
            return rc;
        }
    }
    return 0;
}

namespace {

// Whether cache holds at least one credential.
bool holdsCredentials(CCache *cache)
{
    K5CCCursor cursor = 0;
    if (k5ccStartSeqGet(cache, &cursor) != 0)
        return false;
    Creds c{};
    const bool any = k5ccNextCred(cache, &cursor, &c) == 0;
    k5FreeCredContents(&c);
    k5ccEndSeqGet(cache, &cursor);
    return any;
}

} // namespace

void keepStandardCacheInStep(CCache *cache)
{
    const std::string setting = config::standardCache();
    if (setting.empty() || !cache || !cache->name)
        return;
    // Only the active profile's cache is mirrored.
    const config::UserDefaults active = config::currentDefaults();
    if (active.cacheName.empty() || cache->type != config::resolveCacheType(active.cacheMedia))
        return;
    std::string activeName = active.cacheName;
    if (cache->type == K5_CACHE_FILE) {
        char *qualified = nullptr;
        if (k5osQualifyFileName(activeName.c_str(), &qualified) != 0)
            return;
        activeName = qualified;
        kvFree(qualified);
    }
    if (strcasecmp(activeName.c_str(), cache->name) != 0)
        return;
    std::string why;
    const std::string path = standardCacheFile(setting, &why);
    lastProblem.clear();
    if (path.empty()) {
        lastProblem = why;
        return;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && st.st_uid != ::geteuid()) {
        lastProblem = foreignStandardCache(path, st.st_uid);
        return;
    }
    // No tickets here (a destroyed cache, or one cleared down to its
    // principal), none there.
    Principal *owner = nullptr;
    if (k5ccGetPrincipal(cache, &owner) != 0 || !holdsCredentials(cache)) {
        k5FreePrincipal(owner);
        ::unlink(path.c_str());
        return;
    }
    k5FreePrincipal(owner);
    std::string detail;
    if (exportStandard(cache, path, detail) != 0)
        lastProblem = "the standard cache FILE:" + path + " cannot be written: " + detail;
}

} // namespace kavtec::krb5::ccache

using namespace kavtec::krb5;

extern "C" {

KVKRB5_API int32_t k5ccDefaultStandardPath(char **path, char **why) noexcept
{
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (!path)
            return kInvalidArgument;
        std::string reason;
        const std::string file = ccache::defaultStandardPath(&reason);
        *path = file.empty() ? nullptr : copyString(file);
        if (why)
            *why = reason.empty() ? nullptr : copyString(reason);
        return 0;
    });
}

KVKRB5_API int32_t k5ccStandardCacheProblem(char **text) noexcept
{
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (!text)
            return kInvalidArgument;
        const std::string problem = ccache::standardCacheProblem();
        *text = problem.empty() ? nullptr : copyString(problem);
        return 0;
    });
}

KVKRB5_API int32_t k5ccExportStandard(CCache *from, const char *path, char **detail) noexcept
{
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (detail)
            *detail = nullptr;
        if (!from)
            return kInvalidArgument;
        std::string why;
        const std::string target = path && *path ? path : ccache::defaultStandardPath(&why);
        int32_t rc = target.empty() ? kInvalidArgument : ccache::exportStandard(from, target, why);
        if (rc != 0 && detail)
            *detail = copyString(why);
        return rc;
    });
}

KVKRB5_API int32_t k5ccImportStandard(Ctx *ctx, CCache *to, const char *path, char **detail) noexcept
{
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (detail)
            *detail = nullptr;
        if (!to || !path)
            return kInvalidArgument;
        std::string why;
        const int32_t rc = ccache::importStandard(ctx, to, path, why);
        if (rc != 0 && detail && !why.empty())
            *detail = copyString(why);
        return rc;
    });
}

KVKRB5_API int32_t k5ccStandardPrincipal(const char *path, Principal **out, char **detail) noexcept
{
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (detail)
            *detail = nullptr;
        if (!path || !out)
            return kInvalidArgument;
        *out = nullptr;
        std::string why;
        const int32_t rc = ccache::standardPrincipal(path, out, why);
        if (rc != 0 && detail && !why.empty())
            *detail = copyString(why);
        return rc;
    });
}

KVKRB5_API int32_t k5ccStandardCachePath(char **out) noexcept
{
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        if (!out)
            return kInvalidArgument;
        std::string why;
        const std::string path = ccache::defaultStandardPath(&why);
        *out = copyString(path.empty() ? why : path);
        return path.empty() ? kInvalidArgument : 0;
    });
}

} // extern "C"

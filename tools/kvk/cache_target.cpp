#include "tools/kvk/cache_target.h"

#include <kavtec/kvkrb5_owned.h>
#include <kavtec/kvkrb5_status.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace kvk {

namespace {

void say(const std::string &command, const char *what, int32_t code, const kavtec::LibString &detail = {})
{
    const kavtec::LibString text(k5osRCString(code, nullptr));
    std::fprintf(stderr, "%s: %s: %s (%d)\n", command.c_str(), what, text ? text.get() : "error", code);
    if (detail && *detail.get())
        std::fprintf(stderr, "%s: %s\n", command.c_str(), detail.get());
}

// The whole of a small file under /proc (whose size stat does not tell).
std::string procFile(const std::string &path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buffer, size_t(n));
    ::close(fd);
    return text;
}

// The fields of a line, separated by blanks.
std::vector<std::string> fieldsOf(std::string_view line)
{
    std::vector<std::string> fields;
    size_t at = 0;
    while ((at = line.find_first_not_of(" \t", at)) != std::string_view::npos) {
        const size_t end = std::min(line.find_first_of(" \t", at), line.size());
        fields.emplace_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

// PATH made absolute against the working folder, with "." and ".." taken
// out and repeated separators folded, by its text alone (links are not
// followed); a path ending in a separator, "." or ".." keeps one separator
// at the end. The path as given when the working folder cannot be read.
std::string absoluteNormal(const std::string &path)
{
    std::string full = path;
    if (path.empty() || path[0] != '/') {
        char *cwd = ::getcwd(nullptr, 0);
        if (!cwd)
            return path;
        full = std::string(cwd) + "/" + path;
        std::free(cwd);
    }
    std::vector<std::string_view> parts;
    std::string_view rest(full);
    const std::string_view last = rest.substr(rest.rfind('/') + 1);
    const bool trailing = last.empty() || last == "." || last == "..";
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
    }
    std::string out;
    for (std::string_view part : parts)
        out.append("/").append(part);
    if (out.empty() || trailing)
        out += "/";
    return out;
}

bool exists(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The folder for temporary files, as the C++ and POSIX conventions name it.
std::string temporaryFolder()
{
    for (const char *name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"})
        if (const char *value = std::getenv(name); value && *value)
            return value;
    return "/tmp";
}

int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    ::remove(path);
    return 0;
}

std::string unparsed(const Principal *p, std::string *realm = nullptr)
{
    kavtec::LibString name, r;
    std::string s;
    if (p && k5UnparseFirstName(const_cast<Principal *>(p), name.out(), r.out()) == 0) {
        s = name.str();
        if (realm)
            *realm = r.str();
    }
    return s;
}

} // namespace

std::string busyCacheNote(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev), (unsigned long)st.st_ino);
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters carry "->".
    const std::string locks = procFile("/proc/locks");
    for (size_t at = 0; at < locks.size();) {
        const size_t end = std::min(locks.find('\n', at), locks.size());
        const std::string_view line = std::string_view(locks).substr(at, end - at);
        at = end + 1;
        if (line.find("->") != std::string_view::npos)
            continue;
        const std::vector<std::string> fields = fieldsOf(line);
        if (fields.size() < 6 || fields[5] != id)
            continue;
        const std::string &access = fields[3], &pid = fields[4];
        const std::vector<std::string> comm = fieldsOf(procFile("/proc/" + pid + "/comm"));
        const std::string name = comm.empty() ? std::string() : comm[0];
        return "FILE:" + path + " is held by process " + pid + (name.empty() ? "" : " (" + name + ")") +
               (access == "WRITE" ? ", which is changing it" : ", which is reading it");
    }
    return {};
}

std::string busyCacheNote(Ctx *ctx)
{
    CCache *cache = nullptr;
    std::string note;
    if (ctx && k5ccResolveInternal(ctx, &cache) == 0 && cache->type == K5_CACHE_FILE) {
        kavtec::LibString name;
        if (k5ccGetName(cache, name.out()) == 0 && name)
            note = busyCacheNote(name.get());
    }
    if (cache)
        k5ccClose(&cache);
    return note;
}

bool isStandardCacheFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    unsigned char version[2] = {};
    const bool standard = ::read(fd, version, 2) == 2 && version[0] == 0x05 && version[1] >= 1 && version[1] <= 4;
    ::close(fd);
    return standard;
}

std::optional<CacheTarget> resolveCacheTarget(const std::string &command, const std::string &option)
{
    CacheTarget t;
    std::string named = option;
    t.origin = "-c";
    if (named.empty()) {
        const char *env = std::getenv("KRB5CCNAME");
        if (!env || !*env)
            return t; // the profile's
        named = env;
        t.origin = "KRB5CCNAME";
    }
    std::string path;
    if (named.rfind("FILE:", 0) == 0) {
        path = named.substr(5);
    } else if (named.find('/') != std::string::npos && named.find(':') == std::string::npos) {
        path = named;
    } else if (const size_t colon = named.find(':'); colon != std::string::npos && named.find('/') > colon) {
        // A session-wide KRB5CCNAME of another kind (a keyring, say) is
        // meant for other programs: kvk keeps to the profile's cache.
        const bool fromEnvironment = t.origin == "KRB5CCNAME";
        std::fprintf(stderr, "%s: %s names a %s cache, which kvk cannot use%s\n", command.c_str(),
                     t.origin.c_str(), named.substr(0, colon).c_str(),
                     fromEnvironment ? "; using the current profile's" : "");
        if (fromEnvironment)
            return CacheTarget{};
        return std::nullopt;
    } else {
        path = named;
    }
    if (path.empty()) {
        std::fprintf(stderr, "%s: %s names no file\n", command.c_str(), t.origin.c_str());
        return std::nullopt;
    }
    if (path.find('/') == std::string::npos) {
        // A plain name is one of this suite's caches in the user folder.
        t.kind = CacheTarget::Kind::Suite;
        t.name = path;
        return t;
    }
    // A path: its first bytes tell the format; a file that is not there yet
    // is the other programs' kind, which is what a path means to them.
    t.name = absoluteNormal(path);
    t.kind = !exists(t.name) || isStandardCacheFile(t.name) ? CacheTarget::Kind::Standard : CacheTarget::Kind::Suite;
    return t;
}

OpenCache::~OpenCache()
{
    if (cache)
        k5ccClose(&cache);
    k5CtxFree(ctx);
    if (!privateDir_.empty())
        ::nftw(privateDir_.c_str(), removeEntry, 8, FTW_DEPTH | FTW_PHYS);
}

bool OpenCache::open(const std::string &command, const CacheTarget &target, bool quiet, bool *missing)
{
    target_ = target;
    if (missing)
        *missing = false;
    if (target.kind != CacheTarget::Kind::Standard) {
        const char *name = target.kind == CacheTarget::Kind::Suite ? target.name.c_str() : nullptr;
        // A path is a file cache; a plain name takes the configured medium.
        const bool path = name && std::strchr(name, '/');
        int32_t rc = k5CtxInit(1, nullptr, nullptr, name, path ? K5_CACHE_FILE : target.media, &ctx);
        if (rc == 0)
            rc = k5ccResolveInternal(ctx, &cache);
        if (rc != 0 && !quiet)
            say(command, "cannot open the credentials cache", rc);
        return rc == 0;
    }
    if (!exists(target.name)) {
        if (missing)
            *missing = true;
        if (!quiet)
            std::fprintf(stderr, "%s: no credentials cache found (FILE:%s)\n", command.c_str(), target.name.c_str());
        return false;
    }
    kavtec::LibPrincipal owner;
    kavtec::LibString detail;
    if (int32_t rc = k5ccStandardPrincipal(target.name.c_str(), owner.out(), detail.out()); rc != 0) {
        if (!quiet)
            say(command, ("cannot read the credentials cache FILE:" + target.name).c_str(), rc, detail);
        return false;
    }
    std::string realm;
    const std::string name = unparsed(owner.get(), &realm);
    owner.reset();
    // The private copy lives in a folder only this user can enter.
    std::string dir = temporaryFolder() + "/kvk-XXXXXX";
    if (!::mkdtemp(dir.data())) {
        std::fprintf(stderr, "%s: no private folder for the cache: %s\n", command.c_str(), std::strerror(errno));
        return false;
    }
    privateDir_ = dir;
    const std::string copy = dir + "/standard.cch";
    int32_t rc = k5CtxInit(0, name.c_str(), realm.c_str(), copy.c_str(), K5_CACHE_FILE, &ctx);
    if (rc == 0)
        rc = k5ccResolveInternal(ctx, &cache);
    if (rc != 0) {
        if (!quiet)
            say(command, "cannot open the credentials cache", rc);
        return false;
    }
    if (rc = k5ccImportStandard(ctx, cache, target.name.c_str(), detail.out()); rc != 0) {
        if (!quiet)
            say(command, ("cannot read the credentials cache FILE:" + target.name).c_str(), rc, detail);
        return false;
    }
    return true;
}

int OpenCache::save(const std::string &command)
{
    if (target_.kind != CacheTarget::Kind::Standard || !cache)
        return 0;
    kavtec::LibString detail;
    if (int32_t rc = k5ccExportStandard(cache, target_.name.c_str(), detail.out()); rc != 0) {
        say(command, ("cannot write FILE:" + target_.name).c_str(), rc, detail);
        return 1;
    }
    return 0;
}

int32_t OpenCache::destroy()
{
    if (target_.kind != CacheTarget::Kind::Standard)
        return k5ccDestroy(cache);
    if (::unlink(target_.name.c_str()) != 0 && errno != ENOENT)
        return K5_E_CC_OPEN;
    return 0;
}

std::string OpenCache::where() const
{
    if (target_.kind == CacheTarget::Kind::Standard)
        return "FILE:" + target_.name;
    kavtec::LibString name;
    std::string s;
    if (cache && k5ccGetName(cache, name.out()) == 0 && name)
        s = std::string(cache->type == K5_CACHE_MEMORY ? "MEMORY:" : "FILE:") + name.get();
    return s;
}

} // namespace kvk

// Which credentials cache a command works on, as other Kerberos programs
// name one: "-c FILE:path", "-c path" (a name with a "/"), "-c NAME" (one of
// this suite's caches in the user folder), else $KRB5CCNAME in the same
// forms, else the current profile's cache. A file is read in whichever
// format its first two bytes say: this suite's, or the standard one of
// other programs (0x05 0x01 to 0x05 0x04).
#pragma once

#include <kavtec/kvkrb5.h>

#include <optional>
#include <string>

namespace kvk {

struct CacheTarget {
    enum class Kind { Profile, Suite, Standard };
    Kind kind = Kind::Profile;
    std::string name;   // Suite: the cache name for the context; Standard: the file
    std::string origin; // "-c" or "KRB5CCNAME", for messages
    int32_t media = 0;  // Suite: the cache's medium; 0: a path is a file, a name the configured one
};

// nullopt (the reason on stderr) for a kind of cache kvk cannot use.
std::optional<CacheTarget> resolveCacheTarget(const std::string &command, const std::string &option);

// For a cache that stayed busy (183): "FILE:/path is held by process 1234
// (kvkapps)", from the kernel's lock table; "" when no process holds it.
std::string busyCacheNote(const std::string &path);
// The same for a context's cache, by its name.
std::string busyCacheNote(Ctx *ctx);

// A file that starts as a standard cache does (the version bytes).
bool isStandardCacheFile(const std::string &path);

// A context and an open cache for a target. A standard cache is read into a
// private cache of this suite's kind for the time of the command, and
// written back by save(); the private copy is removed at the end.
class OpenCache {
public:
    OpenCache() = default;
    OpenCache(const OpenCache &) = delete;
    OpenCache &operator=(const OpenCache &) = delete;
    ~OpenCache();

    // Opens; false with the reason said on stderr unless quiet. *missing is
    // set when the cache does not exist (nothing said then, with quiet).
    bool open(const std::string &command, const CacheTarget &target, bool quiet = false, bool *missing = nullptr);
    // Writes a changed standard cache back; 0 or 1 (the reason on stderr).
    int save(const std::string &command);
    // Removes the cache: the file of a standard cache, else k5ccDestroy.
    int32_t destroy();
    // "FILE:/path" of what is shown to the user.
    std::string where() const;

    Ctx *ctx = nullptr;
    CCache *cache = nullptr;

private:
    CacheTarget target_;
    std::string privateDir_;
};

} // namespace kvk

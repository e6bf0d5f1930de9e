// The standard credentials-cache file of other Kerberos programs (format
// version 4, read by every FILE: cache user; version 3 is read as well),
// written from and read into this library's caches through the cache
// interface only.
#pragma once

#include <kavtec/kvkrb5.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kavtec::krb5::ccache {

// The usual place of the user's standard cache: $KRB5CCNAME when it names a
// file (FILE:path or a plain path), else /tmp/krb5cc_<uid>. Empty, with why
// set, when KRB5CCNAME names a cache of another kind.
std::string defaultStandardPath(std::string *why = nullptr);

// Writes every credential of from into path, replacing the file in one
// rename (0600); detail gets the path and the reason on failure.
int32_t exportStandard(CCache *from, const std::string &path, std::string &detail);
// The content of a standard cache file, every length checked against the
// bytes there: its principal and credentials, or the code (185 cut short,
// 231 not such a file or another version) with what is wrong in detail.
struct StandardContent {
    Principal *owner = nullptr;
    std::vector<Creds> creds;
    StandardContent() = default;
    StandardContent(const StandardContent &) = delete;
    StandardContent &operator=(const StandardContent &) = delete;
    ~StandardContent();
};
int32_t parseStandard(const std::vector<uint8_t> &bytes, StandardContent &out, std::string &detail);

// The principal of a standard cache file (*owner freed by the caller).
int32_t standardPrincipal(const std::string &path, Principal **owner, std::string &detail);

// Initializes to (for ctx's principal, which the file's must equal) and
// stores every credential of path in it, in the file's order. Entries that
// only hold a program's cache settings are left out.
int32_t importStandard(Ctx *ctx, CCache *to, const std::string &path, std::string &detail);

// The file a StandardCache value names: "default" is defaultStandardPath(),
// "FILE:/path" and "/path" the path. Empty, with why set, for a cache of
// another kind (KEYRING:, KCM:, DIR:, ...; *otherKind set) or a path that is
// not a full one.
std::string standardCacheFile(const std::string &setting, std::string *why = nullptr, bool *otherKind = nullptr);
// Why the standard cache path, a file of the user with uid owner, is not
// written by this user.
std::string foreignStandardCache(const std::string &path, unsigned owner);

// After a change of the active profile's cache: when the user's setting
// StandardCache names a file ("default" for defaultStandardPath()), it is
// rewritten with that cache's credentials, or removed when it has none.
void keepStandardCacheInStep(CCache *cache);
// Why the last keepStandardCacheInStep of this process wrote nothing (a
// cache of a kind this suite cannot write, a file of another user); empty
// when it wrote or had nothing to do.
std::string standardCacheProblem();

} // namespace kavtec::krb5::ccache

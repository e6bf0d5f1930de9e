// Small owners for what the Kerberos library hands out, so that every path
// gives it back with the matching library call.
#pragma once

#include <kavtec/kvkrb5.h>
#include <kavtec/kvkrb5_owned.h>

#include <QString>

#include <string>
#include <utility>

namespace kvkapps {

// A string the library allocated (the library's owner, released with
// k5Free), with its text as Qt holds it.
class LibString : public kavtec::LibString {
public:
    using kavtec::LibOwned<char>::LibOwned;
    QString qstr() const { return get() ? QString::fromUtf8(get()) : QString(); }
};

using kavtec::LibCredContents;
using kavtec::LibCreds;
using kavtec::LibPrincipal;
// A library context owned here until released or handed over.
using OwnedContext = kavtec::LibContext;

// An open credentials storage of a context; closed with k5ccClose.
class Storage {
public:
    Storage() = default;
    explicit Storage(Ctx *ctx) { status_ = ctx ? k5ccResolveInternal(ctx, &cache_) : K5_E_INVALID_ARGUMENT; }
    ~Storage() { close(); }
    Storage(const Storage &) = delete;
    Storage &operator=(const Storage &) = delete;
    void close() { if (cache_) k5ccClose(&cache_); cache_ = nullptr; }
    CCache *get() const { return cache_; }
    int32_t status() const { return status_; }
    explicit operator bool() const { return cache_ != nullptr; }

private:
    CCache *cache_ = nullptr;
    int32_t status_ = 0;
};

// A user-data record of the configuration store.
class UserData {
public:
    UserData() = default;
    ~UserData() { kvCfgFreeUserData(&p_); }
    UserData(const UserData &) = delete;
    UserData &operator=(const UserData &) = delete;
    CfgUserData **out() { kvCfgFreeUserData(&p_); return &p_; }
    CfgUserData *get() const { return p_; }
    bool has(uint32_t flag) const { return p_ && (p_->flags & flag); }

private:
    CfgUserData *p_ = nullptr;
};

// A string list of the manager helpers (count + null-ended array).
struct StringList {
    std::vector<std::string> items;
};

// Storage name and media of a context; false when unavailable.
bool storageOf(Ctx *ctx, std::string &name, int32_t &media);
// The full principal name (name@realm) of a context, empty on failure.
QString fullName(Ctx *ctx);
// The library's text of a qualified file name (relative names go into the
// user folder; no name gives the user folder itself).
std::string qualifyFileName(const std::string &name);
bool sameFile(const std::string &a, const std::string &b);
// A library time as the ticket list shows it.
QString timeText(int32_t t);
// The end time of the ticket-granting ticket of the context's realm in its
// storage, 0 when there is none.
int32_t tgtEndtime(Ctx *ctx);
// A lifetime in seconds as the library's duration text ("1d2h").
QString durationText(int32_t seconds);

} // namespace kvkapps

// Small owners for what the Kerberos library hands out, so that every path
// gives it back with the matching library call.
#pragma once

#include <kavtec/kvkrb5.h>

#include <QString>

#include <string>
#include <utility>

namespace kvkapps {

// A string the library allocated; released with k5Free.
class LibString {
public:
    LibString() = default;
    ~LibString() { k5Free(p_); }
    LibString(const LibString &) = delete;
    LibString &operator=(const LibString &) = delete;
    char **out() { k5Free(p_); p_ = nullptr; return &p_; }
    const char *get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    std::string str() const { return p_ ? std::string(p_) : std::string(); }
    QString qstr() const { return p_ ? QString::fromUtf8(p_) : QString(); }

private:
    char *p_ = nullptr;
};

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

// A library context owned here until released or handed over.
class OwnedContext {
public:
    OwnedContext() = default;
    explicit OwnedContext(Ctx *ctx) : ctx_(ctx) {}
    ~OwnedContext() { k5CtxFree(ctx_); }
    OwnedContext(const OwnedContext &) = delete;
    OwnedContext &operator=(const OwnedContext &) = delete;
    Ctx **out() { k5CtxFree(ctx_); ctx_ = nullptr; return &ctx_; }
    Ctx *get() const { return ctx_; }
    Ctx *release() { return std::exchange(ctx_, nullptr); }

private:
    Ctx *ctx_ = nullptr;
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

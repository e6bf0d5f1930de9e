/*
 * kvkrb5_owned.h - owners for what the Kerberos library hands out, for C++
 * callers. Not included by kvkrb5.h.
 *
 * Each owner gives its record back with the record's own library call when
 * it goes out of scope, so that every path of the caller releases it:
 *
 *     kavtec::LibString text;
 *     if (k5UnparseName(principal, text.out()) == 0)
 *         std::puts(text.get());
 *
 * out() is the out pointer of a library call; whatever the owner held is
 * released first, so one owner can take the result of one call after another.
 */
#ifndef KAVTEC_KVKRB5_OWNED_H
#define KAVTEC_KVKRB5_OWNED_H

#ifndef __cplusplus
#error "kvkrb5_owned.h is for C++ callers; C callers release with k5Free and the record's free function"
#endif

#include <kavtec/kvkrb5.h>

#include <concepts>
#include <string>
#include <utility>

namespace kavtec {

/* The matching release call of each kind of record. */
struct LibFree {
    void operator()(char *p) const noexcept { k5Free(p); }
    void operator()(uint8_t *p) const noexcept { k5Free(p); }
    void operator()(Principal *p) const noexcept { k5FreePrincipal(p); }
    void operator()(Creds *p) const noexcept { k5FreeCreds(p); }
    void operator()(EncTktPart *p) const noexcept { k5FreeEncTktPart(p); }
    void operator()(Ctx *p) const noexcept { k5CtxFree(p); }
};

/* Sole owner of one record the library allocated; movable, not copyable. */
template <class T>
class LibOwned {
public:
    LibOwned() = default;
    explicit LibOwned(T *p) noexcept : p_(p) {}
    ~LibOwned() { reset(); }
    LibOwned(const LibOwned &) = delete;
    LibOwned &operator=(const LibOwned &) = delete;
    LibOwned(LibOwned &&other) noexcept : p_(other.release()) {}
    LibOwned &operator=(LibOwned &&other) noexcept
    {
        reset(other.release());
        return *this;
    }

    T **out() noexcept
    {
        reset();
        return &p_;
    }
    T *get() const noexcept { return p_; }
    T *operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    /* Hands the record over; the caller releases it. */
    T *release() noexcept { return std::exchange(p_, nullptr); }
    void reset(T *p = nullptr) noexcept
    {
        if (T *old = std::exchange(p_, p))
            LibFree{}(old);
    }

    /* A string's text, empty when there is none. */
    std::string str() const
        requires std::same_as<T, char>
    {
        return p_ ? std::string(p_) : std::string();
    }

private:
    T *p_ = nullptr;
};

using LibString = LibOwned<char>;
using LibPrincipal = LibOwned<Principal>;
using LibCreds = LibOwned<Creds>;
using LibEncTktPart = LibOwned<EncTktPart>;
using LibContext = LibOwned<Ctx>;

/* A credential record kept in place (k5ccNextCred and k5ccRetrieveCred fill
 * one the caller provides); its contents go with k5FreeCredContents. */
class LibCredContents {
public:
    LibCredContents() = default;
    ~LibCredContents() { reset(); }
    LibCredContents(const LibCredContents &) = delete;
    LibCredContents &operator=(const LibCredContents &) = delete;
    /* A move hands the contents over and leaves the source empty. */
    LibCredContents(LibCredContents &&other) noexcept : creds_(std::exchange(other.creds_, Creds{})) {}
    LibCredContents &operator=(LibCredContents &&other) noexcept
    {
        if (this != &other) {
            reset();
            creds_ = std::exchange(other.creds_, Creds{});
        }
        return *this;
    }

    Creds *get() noexcept { return &creds_; }
    const Creds *get() const noexcept { return &creds_; }
    Creds *operator->() noexcept { return &creds_; }
    const Creds *operator->() const noexcept { return &creds_; }
    /* Releases the contents and leaves an empty record to be filled again. */
    void reset() noexcept
    {
        k5FreeCredContents(&creds_);
        creds_ = Creds{};
    }

private:
    Creds creds_{};
};

} /* namespace kavtec */

#endif

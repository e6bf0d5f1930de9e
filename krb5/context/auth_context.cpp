// Authentication contexts: the state of one client-server exchange (addresses,
// ports, keys, sequence numbers, the last authenticator), hung off a library
// context.
#include "krb5/ccache/status.h"
#include "krb5/context/context.h"
#include "krb5/core/alloc.h"

namespace kavtec::krb5 {

void freeAuthContext(AuthCtx *auth) {
    if (auth == nullptr) return;
    k5FreeAddress(auth->remote_address);
    k5FreeAddress(auth->remote_port);
    k5FreeAddress(auth->local_address);
    k5FreeAddress(auth->local_port);
    kvKeyblockFree(auth->key);
    kvKeyblockFree(auth->local_subkey);
    kvKeyblockFree(auth->remote_subkey);
    k5FreeAuthenticator(auth->authenticator);
    wipe(auth, sizeof(*auth));
    kvFree(auth);
}

int32_t matchApRep(const Ctx *ctx, const ApRepEncPart &reply) {
    const Authenticator *sent = ctx != nullptr && ctx->auth_ctx != nullptr ? ctx->auth_ctx->authenticator : nullptr;
    if (sent == nullptr || sent->ctime != reply.ctime || sent->cusec != reply.cusec) return kMutualAuthFailed;
    return 0;
}

namespace {

// The library context's check, then its authentication context (237 when
// it has none).
int32_t authOf(Ctx *ctx, AuthCtx *&auth) {
    auth = nullptr;
    if (const int32_t rc = checkContext(ctx); rc != 0) return rc;
    auth = ctx->auth_ctx;
    return auth != nullptr ? 0 : kNoAuthContext;
}

// Replaces a stored address with a copy of the given one (null clears).
int32_t replaceAddress(Address *&stored, const Address *given) {
    k5FreeAddress(stored);
    stored = nullptr;
    return given != nullptr ? k5CopyAddress(given, &stored) : 0;
}

int32_t replaceKey(Keyblock *&stored, const Keyblock *given) {
    kvKeyblockFree(stored);
    stored = nullptr;
    return given != nullptr ? kvKeyblockCopy(given, &stored) : 0;
}

int32_t copyKey(const Keyblock *stored, Keyblock **out) {
    if (out == nullptr) return 0;
    *out = nullptr;
    return stored != nullptr ? kvKeyblockCopy(stored, out) : 0;
}

} // namespace

} // namespace kavtec::krb5

using namespace kavtec::krb5;

extern "C" {

KVKRB5_API int32_t k5AuthCtxInit(Ctx *ctx) noexcept {
    if (const int32_t rc = checkContext(ctx); rc != 0) return rc;
    freeAuthContext(ctx->auth_ctx);
    ctx->auth_ctx = allocZeroed<AuthCtx>();
    if (ctx->auth_ctx == nullptr) return kNoMemory;
    ctx->auth_ctx->flags = K5_AUTHCTX_FLAGS_INITIAL;
    return 0;
}

KVKRB5_API int32_t k5AuthCtxFree(Ctx *ctx) noexcept {
    if (const int32_t rc = checkContext(ctx); rc != 0) return rc;
    freeAuthContext(ctx->auth_ctx);
    ctx->auth_ctx = nullptr;
    return 0;
}

KVKRB5_API int32_t k5AuthCtxSetAdrs(Ctx *ctx, const Address *local, const Address *remote) noexcept {
    AuthCtx *auth = nullptr;
    if (const int32_t rc = authOf(ctx, auth); rc != 0) return rc;
    if (const int32_t rc = replaceAddress(auth->local_address, local); rc != 0) return rc;
    return replaceAddress(auth->remote_address, remote);
}

KVKRB5_API int32_t k5AuthCtxGetAdrs(Ctx *ctx, Address **local, Address **remote) noexcept {
    if (local != nullptr) *local = nullptr;
    if (remote != nullptr) *remote = nullptr;
    AuthCtx *auth = nullptr;
    if (const int32_t rc = authOf(ctx, auth); rc != 0) return rc;
    if (local != nullptr) {
        if (const int32_t rc = k5CopyAddress(auth->local_address, local); rc != 0) return rc;
    }
    if (remote != nullptr) {
        if (const int32_t rc = k5CopyAddress(auth->remote_address, remote); rc != 0) {
            if (local != nullptr) {
                k5FreeAddress(*local);
                *local = nullptr;
            }
            return rc;
        }
    }
    return 0;
}

KVKRB5_API int32_t k5AuthCtxSetPorts(Ctx *ctx, const Address *local, const Address *remote) noexcept {
    AuthCtx *auth = nullptr;
    if (const int32_t rc = authOf(ctx, auth); rc != 0) return rc;
    if (const int32_t rc = replaceAddress(auth->local_port, local); rc != 0) return rc;
    return replaceAddress(auth->remote_port, remote);
}

KVKRB5_API int32_t k5AuthCtxGetKey(Ctx *ctx, Keyblock **key, Keyblock **local_subkey, Keyblock **remote_subkey) noexcept {
    Keyblock **outs[3] = {key, local_subkey, remote_subkey};
    for (Keyblock **out : outs)
        if (out != nullptr) *out = nullptr;
    AuthCtx *auth = nullptr;
    if (const int32_t rc = authOf(ctx, auth); rc != 0) return rc;
    const Keyblock *stored[3] = {auth->key, auth->local_subkey, auth->remote_subkey};
    for (int i = 0; i < 3; ++i) {
        if (const int32_t rc = copyKey(stored[i], outs[i]); rc != 0) {
            for (Keyblock **out : outs) {
                if (out != nullptr) {
                    kvKeyblockFree(*out);
                    *out = nullptr;
                }
            }
            return rc;
        }
    }
    return 0;
}

KVKRB5_API int32_t k5AuthCtxSetKey(Ctx *ctx, int32_t set_key, const Keyblock *key, int32_t set_local_subkey,
                                   const Keyblock *local_subkey, int32_t set_remote_subkey,
                                   const Keyblock *remote_subkey) noexcept {
    AuthCtx *auth = nullptr;
    if (const int32_t rc = authOf(ctx, auth); rc != 0) return rc;
    if (set_key != 0) {
        if (const int32_t rc = replaceKey(auth->key, key); rc != 0) return rc;
    }
    if (set_local_subkey != 0) {
        if (const int32_t rc = replaceKey(auth->local_subkey, local_subkey); rc != 0) return rc;
    }
    if (set_remote_subkey != 0) return replaceKey(auth->remote_subkey, remote_subkey);
    return 0;
}

KVKRB5_API int32_t k5AuthCtxSetSeqNo(Ctx *ctx, int32_t set_local, int32_t local, int32_t set_remote,
                                     int32_t remote) noexcept {
    AuthCtx *auth = nullptr;
    if (const int32_t rc = authOf(ctx, auth); rc != 0) return rc;
    if (set_local != 0) auth->local_seq_number = local;
    if (set_remote != 0) auth->remote_seq_number = remote;
    return 0;
}

KVKRB5_API int32_t k5AuthCtxGetSeqNo(Ctx *ctx, int32_t *local, int32_t *remote) noexcept {
    AuthCtx *auth = nullptr;
    if (const int32_t rc = authOf(ctx, auth); rc != 0) return rc;
    if (local != nullptr) *local = auth->local_seq_number;
    if (remote != nullptr) *remote = auth->remote_seq_number;
    return 0;
}

KVKRB5_API int32_t k5AuthCtxSetIVector(Ctx *ctx, int32_t value) noexcept {
    AuthCtx *auth = nullptr;
    if (const int32_t rc = authOf(ctx, auth); rc != 0) return rc;
    auth->ivector = value;
    return 0;
}

KVKRB5_API int32_t k5AuthCtxGetIVector(Ctx *ctx, int32_t *value) noexcept {
    AuthCtx *auth = nullptr;
    if (const int32_t rc = authOf(ctx, auth); rc != 0) return rc;
    if (value != nullptr) *value = auth->ivector;
    return 0;
}

KVKRB5_API int32_t k5AuthCtxSetFlags(Ctx *ctx, int32_t value) noexcept {
    AuthCtx *auth = nullptr;
    if (const int32_t rc = authOf(ctx, auth); rc != 0) return rc;
    auth->flags = value;
    return 0;
}

KVKRB5_API int32_t k5AuthCtxGetFlags(Ctx *ctx, int32_t *value) noexcept {
    AuthCtx *auth = nullptr;
    if (const int32_t rc = authOf(ctx, auth); rc != 0) return rc;
    if (value != nullptr) *value = auth->flags;
    return 0;
}

KVKRB5_API int32_t k5AuthCtxGetAuthenticator(Ctx *ctx, Authenticator **out) noexcept {
    if (out != nullptr) *out = nullptr;
    AuthCtx *auth = nullptr;
    if (const int32_t rc = authOf(ctx, auth); rc != 0) return rc;
    if (out == nullptr) return kInvalidArgument;
    return k5CopyAuthenticator(auth->authenticator, out);
}

} // extern "C"

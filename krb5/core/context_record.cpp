#include "krb5/core/context_record.h"

#include "krb5/core/export_guard.h"
#include "krb5/core/principal_parse.h"

#include <cstring>
#include <string>

namespace kavtec::krb5 {

namespace {

constexpr int32_t kNoMemory = 101;
constexpr int32_t kBadContextMagic = 106;
constexpr int32_t kNullContext = 107;
constexpr int32_t kBadContextState = 108;
constexpr int32_t kInvalidArgument = 113;

} // namespace

int32_t checkContext(Ctx *ctx) {
    if (ctx == nullptr) return kNullContext;
    if (ctx->magic != K5_CTX_MAGIC) return kBadContextMagic;
    ++ctx->use_count;
    if (ctx->state < K5_CTX_STATE_VALID_TGT || ctx->state > K5_CTX_STATE_NO_TGT) return kBadContextState;
    return 0;
}

const char *contextRealmName(const Ctx *ctx) {
    return ctx->realm != nullptr && ctx->realm->name != nullptr ? ctx->realm->name : "";
}

int32_t contextPrincipal(Ctx *ctx, Principal **out) {
    if (out != nullptr) *out = nullptr;
    if (const int32_t rc = checkContext(ctx); rc != 0) return rc;
    if (out == nullptr) return kInvalidArgument;
    const char *realm = contextRealmName(ctx);
    return guardedExport([&] {
        const std::string text =
            std::string(ctx->principal_name != nullptr ? ctx->principal_name : "") + "@" + realm;
        return parsePrincipalText(
        text,
        [realm](char **copy) {
            const size_t length = std::strlen(realm);
            *copy = static_cast<char *>(kvMalloc(static_cast<uint32_t>(length + 1)));
            if (*copy == nullptr) return kNoMemory;
            std::memcpy(*copy, realm, length + 1);
            return 0;
        },
        out);
    });
}

} // namespace kavtec::krb5

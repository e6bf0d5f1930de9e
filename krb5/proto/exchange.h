// Pieces shared by the initial- and ticket-granting exchanges.
#pragma once

#include <kavtec/kvkrb5.h>

#include <cstdint>
#include <string_view>

namespace kavtec::krb5::proto {

enum ExchangeCode : int32_t {
    kInvalidArgument = K5_E_INVALID_ARGUMENT,
    kNoRealmTicket = K5_E_NO_REALM_TICKET, // client and server realm are the same
    kWrongEncryptionType = K5_E_WRONG_ENCRYPTION_TYPE, // a reply or session key in a type the request did not offer
    kReplyModified = K5_E_REPLY_MODIFIED,
    kWrongMessageType = K5_E_WRONG_MESSAGE_TYPE,
    kNoTicket = K5_E_NO_TICKET,
    kMissingSecondTicket = K5_E_NO_SECOND_TICKET,
    kPrincipalMismatch = K5_E_PRINCIPAL_MISMATCH,
    kRealmMismatch = K5_E_REALM_MISMATCH,
    kNotFound = K5_E_CRED_NOT_FOUND,
    kClockSkew = K5_E_KDC_REPLY_SKEW,
    kVersion4Reply = K5_E_VERSION4_REPLY,
    kPreauthRequired = K5_KDC_ERR_PREAUTH_REQUIRED,
};

inline constexpr int32_t kOptRenewable = 0x00800000;
inline constexpr int32_t kOptRenewableOk = 0x00000010;
inline constexpr int32_t kOptCanonicalize = 0x00010000; // RFC 6806
inline constexpr int32_t kOptPostdated = 0x02000000;
inline constexpr int32_t kOptEncTktInSkey = 0x00000008;
inline constexpr int32_t kFlagRenewable = 0x00800000;
// The ticket flags a TGS request carries over as options: forwardable,
// proxiable, may-postdate and renewable (the same bit positions).
inline constexpr int32_t kInheritedFlags = 0x40000000 | 0x10000000 | 0x04000000 | 0x00800000;

// A request nonce from the system's generator (never the clock), kept
// within the positive 31-bit range that every KDC decodes.
int32_t requestNonce();

// The local clock as the exchanges read it (request times, timestamps,
// requested end times): k5osGetLocalTime moved by an offset in seconds,
// which is 0 unless a test sets it to stand for a local clock that is off.
int32_t localTime(int32_t *subsecond = nullptr);
void setClockOffset(int32_t seconds);

// The realm of a principal as a view (empty for null).
std::string_view realmOf(const Principal *principal);

// 236 when key is of the weak type rc4-hmac and the realm of server does
// not allow weak crypto (AllowWeakCrypto); 0 otherwise.
inline constexpr int32_t kWeakTypeRefused = K5_E_WEAK_TYPE_REFUSED;
int32_t refuseWeakKey(const Keyblock &key, const Principal *server);

// The context's clock-skew limit in seconds (300 when not configured).
int32_t clockSkew(const Ctx *ctx);

// Replaces the KRB-ERROR kept in the context (which takes error over).
void keepKdcError(Ctx *ctx, KrbError *error);

// The status a KRB-ERROR ends an exchange with: the KDC's code when it is
// one of the protocol's (1-100), else the protocol's generic error, so that
// an error code of 0 never reads as success and a KDC never speaks with one
// of the library's own numbers.
int32_t kdcErrorStatus(int32_t code);
inline constexpr int32_t kGenericKdcError = 60;

// The first octet of a reply as the two recognisers of a KDC answer see it.
bool looksLikeKrbError(const Buffer &reply);

} // namespace kavtec::krb5::proto

// The state of one password change and the two ways of talking to a
// password server: the CHANGEPW exchange ("V5CPWS01") on the administration
// server, and the kpasswd protocol (RFC 3244, version 1).
#pragma once

#include <kavtec/kvkrb5.h>

#include <cstdint>
#include <span>
#include <string>

namespace kavtec::krb5::admin {

inline constexpr int32_t kNotChanged = K5_E_PW_NOT_CHANGED;
inline constexpr int32_t kServerNotFound = K5_E_SERVER_NOT_FOUND;
inline constexpr int32_t kBadAddress = K5_E_BAD_ADDRESS;

// Everything the change made; released on every path by the destructor.
struct PasswordChange {
    Ctx *copy = nullptr;            // the caller's context on "MTOV_CHANGES_PW"
    CCache *cache = nullptr;        // destroyed and closed at the end
    Principal *client = nullptr;
    Principal *server = nullptr;    // the password service
    Address **localAddresses = nullptr;
    Address local{};                // this end of the exchange (contents borrowed or localBytes)
    Address remote{};               // the password server's address (type 2 IPv4, 24 IPv6)
    uint8_t localBytes[16] = {};
    uint8_t remoteBytes[16] = {};
    uint16_t remotePort = 0;        // network order
    int socket = -1;
    ApRepEncPart *apRep = nullptr;
    Creds *creds = nullptr;         // the password-service ticket
    Keyblock *requestSubkey = nullptr; // the sub-key of the last kpasswd request
    std::string serverText;         // a refusal's text, shown by the caller

    PasswordChange() = default;
    PasswordChange(const PasswordChange &) = delete;
    PasswordChange &operator=(const PasswordChange &) = delete;
    ~PasswordChange();
};

// The first administration server of the realm that resolves: its first
// IPv4 address into change.remote and its port (the name's own ":port",
// else defaultPort, host order). 209 when none resolves.
int32_t findAdminServer(PasswordChange &change, uint16_t defaultPort);

// The CHANGEPW exchange over TCP (connects itself). 0, 223 with
// change.serverText, or the failing step's code.
// newPassword is the caller's whole new password (it goes into the
// command); the second message carries it up to its terminator.
int32_t changeWithV5cpws(PasswordChange &change, std::span<const uint8_t> oldPassword,
                         std::span<const uint8_t> newPassword);
// The kpasswd protocol: UDP, then TCP when the server asks for it or its
// answer does not fit a datagram.
int32_t changeWithKpasswd(PasswordChange &change, std::span<const uint8_t> newPassword);

// The two servers' answers as they arrive: a kpasswd reply datagram or
// message (*tooBig set when the server asks for TCP; the AP-REP is opened
// with change.creds' session key), and the user data of the "V5CPWS01"
// server's private message. 0, 223 with change.serverText, or the code of
// what is wrong with the answer (222 for a malformed one).
int32_t readKpasswdReply(PasswordChange &change, std::span<const uint8_t> reply, bool *tooBig);
int32_t readV5cpwsReply(PasswordChange &change, const Buffer &userData);

// A domain controller's password policy block (the result string of a
// soft error) in words; empty when the bytes are not such a block.
std::string policyText(std::span<const uint8_t> block);

// Whether a private message's sender address names a host other than the
// server's IPv4 address: an empty address or a directional one (RFC 4120
// section 8.1) names none.
bool namesAnotherHost(const Address &sender, const Address &server);

// Opens the server's KRB-PRIV answer: k5RdPriv's checks; a sender address
// that names another host than the server is refused (140), an absent,
// empty or directional one is taken.
int32_t openServerReply(PasswordChange &change, const Buffer &message, const Keyblock &key, int32_t seqNumber,
                        int32_t flags, Buffer &userData);

} // namespace kavtec::krb5::admin

// Preauthentication of the initial-ticket exchange: the table of the
// PA-DATA types this library knows, the build step that turns a KDC's list
// of wanted types into request padata, and the process step over a reply's
// padata.
#pragma once

#include <kavtec/kvkrb5.h>

#include <cstdint>
#include <span>
#include <vector>

namespace kavtec::krb5::proto {

enum PreauthCode : int32_t {
    kUnsupportedPreauth = K5_E_BAD_PREAUTH_TYPE,
    kPreauthKeyType = K5_E_UNSUPPORTED_TYPE,
};

inline constexpr int32_t kPaTgsReq = 1;
inline constexpr int32_t kPaEncTimestamp = 2;  // the standard number of the encrypted timestamp
inline constexpr int32_t kPaPwSalt = 3;
inline constexpr int32_t kPaEncUnixTime = 5;   // the same timestamp under its historic number
inline constexpr int32_t kPaAfs3Salt = 10;
inline constexpr int32_t kPaEtypeInfo = 11;
inline constexpr int32_t kPaEtypeInfo2 = 19;

// The etype, salt and string-to-key parameters the KDC named for the
// client's key (ETYPE-INFO2, else ETYPE-INFO), kept for the reply key.
struct KeyChoice {
    bool named = false;
    int32_t etype = 0;
    bool haveSalt = false;  // without one the client's default salt is meant
    std::vector<uint8_t> salt;
    std::vector<uint8_t> params;
    ~KeyChoice();
};

class PasswordKeys;

// What the build step works with: the client (for its default salt and its
// realm's iteration limits), the etypes of the request in its order, the
// keys of the password.
struct PreauthInput {
    const Principal *client;
    std::span<const int32_t> offered;
    PasswordKeys &keys;
};

// Whether the request offered etype.
bool offered(std::span<const int32_t> etypes, int32_t etype);

// 0, or 116 when params (the AES types' 4-byte PBKDF2 count) name fewer or
// more iterations than the client's realm allows (config/iteration_limits.h).
int32_t checkIterations(int32_t etype, std::span<const uint8_t> params, const Principal *client);

// Turns the current list (entries of the KDC's METHOD-DATA, or empty
// entries of the types the caller asked for) into padata appended to out
// (each a new PAData; the caller frees them). ETYPE-INFO2 (type 19), else
// ETYPE-INFO (type 11), chooses the etype, salt and parameters of the key
// among the etypes the request offered (an entry for any other type is
// passed over: a KDC, or someone on the path, cannot make the client use a
// type it did not ask for); what it chose is left in chosen. Without such
// an entry the request's first etype and the default salt are used. An entry of a type this library
// does not know is passed over when another entry built padata; when
// nothing could be built the step ends with the status of the last entry
// looked at (145 for an unknown type).
int32_t buildPadata(const PreauthInput &input, std::span<PAData *const> current, std::vector<PAData *> &out,
                    KeyChoice &chosen);

// The key that opens the reply, when a reply's padata decides it.
struct ReplyKey {
    int32_t etype;                     // of the reply's enc-part
    PasswordKeys &keys;
    const Principal *client;           // for the default salt
    Keyblock *key = nullptr;           // set by a process operation; the caller frees it
};

// Looks at a reply's padata in order: PA-PW-SALT (3) supplies the reply key
// made with the salt it carries, PA-ETYPE-INFO2 (19) the key made with the
// salt and parameters of its entry for the reply's etype (116 for an
// iteration count outside the realm's limits), PA-AFS3-SALT (10)
// ends the exchange with 116, other types are ignored. The first failure ends the step.
int32_t processPadata(PAData *const *padata, ReplyKey &key);

} // namespace kavtec::krb5::proto

// A KDC that asks for preauthentication and checks it, for the forms of
// ETYPE-INFO2 and ETYPE-INFO that a realm's KDC may send but the test realms
// never do. An AS-REQ without an encrypted timestamp gets PREAUTH_REQUIRED
// (25) whose METHOD-DATA asks for PA-ENC-TIMESTAMP and names the key with the
// test's ETYPE-INFO2 (type 19) or ETYPE-INFO (type 11). A timestamp that opens
// with the expected key (the library's own string-to-key of the password for
// the expected etype, salt and parameters) is answered with KRB_ERR_GENERIC
// (60) "preauthentication accepted" (no ticket is issued: the test looks only
// at the key the client used); any other with PREAUTH_FAILED (24).
#pragma once

#include "peers/kdc/der_bytes.h"
#include "peers/kdc/fake_kdc.h"

#include "krb5/asn1/der.h"
#include "krb5/proto/seal.h"

#include <kavtec/kvkrb5.h>
#include <kavtec/kvkrb5_proto.h>

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kavtec::test {

// ETYPE-INFO2-ENTRY: etype [0], salt [1] KerberosString OPTIONAL,
// s2kparams [2] OCTET STRING OPTIONAL.
inline std::vector<uint8_t> etypeInfo2Entry(int32_t etype, std::optional<std::string> salt,
                                            std::vector<uint8_t> params = {})
{
    std::vector<uint8_t> body = derElement(0xA0, derElement(0x02, {uint8_t(etype)}));
    if (salt) {
        const auto s = derElement(0xA1, derElement(0x1B, {salt->begin(), salt->end()}));
        body.insert(body.end(), s.begin(), s.end());
    }
    if (!params.empty()) {
        const auto p = derElement(0xA2, derElement(0x04, params));
        body.insert(body.end(), p.begin(), p.end());
    }
    return derElement(0x30, body);
}

// ETYPE-INFO-ENTRY: etype [0], salt [1] OCTET STRING OPTIONAL.
inline std::vector<uint8_t> etypeInfoEntry(int32_t etype, std::optional<std::string> salt)
{
    std::vector<uint8_t> body = derElement(0xA0, derElement(0x02, {uint8_t(etype)}));
    if (salt) {
        const auto s = derElement(0xA1, derElement(0x04, {salt->begin(), salt->end()}));
        body.insert(body.end(), s.begin(), s.end());
    }
    return derElement(0x30, body);
}

// The AES types' s2kparams: the PBKDF2 iteration count, big-endian.
inline std::vector<uint8_t> iterationCount(uint32_t n)
{
    return {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
}

class PreauthKdc {
public:
    struct Key {
        int32_t etype;
        std::string salt;
        std::vector<uint8_t> params; // empty: the etype's default
    };

    // One entry of the METHOD-DATA after PA-ENC-TIMESTAMP: type 19
    // (ETYPE-INFO2) or 11 (ETYPE-INFO) and its value.
    struct KeyInfo {
        int32_t type;
        std::vector<uint8_t> value;
    };

    PreauthKdc(std::vector<KeyInfo> info, const std::string &password, const Key &expected,
               const std::string &realm = "TEST.REALM")
        : realm_(realm)
    {
        const auto bytes = [](const std::string &s) {
            return std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(s.data()), s.size());
        };
        if (krb5::proto::passwordToKey(expected.etype, bytes(password), bytes(expected.salt), &key_,
                                       expected.params) != 0)
            throw std::runtime_error("preauthentication KDC: no key for the expected etype");
        std::vector<PAData> entries{{2, 0, nullptr}};
        for (auto &i : info)
            entries.push_back({i.type, int32_t(i.value.size()), i.value.data()});
        std::vector<PAData *> list;
        for (auto &e : entries)
            list.push_back(&e);
        list.push_back(nullptr);
        Buffer *encoded = nullptr;
        if (krb5::der::encodeMethodData(list.data(), &encoded) != 0)
            throw std::runtime_error("preauthentication KDC: METHOD-DATA not encoded");
        methodData_.assign(encoded->data, encoded->data + encoded->length);
        k5FreeBuffer(encoded);
        kdc_.emplace([this](std::span<const uint8_t> request) { return answer(request); });
    }
    ~PreauthKdc()
    {
        kdc_.reset(); // its thread stops before the key goes
        kvKeyblockFree(key_);
    }
    PreauthKdc(const PreauthKdc &) = delete;
    PreauthKdc &operator=(const PreauthKdc &) = delete;

    uint16_t port() const { return kdc_->port(); }
    int datagrams() const { return kdc_->datagrams(); }
    int connections() const { return kdc_->connections(); }
    // Timestamps that opened with the expected key, and those that did not.
    int accepted() const { return accepted_; }
    int refused() const { return refused_; }

private:
    // One definite-length element off the front of in.
    static bool take(std::span<const uint8_t> &in, uint8_t &tag, std::span<const uint8_t> &body)
    {
        if (in.size() < 2)
            return false;
        tag = in[0];
        size_t length = in[1], at = 2;
        if (length & 0x80) {
            const size_t n = length & 0x7F;
            if (n == 0 || n > 4 || in.size() < 2 + n)
                return false;
            length = 0;
            for (size_t i = 0; i < n; ++i)
                length = length << 8 | in[2 + i];
            at += n;
        }
        if (in.size() - at < length)
            return false;
        body = in.subspan(at, length);
        in = in.subspan(at + length);
        return true;
    }
    // The padata of an AS-REQ ([APPLICATION 10] SEQUENCE { ..., [3] SEQUENCE
    // OF PA-DATA, ... }) as the library decodes it; null without any.
    static PAData **padataOf(std::span<const uint8_t> request)
    {
        uint8_t tag = 0;
        std::span<const uint8_t> body;
        if (!take(request, tag, body) || tag != 0x6A)
            return nullptr;
        std::span<const uint8_t> fields;
        if (!take(body, tag, fields) || tag != 0x30)
            return nullptr;
        while (take(fields, tag, body))
            if (tag == 0xA3) {
                PAData **list = nullptr;
                return krb5::der::decodeMethodData(body, &list) == 0 ? list : nullptr;
            }
        return nullptr;
    }

    std::vector<uint8_t> error(int32_t code, const std::vector<uint8_t> &data, const std::string &text = {}) const
    {
        KrbError e{};
        e.stime = k5osGetLocalTime(nullptr);
        e.error = code;
        k5BuildPrincipal(&e.server, int32_t(realm_.size()), realm_.c_str(), "krbtgt", realm_.c_str(), nullptr);
        e.e_data = {int32_t(data.size()), const_cast<uint8_t *>(data.data())};
        e.text = {int32_t(text.size()), reinterpret_cast<uint8_t *>(const_cast<char *>(text.data()))};
        Buffer out{};
        std::vector<uint8_t> bytes;
        if (k5MkError(&e, &out) == 0)
            bytes.assign(out.data, out.data + out.length);
        k5Free(out.data);
        k5FreePrincipal(e.server);
        return bytes;
    }

    std::vector<uint8_t> answer(std::span<const uint8_t> request)
    {
        PAData **padata = padataOf(request);
        const PAData *timestamp = nullptr;
        for (PAData **p = padata; p && *p; ++p)
            if ((*p)->pa_type == 2)
                timestamp = *p;
        if (!timestamp) {
            k5FreePAData(padata);
            return error(25, methodData_);
        }
        bool opened = false;
        EncryptedData *sealed = nullptr;
        if (krb5::der::decodeEncryptedData({timestamp->contents, size_t(timestamp->length)}, &sealed) == 0) {
            uint8_t *plain = nullptr;
            // Under any etype of the key's family: a DES key seals as des-cbc-crc.
            opened = krb5::proto::decrypt(*sealed, key_, nullptr, &plain, krb5::proto::kUsageEncTimestamp) == 0;
            if (plain)
                krb5::proto::releasePlain(plain, size_t(sealed->length));
            krb5::der::freeEncryptedData(sealed);
        }
        k5FreePAData(padata);
        ++(opened ? accepted_ : refused_);
        return opened ? error(60, {}, "preauthentication accepted") : error(24, {});
    }

    std::string realm_;
    Keyblock *key_ = nullptr;
    std::vector<uint8_t> methodData_;
    std::atomic<int> accepted_{0}, refused_{0};
    std::optional<FakeKdc> kdc_;
};

} // namespace kavtec::test

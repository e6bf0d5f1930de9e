#include "krb5/config/defaults.h"

#include "krb5/config/registry_values.h"

#include <cstring>

namespace kavtec::krb5::config {

namespace {

constexpr const char *kKdcDefOpts = "KDCDefOpts";
constexpr const char *kTktLifeTime = "TKTLifeTime";
constexpr const char *kClockSkew = "ClockSkew";
constexpr const char *kCacheVersion = "CacheVersion";
constexpr const char *kKdcReqSumType = "KDCReqSumType";
constexpr const char *kApReqSumType = "ApReqSumType";
constexpr const char *kSafeSumType = "SafeSumType";
constexpr const char *kTgsEncTypes = "TGSEncTypes";
constexpr const char *kTktEncTypes = "TKTEncTypes";
constexpr const char *kSendAuthVersion = "SendAuthVersion";
constexpr const char *kPreAuthList = "PreAuthList";

constexpr size_t kEncTypesMax = 19;   // the 20-byte field keeps a closing 0
constexpr size_t kPreAuthMax = 11;
constexpr size_t kSendAuthBytes = 36; // NUL-terminated in the record

// Each mask bit with the value it stands for; the lists have two bits each.
void eachSelected(uint32_t mask, const CfgDefaults &v, reg::Store &store, std::string_view key)
{
    auto del = [&](const char *name) { store.deleteValue(key, name); };
    auto sel = [&](uint32_t bit) { return (mask & bit) != 0; };
    auto gone = [&](uint32_t bits) { return (v.flags & bits) != 0; };

    if (sel(KV_CFG_KDCDEFOPTS))
        gone(KV_CFG_KDCDEFOPTS) ? del(kKdcDefOpts) : (void)writeDword(store, key, kKdcDefOpts, uint32_t(v.KDCDefOpts));
    if (sel(KV_CFG_TKTLIFETIME))
        gone(KV_CFG_TKTLIFETIME) ? del(kTktLifeTime) : (void)writeDword(store, key, kTktLifeTime, uint32_t(v.TKTLifeTime));
    if (sel(KV_CFG_CLOCKSKEW))
        gone(KV_CFG_CLOCKSKEW) ? del(kClockSkew) : (void)writeDword(store, key, kClockSkew, uint32_t(v.ClockSkew));
    if (sel(KV_CFG_CACHEVERSION)) {
        // Stored as the two bytes of the word in memory order (0x0502 is 02 05).
        const uint8_t bytes[2] = {uint8_t(v.CacheVersion), uint8_t(v.CacheVersion >> 8)};
        gone(KV_CFG_CACHEVERSION) ? del(kCacheVersion) : (void)writeBinary(store, key, kCacheVersion, bytes);
    }
    auto oneByte = [&](uint32_t bit, const char *name, uint8_t value) {
        if (!sel(bit))
            return;
        gone(bit) ? del(name) : (void)writeBinary(store, key, name, std::span<const uint8_t>(&value, 1));
    };
    oneByte(KV_CFG_KDCREQSUMTYPE, kKdcReqSumType, v.KDCReqSumType);
    oneByte(KV_CFG_APREQSUMTYPE, kApReqSumType, v.ApReqSumType);
    oneByte(KV_CFG_SAFESUMTYPE, kSafeSumType, v.SafeSumType);

    auto list = [&](uint32_t writeBit, uint32_t readBit, const char *name, const uint8_t *types, uint8_t count,
                    size_t max) {
        if (!sel(writeBit) || !sel(readBit))
            return;
        if (gone(writeBit | readBit))
            del(name);
        else
            writeBinary(store, key, name, std::span<const uint8_t>(types, std::min<size_t>(count, max)));
    };
    list(KV_CFG_TGSENCTYPES_W, KV_CFG_TGSENCTYPES, kTgsEncTypes, v.TGSEncTypes, v.TGSEncTypesCount, kEncTypesMax);
    list(KV_CFG_TKTENCTYPES_W, KV_CFG_TKTENCTYPES, kTktEncTypes, v.TKTEncTypes, v.TKTEncTypesCount, kEncTypesMax);

    if (sel(KV_CFG_SENDAUTHVERSION)) {
        if (gone(KV_CFG_SENDAUTHVERSION))
            del(kSendAuthVersion);
        else
            writeString(store, key, kSendAuthVersion,
                        std::string_view(v.SendAuthVersion, strnlen(v.SendAuthVersion, kSendAuthBytes)),
                        /*withTerminator=*/false);
    }
    if (sel(KV_CFG_PREAUTHLIST)) {
        if (gone(KV_CFG_PREAUTHLIST))
            del(kPreAuthList);
        else
            writeBinary(store, key, kPreAuthList,
                        std::span<const uint8_t>(v.PreAuthList, std::min<size_t>(v.PreAuthListCount, kPreAuthMax)));
    }
}

} // namespace

CfgDefaults builtinDefaults()
{
    CfgDefaults d;
    std::memset(&d, 0, sizeof d);
    d.flags = 0xFFFFFFFFu;
    d.KDCDefOpts = 0x10;
    d.TKTLifeTime = 28800;
    d.ClockSkew = 300;
    d.CacheVersion = 0x0502;
    d.KDCReqSumType = 7;
    d.ApReqSumType = 7;
    d.SafeSumType = 7;
    // The strongest types first, so that a fresh configuration works with
    // a KDC as it is run today (no weak crypto); DES stays for old realms.
    // A stored list keeps what it names.
    for (uint8_t *list : {d.TGSEncTypes, d.TKTEncTypes}) {
        list[0] = 18;
        list[1] = 17;
        list[2] = 3;
        list[3] = 1;
    }
    d.TGSEncTypesCount = 4;
    d.TKTEncTypesCount = 4;
    std::strcpy(d.SendAuthVersion, "KRB5_SENDAUTH_V1.0");
    d.PreAuthListCount = 1;
    d.PreAuthList[0] = 0;
    return d;
}

CfgDefaults readDefaults(const ValueSet &values, const CfgDefaults &fallback)
{
    CfgDefaults d = fallback;
    d.flags = 0;
    auto missing = [&](uint32_t bit) { d.flags |= bit; };

    // d starts as the fallback, so a missing value only needs its bit.
    auto dword = [&](const char *name, uint32_t bit, int32_t &field) {
        if (auto v = asDword(values.find(name)))
            field = int32_t(*v);
        else
            missing(bit);
    };
    dword(kKdcDefOpts, KV_CFG_KDCDEFOPTS, d.KDCDefOpts);
    dword(kTktLifeTime, KV_CFG_TKTLIFETIME, d.TKTLifeTime);
    dword(kClockSkew, KV_CFG_CLOCKSKEW, d.ClockSkew);

    if (auto v = asBinary(values.find(kCacheVersion), 2, 2))
        d.CacheVersion = uint16_t((*v)[0] | (*v)[1] << 8);
    else
        missing(KV_CFG_CACHEVERSION);

    auto byte = [&](const char *name, uint32_t bit, uint8_t &field) {
        if (auto v = asByte(values.find(name)))
            field = *v;
        else
            missing(bit);
    };
    byte(kKdcReqSumType, KV_CFG_KDCREQSUMTYPE, d.KDCReqSumType);
    byte(kApReqSumType, KV_CFG_APREQSUMTYPE, d.ApReqSumType);
    byte(kSafeSumType, KV_CFG_SAFESUMTYPE, d.SafeSumType);

    auto list = [&](const char *name, uint32_t bit, uint8_t &count, uint8_t *types, size_t field, size_t max) {
        if (auto v = asBinary(values.find(name), 1, max)) {
            std::memset(types, 0, field);
            std::memcpy(types, v->data(), v->size());
            count = uint8_t(v->size());
        } else {
            missing(bit);
        }
    };
    list(kTgsEncTypes, KV_CFG_TGSENCTYPES, d.TGSEncTypesCount, d.TGSEncTypes, sizeof d.TGSEncTypes, kEncTypesMax);
    list(kTktEncTypes, KV_CFG_TKTENCTYPES, d.TKTEncTypesCount, d.TKTEncTypes, sizeof d.TKTEncTypes, kEncTypesMax);
    list(kPreAuthList, KV_CFG_PREAUTHLIST, d.PreAuthListCount, d.PreAuthList, sizeof d.PreAuthList, kPreAuthMax);

    // Up to 36 bytes of data, and the text must leave room for its terminator.
    const reg::Value *raw = values.find(kSendAuthVersion);
    auto text = asString(raw, 0);
    if (text && raw->data.size() <= kSendAuthBytes && text->size() < kSendAuthBytes) {
        std::memset(d.SendAuthVersion, 0, sizeof d.SendAuthVersion);
        std::memcpy(d.SendAuthVersion, text->data(), text->size());
    } else {
        missing(KV_CFG_SENDAUTHVERSION);
    }
    return d;
}

CfgDefaults readDefaults(reg::Store &store, std::string_view key, const CfgDefaults &fallback)
{
    return readDefaults(ValueSet::read(store, key), fallback);
}

void writeDefaults(reg::Store &store, std::string_view key, uint32_t mask, const CfgDefaults &values)
{
    store.createKey(key);
    eachSelected(mask, values, store, key);
}

int8_t readAddressless(reg::Store &store, std::string_view key)
{
    uint32_t value = 0;
    if (store.getDword(key, "AddresslessTickets", value) != reg::Status::Ok)
        return -1;
    return value != 0 ? 1 : 0;
}

std::vector<uint8_t> readInitialEncTypes(reg::Store &store, std::string_view key)
{
    reg::Value value;
    if (store.getValue(key, "ASEncTypes", value) != reg::Status::Ok)
        return {};
    if (auto v = asBinary(&value, 1, kEncTypesMax))
        return *v;
    return {};
}

} // namespace kavtec::krb5::config

#include "manager/sheets/config_model.h"

#include "manager/sheets/type_names.h"

#include <kavtec/kvkrb5_owned.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace kvkapps::sheets {

namespace {

std::string cut(const std::string &text, size_t max) { return text.substr(0, max); }

constexpr uint32_t kDefaultsMask = KV_CFG_TKTLIFETIME | KV_CFG_KDCREQSUMTYPE | KV_CFG_APREQSUMTYPE |
                                   KV_CFG_TGSENCTYPES_W | KV_CFG_TGSENCTYPES; // 690

std::vector<const char *> pointers(const std::vector<std::string> &names)
{
    std::vector<const char *> out;
    for (const auto &name : names)
        out.push_back(name.c_str());
    out.push_back(nullptr);
    return out;
}

std::string expandVariables(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t end;
        std::string name;
        if (text[i] == '%' && (end = text.find('%', i + 1)) != std::string::npos && end > i + 1) {
            name = text.substr(i + 1, end - i - 1);
        } else if (text.compare(i, 2, "${") == 0 && (end = text.find('}', i + 2)) != std::string::npos) {
            name = text.substr(i + 2, end - i - 2);
        } else {
            out += text[i++];
            continue;
        }
        const char *value = std::getenv(name.c_str());
        out += value ? value : "";
        i = end + 1;
    }
    return out;
}

} // namespace

bool validRealmName(const std::string &realm)
{
    if (realm.empty() || realm.size() > kMaxRealmName)
        return false;
    for (unsigned char c : realm)
        if (std::isspace(c) || c == '\\' || c < 0x20)
            return false;
    return true;
}

bool validHostName(const std::string &host, bool portAllowed)
{
    if (host.empty() || host.size() > kMaxHostName)
        return false;
    for (unsigned char c : host)
        if (std::isspace(c) || c < 0x20 || c == '\\')
            return false;
    // IPv6 literals: "2001:db8::1" bare, or "[2001:db8::1]" with ":port"
    // after the bracket.
    auto v6 = [](const std::string &text) {
        in6_addr a{};
        return ::inet_pton(AF_INET6, text.c_str(), &a) == 1;
    };
    std::string port;
    if (host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string::npos || !v6(host.substr(1, close - 1)))
            return false;
        if (close + 1 == host.size())
            return true;
        if (!portAllowed || host[close + 1] != ':')
            return false;
        port = host.substr(close + 2);
    } else {
        auto colon = host.find(':');
        if (colon == std::string::npos)
            return true;
        if (host.find(':', colon + 1) != std::string::npos)
            return v6(host);
        if (!portAllowed || colon == 0)
            return false;
        port = host.substr(colon + 1);
    }
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit))
        return false;
    long number = std::strtol(port.c_str(), nullptr, 10);
    return number >= 1 && number <= 65535;
}

std::vector<std::string> configuredRealms()
{
    int32_t count = 0;
    char **list = nullptr;
    std::vector<std::string> realms;
    if (k5amGetRealmsList(&count, &list) == 0 && list) {
        for (int32_t i = 0; i < count && list[i]; ++i)
            realms.emplace_back(list[i]);
    }
    k5amFreeRealmsList(list);
    return realms;
}

std::string configuredDefaultRealm()
{
    kavtec::LibString realm;
    kvCfgGetDefaultRealm(realm.out());
    return realm.str();
}

bool isDefaultRealm(const std::string &realm) { return cut(realm, kMaxRealmName) == configuredDefaultRealm(); }

AddRealmOutcome addRealm(const std::string &realmText, const std::string &kdcText)
{
    if (realmText.empty() || kdcText.empty())
        return AddRealmOutcome::BothBoxesNeeded;
    if (!validRealmName(realmText))
        return AddRealmOutcome::BadRealmName;
    if (!validHostName(kdcText, true))
        return AddRealmOutcome::BadKdcHost;
    std::string realm = cut(realmText, kMaxRealmName), kdc = cut(kdcText, kMaxHostName);
    for (const auto &known : configuredRealms())
        if (known == realm)
            return AddRealmOutcome::AlreadyExists;
    const char *kdcs[] = {kdc.c_str(), nullptr};
    // The first KDC also becomes the realm's first host.
    if (kvCfgUpdateRealm(realm.c_str(), 1, kdcs, nullptr, nullptr, 1, kdcs, nullptr) != 0)
        return AddRealmOutcome::NotStored;
    return AddRealmOutcome::Added;
}

bool removeRealm(const std::string &realm)
{
    return kvCfgUpdateRealm(cut(realm, kMaxRealmName).c_str(), 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr) ==
           0;
}

DefaultsCopy machineDefaultsCopy()
{
    DefaultsCopy copy;
    kvCfgGetDefaults(&copy.record);
    kvCfgGetDefaultDefaults(&copy.fallback);
    return copy;
}

DefaultsCopy realmDefaultsCopy(const CfgRealm &realm)
{
    DefaultsCopy copy;
    std::memcpy(&copy.record, &realm.defaults, sizeof copy.record);
    kvCfgGetDefaults(&copy.fallback);
    return copy;
}

ChecksumChoice kdcRequestChecksum(const DefaultsCopy &copy)
{
    bool notSet = copy.record.flags & KV_CFG_KDCREQSUMTYPE;
    return {notSet, notSet ? copy.fallback.KDCReqSumType : copy.record.KDCReqSumType};
}

ChecksumChoice appRequestChecksum(const DefaultsCopy &copy)
{
    bool notSet = copy.record.flags & KV_CFG_APREQSUMTYPE;
    return {notSet, notSet ? copy.fallback.ApReqSumType : copy.record.ApReqSumType};
}

void applyFields(DefaultsCopy &copy, const DefaultsFields &fields)
{
    CfgDefaults &d = copy.record;
    d.TKTLifeTime = fields.lifetime;
    if (fields.lifetime != 0)
        d.flags &= ~KV_CFG_TKTLIFETIME;
    else
        d.flags |= KV_CFG_TKTLIFETIME;
    if (fields.kdcUseDefaults) {
        d.flags |= KV_CFG_KDCREQSUMTYPE;
    } else {
        d.flags &= ~KV_CFG_KDCREQSUMTYPE;
        d.KDCReqSumType = uint8_t(checksumNumberOf(cut(fields.kdcChecksumName, kMaxTypeName)));
    }
    if (fields.appUseDefaults) {
        d.flags |= KV_CFG_APREQSUMTYPE;
    } else {
        d.flags &= ~KV_CFG_APREQSUMTYPE;
        d.ApReqSumType = uint8_t(checksumNumberOf(cut(fields.appChecksumName, kMaxTypeName)));
    }
}

bool storeMachineDefaults(const DefaultsCopy &copy) { return kvCfgUpdateDefaults(kDefaultsMask, &copy.record) == 0; }

bool storeDefaultRealmAndMedia(const std::string &realmText, bool fileMedia)
{
    const bool stored = kvCfgSetDefaultRealm(cut(realmText, kMaxRealmName).c_str()) == 0;
    kvCfgSetDefaultMedia(fileMedia ? 2 : 3);
    return stored;
}

bool defaultMediaIsMemory() { return kvCfgGetDefaultMedia() == 3; }

bool encryptionTypesNotSet(const DefaultsCopy &copy) { return copy.record.flags & KV_CFG_TGSENCTYPES; }

EncryptionTypes shownEncryptionTypes(const DefaultsCopy &copy, bool useDefaults)
{
    const CfgDefaults &d = useDefaults ? copy.fallback : copy.record;
    EncryptionTypes out{useDefaults, {}};
    for (int i = 0; i < d.TGSEncTypesCount && i < int(sizeof d.TGSEncTypes); ++i)
        out.types.push_back(d.TGSEncTypes[i]);
    return out;
}

void setEncryptionTypes(DefaultsCopy &copy, bool useDefaults, const std::vector<int> &types)
{
    CfgDefaults &d = copy.record;
    if (useDefaults) {
        d.flags |= KV_CFG_TGSENCTYPES_W | KV_CFG_TGSENCTYPES;
        return;
    }
    d.flags &= ~(KV_CFG_TGSENCTYPES_W | KV_CFG_TGSENCTYPES);
    // The record holds 19 types and their closing 0.
    size_t count = std::min(types.size(), sizeof d.TGSEncTypes - 1);
    std::memset(d.TGSEncTypes, 0, sizeof d.TGSEncTypes);
    for (size_t i = 0; i < count; ++i)
        d.TGSEncTypes[i] = uint8_t(types[i]);
    d.TGSEncTypesCount = uint8_t(count);
}

RealmSheetState::~RealmSheetState()
{
    int32_t none = 0;
    kvCfgFreeRealmStruct(&record_, &none, nullptr);
}

bool RealmSheetState::load(const std::string &realm)
{
    int32_t none = 0;
    kvCfgFreeRealmStruct(&record_, &none, nullptr);
    int32_t domainCount = 0;
    char **domains = nullptr;
    kvCfgGetRealmStruct(cut(realm, kMaxRealmName).c_str(), &record_, &domainCount, &domains);
    if (!record_) {
        kvCfgFreeRealmStruct(&record_, &domainCount, &domains);
        return false;
    }
    realm_ = record_->name ? record_->name : realm;
    kdcs.clear();
    const char *kdc = record_->KDCs;
    for (int32_t i = 0; kdc && i < record_->KDCCount; ++i) {
        kdcs.emplace_back(kdc);
        kdc += std::strlen(kdc) + 1;
    }
    adminServer = record_->adminServer ? record_->adminServer : "";
    hosts.clear();
    for (int32_t i = 0; domains && i < domainCount && domains[i]; ++i)
        hosts.emplace_back(domains[i]);
    kvCfgFreeRealmStruct(nullptr, &domainCount, &domains);
    defaults = realmDefaultsCopy(*record_);
    return true;
}

bool RealmSheetState::addKdc(const std::string &hostText)
{
    std::string host = cut(hostText, kMaxHostName);
    if (std::find(kdcs.begin(), kdcs.end(), host) != kdcs.end())
        return false;
    kdcs.push_back(host);
    // A new KDC always becomes a host of the realm too.
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end())
        hosts.push_back(host);
    return true;
}

RealmSheetState::RemoveKdc RealmSheetState::removeKdc(size_t index)
{
    if (kdcs.size() <= 1 || index >= kdcs.size())
        return RemoveKdc::LastOne;
    std::string host = kdcs[index];
    kdcs.erase(kdcs.begin() + long(index));
    return std::find(hosts.begin(), hosts.end(), host) != hosts.end() ? RemoveKdc::RemovedAlsoHost
                                                                      : RemoveKdc::Removed;
}

void RealmSheetState::dropHost(const std::string &host)
{
    hosts.erase(std::remove(hosts.begin(), hosts.end(), cut(host, kMaxHostName)), hosts.end());
}

bool RealmSheetState::addHost(const std::string &hostText)
{
    std::string host = cut(hostText, kMaxHostName);
    if (std::find(hosts.begin(), hosts.end(), host) != hosts.end())
        return false;
    hosts.push_back(host);
    return true;
}

bool RealmSheetState::storeKdcPage() const
{
    std::vector<std::string> names;
    for (const auto &kdc : kdcs)
        names.push_back(cut(kdc, kMaxHostName));
    auto list = pointers(names);
    std::string admin = cut(adminServer, kMaxHostName);
    return kvCfgUpdateRealm(realm_.c_str(), int32_t(names.size()), list.data(), admin.c_str(), nullptr, 0, nullptr,
                            nullptr) == 0;
}

bool RealmSheetState::storeHostsPage() const
{
    std::vector<std::string> names;
    for (const auto &host : hosts)
        names.push_back(cut(host, kMaxHostName));
    auto list = pointers(names);
    return kvCfgUpdateRealmD2rMap(realm_.c_str(), int32_t(names.size()), list.data(), nullptr) == 0;
}

bool RealmSheetState::storeDefaultsPage(const DefaultsFields &fields)
{
    applyFields(defaults, fields);
    if (record_)
        std::memcpy(&record_->defaults, &defaults.record, sizeof defaults.record);
    return kvCfgUpdateRealm(realm_.c_str(), 0, nullptr, nullptr, &defaults.record, 0, nullptr, nullptr) == 0;
}

std::string defaultUserFolder()
{
    kavtec::LibString folder;
    kvCfgGetGlobalUserDir(folder.out());
    return cut(expandVariables(folder.str()), 260);
}

Preferences loadPreferences()
{
    Preferences preferences;
    CfgUserData *data = nullptr;
    kvCfgGetUserData(KV_USER_PRINCIPALLIST | KV_USER_TKTLIFETIME | KV_USER_USERDIR, &data);
    if (data) {
        if (data->flags & KV_USER_PRINCIPALLIST)
            for (int32_t i = 0; data->PrincipalList && i < data->PrincipalListCount && data->PrincipalList[i]; ++i)
                preferences.principals.emplace_back(data->PrincipalList[i]);
        if (data->flags & KV_USER_TKTLIFETIME) {
            preferences.hasLifetime = true;
            preferences.lifetime = data->TKTLifeTime;
        }
        if ((data->flags & KV_USER_USERDIR) && data->UserDir && data->UserDir[0])
            preferences.folder = data->UserDir;
    }
    kvCfgFreeUserData(&data);
    std::sort(preferences.principals.begin(), preferences.principals.end(),
              [](const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    if (preferences.folder.empty()) {
        preferences.folder = defaultUserFolder();
        preferences.useDefaultFolder = true;
    }
    return preferences;
}

bool principalListed(const std::vector<std::string> &list, const std::string &principal)
{
    std::string wanted = cut(principal, kMaxRealmName);
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string &entry) { return strcasecmp(entry.c_str(), wanted.c_str()) == 0; });
}

bool storePreferences(const Preferences &preferences)
{
    std::string folder = cut(preferences.folder, 259);
    // The folder must be one the program can enter; the working folder is
    // put back afterwards so that nothing else of the program moves.
    char previous[4096];
    bool havePrevious = getcwd(previous, sizeof previous) != nullptr;
    // With the default folder chosen and none configured, the library
    // keeps its own fallback: there is no folder to check.
    bool nothingToCheck = preferences.useDefaultFolder && folder.empty();
    if (!nothingToCheck && (folder.empty() || chdir(folder.c_str()) != 0))
        return false;
    if (havePrevious && chdir(previous) != 0) {
        // The old folder went away meanwhile; staying in the new one is harmless.
    }
    std::vector<std::string> principals;
    for (const auto &p : preferences.principals)
        principals.push_back(cut(p, kMaxRealmName));
    std::vector<char *> list;
    for (auto &p : principals)
        list.push_back(p.data());
    list.push_back(nullptr);
    std::string stored = preferences.useDefaultFolder ? std::string() : folder;

    CfgUserData data{};
    data.flags = KV_USER_PRINCIPALLIST | KV_USER_TKTLIFETIME | KV_USER_USERDIR;
    data.PrincipalListCount = int32_t(principals.size());
    data.PrincipalList = list.data();
    data.TKTLifeTime = preferences.lifetime;
    data.UserDir = stored.data();
    kvCfgSetUserData(&data);
    return true;
}

size_t moveEntry(std::vector<std::string> &list, size_t index, bool up)
{
    if (index >= list.size())
        return index;
    if (up && index > 0) {
        std::swap(list[index], list[index - 1]);
        return index - 1;
    }
    if (!up && index + 1 < list.size()) {
        std::swap(list[index], list[index + 1]);
        return index + 1;
    }
    return index;
}

} // namespace kvkapps::sheets

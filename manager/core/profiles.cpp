// Principal profiles: the storage list, creating, modifying, importing,
// removing and opening hidden profiles, and the save-defaults prompt.
#include "manager/core/command_ids.h"
#include "manager/core/library.h"
#include "manager/core/manager_state.h"
#include "manager/core/strings.h"

#include <kavtec/kvkrb5_status.h>

#include <cstdio>
#include <vector>

namespace kvkapps {

namespace {

std::vector<std::string> storageList()
{
    std::vector<std::string> out;
    int32_t count = 0;
    char **names = nullptr;
    if (k5amGetFileCacheList(&count, &names) == 0 && names)
        for (int32_t i = 0; i < count; ++i)
            out.emplace_back(names[i] ? names[i] : "");
    k5amFreeFileCacheList(names);
    return out;
}

int32_t writeStorageList(const std::vector<std::string> &names)
{
    std::vector<char *> pointers;
    for (const std::string &n : names)
        pointers.push_back(const_cast<char *>(n.c_str()));
    pointers.push_back(nullptr);
    CfgUserData data{};
    data.flags = KV_USER_CACHELIST;
    data.CacheListCount = int32_t(names.size());
    data.CacheList = pointers.data();
    return kvCfgSetUserData(&data);
}

std::string cut(const QString &text, int limit = 260) { return text.left(limit - 1).toStdString(); }

} // namespace

int32_t Manager::addStorage(const std::string &name)
{
    const std::string full = qualifyFileName(name);
    std::vector<std::string> kept;
    for (const std::string &n : storageList()) {
        if (n.empty())
            continue;
        if (sameFile(n, full))
            return 0;
        kept.push_back(n);
    }
    kept.push_back(full);
    return writeStorageList(kept);
}

int32_t Manager::removeStorage(const std::string &name)
{
    const std::string full = qualifyFileName(name);
    const std::vector<std::string> list = storageList();
    if (list.empty())
        return K5_E_CRED_NOT_FOUND;
    std::remove(full.c_str());
    std::vector<std::string> kept;
    for (const std::string &n : list)
        if (!sameFile(n, full))
            kept.push_back(n);
    if (kept.size() != list.size())
        return writeStorageList(kept);
    return 0;
}

ProfileEntry *Manager::findProfile(const std::string &storage, int32_t media)
{
    for (ProfileEntry &e : profiles_) {
        std::string name;
        int32_t m = 0;
        if (storageOf(e.context, name, m) && m == media && sameFile(name, storage))
            return &e;
    }
    return nullptr;
}

QString Manager::newStorageName(const QString &principal, const QString &realm) const
{
    QByteArray name = QStringLiteral("%1@%2.cch").arg(principal, realm).toUtf8();
    name.append('\0');
    k5osMakeSafeFilename(name.data(), 1);
    return QString::fromStdString(qualifyFileName(name.constData()));
}

int32_t Manager::defaultLifetimeFor(const QString &realm) const
{
    UserData user;
    if (kvCfgGetUserData(KV_USER_TKTLIFETIME, user.out()) == 0 && user.has(KV_USER_TKTLIFETIME))
        return user.get()->TKTLifeTime;
    CfgRealm *record = nullptr;
    const std::string name = realm.toStdString();
    kvCfgGetRealmStruct(name.c_str(), &record, nullptr, nullptr);
    int32_t lifetime = 0;
    if (record) {
        if (!(record->defaults.flags & KV_CFG_TKTLIFETIME) || record->defaults.TKTLifeTime > 0)
            lifetime = record->defaults.TKTLifeTime;
        kvCfgFreeRealmStruct(&record, nullptr, nullptr);
    }
    return lifetime;
}

Manager::ComboFill Manager::comboFill(Ctx *ctx) const
{
    ComboFill fill;
    int32_t count = 0;
    char **list = nullptr;
    if (k5amGetRealmsList(&count, &list) == 0 && list)
        for (int32_t i = 0; i < count; ++i)
            fill.realms << QString::fromUtf8(list[i]).left(259);
    k5amFreeRealmsList(list);
    fill.realms.sort(); // a sorted list, as the combo box is
    LibString realm;
    if (ctx && k5CtxGetRealm(ctx, realm.out()) == 0 && realm)
        for (int i = 0; i < fill.realms.size(); ++i)
            if (fill.realms[i].startsWith(realm.qstr(), Qt::CaseInsensitive)) {
                fill.realmIndex = i;
                break;
            }
    list = nullptr;
    if (k5amGetPrincList(&count, &list) == 0 && list)
        for (int32_t i = 0; i < count; ++i)
            fill.principals << QString::fromUtf8(list[i]).left(259);
    k5amFreePrincList(list);
    fill.principals.sort();
    LibString full, name;
    if (ctx && k5CtxGetPrincName(ctx, full.out(), name.out()) == 0)
        fill.principal = name.qstr();
    return fill;
}

Manager::ComboFill Manager::savedDefaultsComboFill()
{
    k5CtxSetAsTmpDefault(nullptr);
    OwnedContext saved;
    k5CtxInit(0, nullptr, nullptr, nullptr, 0, saved.out());
    k5CtxSetAsTmpDefault(active_);
    return comboFill(saved.get());
}

int32_t Manager::createProfile(const NewProfile &request)
{
    const std::string storage = qualifyFileName(cut(request.storage));
    const int32_t media = request.media;
    if (findProfile(storage, media))
        return kStorageListed;
    const std::string principal = cut(request.principal), realm = cut(request.realm);
    OwnedContext ctx;
    int32_t rc = k5CtxInit(0, principal.c_str(), realm.c_str(), storage.c_str(), media, ctx.out());
    if (rc == 0)
        rc = k5CtxSetOptions(ctx.get(), request.options.proxiable, request.options.forwardable,
                             request.options.renewLifetime, request.options.lifetime);
    if (rc != 0) {
        setAsActive(); // the current profile stays the active one
        return rc;
    }
    {
        Storage st(ctx.get());
        rc = st ? k5ccInitialize(ctx.get(), st.get()) : st.status();
        if (rc != 0)
            return rc;
    }
    Ctx *created = ctx.release();
    profiles_.push_back({created, request.hidden});
    if (!request.hidden) {
        if (media == kMediaFile)
            addStorage(storage);
        const int at = int(tabs_.size()) - 1;
        tabs_.insert(tabs_.begin() + at, ProfileTab{fullName(created), -1, created});
        selectTab(at);
    } else {
        // The "Hidden Profiles" tab, without its prompt: the new profile shows.
        selected_ = int(tabs_.size()) - 1;
        hiddenPage_ = false;
        setCurrent(created);
    }
    setAsActive();
    return 0;
}

int32_t Manager::modifyProfile(const Modification &change)
{
    std::string oldName;
    int32_t oldMedia = 0;
    ProfileEntry *entry = entryOf(current_);
    if (entry == nullptr || !storageOf(current_, oldName, oldMedia))
        return 0;
    const std::string principal = cut(change.principal), realm = cut(change.realm);
    const std::string storage = change.media == kMediaFile ? qualifyFileName(cut(change.storage)) : cut(change.storage);
    if (!sameFile(storage, oldName) || change.media != oldMedia) {
        if (findProfile(storage, change.media)) {
            prompter_.message(literal::kStorageInUse, literal::kModifyProfile, K5UI_MB_ICONWARNING | K5UI_MB_OK);
            return -1;
        }
        {
            Storage st(current_);
            if (st)
                k5ccDestroy(st.get());
        }
        if (oldMedia == kMediaFile)
            removeStorage(oldName);
    }
    bool activeReplaced = false;
    OwnedContext ctx;
    if (k5CtxInit(0, principal.c_str(), realm.c_str(), storage.c_str(), change.media, ctx.out()) == 0) {
        activeReplaced = entry->context == active_;
        entry->hidden = change.hidden;
        replaceContext(*entry, ctx.release());
        if (change.media == kMediaFile)
            addStorage(storage);
        if (!hiddenTabSelected() && selected_ >= 0)
            tabs_[size_t(selected_)].text = QStringLiteral("%1@%2").arg(QString::fromStdString(principal),
                                                                      QString::fromStdString(realm));
    }
    k5CtxSetOptions(current_, 0, 0, 0, change.lifetime);
    {
        Storage st(current_);
        if (st)
            k5ccInitialize(current_, st.get());
    }
    if (activeReplaced)
        setAsActive();
    refresh();
    return 0;
}

int32_t Manager::importProfile(const QString &fileName)
{
    const std::string name = cut(fileName);
    if (findProfile(name, kMediaFile))
        return kStorageListed;
    OwnedContext ctx;
    int32_t rc = k5CtxInit(1, nullptr, nullptr, name.c_str(), kMediaFile, ctx.out());
    if (rc == 0) {
        Storage st(ctx.get());
        LibPrincipal principal;
        rc = st ? k5ccGetPrincipal(st.get(), principal.out()) : st.status();
    }
    if (rc != 0)
        return rc;
    Ctx *imported = ctx.release();
    profiles_.push_back({imported, false});
    addStorage(name);
    const int at = int(tabs_.size()) - 1;
    tabs_.insert(tabs_.begin() + at, ProfileTab{fullName(imported), -1, imported});
    selectTab(at);
    return 0;
}

void Manager::removeProfile()
{
    if ((hiddenTabSelected() && hiddenPage_) || current_ == nullptr)
        return;
    std::string name;
    int32_t media = 0;
    if (!storageOf(current_, name, media))
        return;
    {
        OwnedContext def;
        const int32_t rc = k5CtxInit(1, nullptr, nullptr, nullptr, 0, def.out());
        std::string defName;
        int32_t defMedia = 0;
        if (rc == 0 && storageOf(def.get(), defName, defMedia) && defMedia == media && sameFile(defName, name)) {
            prompter_.message(loadText(366), loadText(362), K5UI_MB_ICONWARNING | K5UI_MB_OK);
            return;
        }
        if (rc == K5_E_REALM_NOT_CONFIGURED)
            prompter_.message(literal::kActiveInvalid, loadText(362), K5UI_MB_ICONWARNING | K5UI_MB_OK);
    }
    if (prompter_.message(loadText(361), loadText(362), K5UI_MB_ICONQUESTION | K5UI_MB_YESNO) == K5UI_IDNO)
        return;
    if (media == kMediaFile)
        removeStorage(name);
    Ctx *removed = current_;
    for (auto it = profiles_.begin(); it != profiles_.end(); ++it)
        if (it->context == removed) {
            profiles_.erase(it);
            break;
        }
    if (active_ == removed)
        active_ = nullptr;
    current_ = nullptr;
    if (!hiddenTabSelected()) {
        tabs_.erase(tabs_.begin() + selected_);
        k5CtxFree(removed);
        selected_ = -1;
        selectTab(0);
    } else {
        k5CtxFree(removed);
        hiddenPage_ = true;
        profilePageEnabled_ = false;
        principalText_.clear();
        tickets_.clear();
        emit currentProfileChanged();
        emit changed();
        emit focusRequested(IDC_STORAGE_NAME);
    }
}

void Manager::showProfile(ProfileEntry &entry)
{
    hiddenPage_ = false;
    profilePageEnabled_ = true;
    setCurrent(entry.context);
    setActiveEnabled_ = current_ != active_;
    refresh();
}

void Manager::openHiddenProfile(const QString &storageName)
{
    if (!hiddenPage_)
        return;
    const std::string typed = cut(storageName);
    if (typed.empty())
        return;
    // Memory storages of profiles carry the qualified name, as new profiles
    // and the library's defaults give them.
    const std::string name = qualifyFileName(typed);
    if (ProfileEntry *entry = findProfile(name, kMediaMemory)) {
        if (entry->hidden)
            showProfile(*entry);
        else
            prompter_.message(literal::kNotHidden, literal::kOpenHiddenProfile, K5UI_MB_ICONWARNING | K5UI_MB_OK);
        return;
    }
    OwnedContext ctx;
    if (k5CtxInit(1, nullptr, nullptr, name.c_str(), kMediaMemory, ctx.out()) != 0 || k5CtxIsValidTgt(ctx.get()) == 0) {
        prompter_.message(loadText(355), loadText(356), K5UI_MB_ICONWARNING | K5UI_MB_OK);
        return;
    }
    profiles_.push_back({ctx.release(), true});
    showProfile(profiles_.back());
}

int Manager::saveDefaultsNeeded(DefaultsComparison &out)
{
    out = {};
    if (active_ == nullptr)
        return 0;
    UserData saved;
    kvCfgGetUserData(KV_USER_DEFCACHENAME | KV_USER_DEFCACHEMEDIA | KV_USER_DEFPRINCIPAL | KV_USER_DEFREALM |
                         KV_USER_TKTLIFETIME,
                     saved.out());
    std::string storage;
    int32_t media = 0;
    LibString realm, full, name;
    int32_t p = 0, f = 0, r = 0, lifetime = 0;
    if (!storageOf(active_, storage, media) || k5CtxGetRealm(active_, realm.out()) != 0 ||
        k5CtxGetPrincName(active_, full.out(), name.out()) != 0 || !name ||
        k5CtxGetOptions(active_, &p, &f, &r, &lifetime) != 0)
        return 0;
    out.activeStorage = QString::fromStdString(storage);
    out.activeMedia = media;
    out.activePrincipal = name.qstr();
    out.activeRealm = realm.qstr();
    const CfgUserData *s = saved.get();
    if (saved.has(KV_USER_DEFCACHENAME) && s->DefCacheName)
        out.savedStorage = QString::fromUtf8(s->DefCacheName);
    if (saved.has(KV_USER_DEFCACHEMEDIA)) {
        out.savedMedia = s->DefCacheMedia;
        out.savedMediaKnown = true;
    }
    if (saved.has(KV_USER_DEFPRINCIPAL) && s->DefPrincipal)
        out.savedPrincipal = QString::fromUtf8(s->DefPrincipal);
    if (saved.has(KV_USER_DEFREALM) && s->DefRealm)
        out.savedRealm = QString::fromUtf8(s->DefRealm);

    int count = 0;
    if (!saved.has(KV_USER_DEFCACHENAME) || !s->DefCacheName || !sameFile(s->DefCacheName, storage))
        ++count;
    if (!saved.has(KV_USER_DEFCACHEMEDIA) || s->DefCacheMedia != media)
        ++count;
    if (!saved.has(KV_USER_DEFPRINCIPAL) || !s->DefPrincipal || out.savedPrincipal != out.activePrincipal)
        ++count;
    if (!saved.has(KV_USER_DEFREALM) || !s->DefRealm || out.savedRealm != out.activeRealm)
        ++count;
    if (hiddenActive_)
        count = 0;
    out.differences = count;
    return count;
}

void Manager::saveDefaultsYes()
{
    std::string storage;
    int32_t media = 0;
    LibString realm, full, name;
    int32_t p = 0, f = 0, r = 0, lifetime = 0;
    if (!storageOf(active_, storage, media) || k5CtxGetRealm(active_, realm.out()) != 0 ||
        k5CtxGetPrincName(active_, full.out(), name.out()) != 0)
        return;
    k5CtxGetOptions(active_, &p, &f, &r, &lifetime);
    CfgUserData data{};
    data.flags = 0x11E;
    data.DefCacheName = storage.data();
    data.DefCacheMedia = media;
    data.DefPrincipal = const_cast<char *>(name.get() ? name.get() : "");
    data.DefRealm = const_cast<char *>(realm.get() ? realm.get() : "");
    data.TKTLifeTime = lifetime;
    kvCfgSetUserData(&data);
}

void Manager::saveDefaultsNo()
{
    UserData saved;
    kvCfgGetUserData(KV_USER_DEFCACHENAME | KV_USER_DEFCACHEMEDIA | KV_USER_DEFPRINCIPAL | KV_USER_DEFREALM |
                         KV_USER_TKTLIFETIME,
                     saved.out());
    const CfgUserData *s = saved.get();
    auto text = [&](uint32_t flag, const char *value) { return saved.has(flag) ? value : nullptr; };
    OwnedContext ctx;
    if (k5CtxInit(0, s ? text(KV_USER_DEFPRINCIPAL, s->DefPrincipal) : nullptr,
                  s ? text(KV_USER_DEFREALM, s->DefRealm) : nullptr,
                  s ? text(KV_USER_DEFCACHENAME, s->DefCacheName) : nullptr,
                  saved.has(KV_USER_DEFCACHEMEDIA) ? s->DefCacheMedia : 0, ctx.out()) != 0)
        return;
    int32_t p = 0, f = 0, r = 0, lifetime = 0;
    k5CtxGetOptions(ctx.get(), &p, &f, &r, &lifetime);
    k5CtxSetOptions(ctx.get(), 0, 0, 0, saved.has(KV_USER_TKTLIFETIME) ? s->TKTLifeTime : lifetime);
    reinitializeWhenNoTgt(ctx.get());
    k5CtxSetAsTmpDefault(ctx.get());
}

} // namespace kvkapps

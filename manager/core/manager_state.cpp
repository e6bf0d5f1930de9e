// Start-up, the tabs and pages, refresh, the active profile, activation and
// shutdown of the main window.
#include "manager/core/manager_state.h"

#include "tools/kvk/names.h"

#include <kavtec/kvkrb5_status.h>

#include <QHostAddress>
#include <QtEndian>

#include "manager/core/command_ids.h"
#include "manager/core/library.h"
#include "manager/core/settings.h"
#include "manager/core/strings.h"

namespace kvkapps {

Manager::Manager(Prompter &prompter, QObject *parent) : QObject(parent), prompter_(prompter) {}

Manager::~Manager() { releaseProfiles(); }

void Manager::loadSettings()
{
    const WindowSettings s = readWindowSettings();
    clearOnShutdown_ = s.clearOnShutdown;
    toolbarChecked_ = s.showToolbar;
}

bool Manager::start()
{
    if (!fillTabs())
        return false;
    if (hiddenTabSelected()) {
        hiddenPage_ = true;
        profilePageEnabled_ = false;
        emit focusRequested(IDC_STORAGE_NAME);
    } else {
        profilePageEnabled_ = true;
        emit focusRequested(IDC_TICKET_LIST);
    }
    configureEnabled_ = kvCfgIsAdmin() != 0;
    refresh();
    return true;
}

void Manager::reinitializeWhenNoTgt(Ctx *ctx)
{
    // A context made without its storage knows nothing of its tickets yet:
    // the storage itself then tells whether a ticket-granting ticket is valid.
    if (k5CtxIsValidTgt(ctx) != 0 || tgtEndtime(ctx) > k5osGetLocalTime(nullptr))
        return;
    Storage storage(ctx);
    if (storage)
        k5ccInitialize(ctx, storage.get());
}

bool Manager::fillTabs()
{
    releaseProfiles();
    std::vector<std::string> list;
    {
        int32_t count = 0;
        char **names = nullptr;
        if (k5amGetFileCacheList(&count, &names) == 0 && names)
            for (int32_t i = 0; i < count; ++i)
                list.emplace_back(names[i] ? names[i] : "");
        k5amFreeFileCacheList(names);
    }

    int remember = -1;
    UserData saved;
    bool savedRead = false;
    auto readSaved = [&] {
        if (!savedRead)
            kvCfgGetUserData(KV_USER_DEFCACHEMEDIA | KV_USER_DEFPRINCIPAL | KV_USER_DEFREALM, saved.out());
        savedRead = true;
    };

    if (!list.empty()) {
        std::string defaultStorage;
        int32_t defaultMedia = 0;
        bool haveDefault = false;
        k5CtxSetAsTmpDefault(nullptr);
        {
            OwnedContext def;
            const int32_t rc = k5CtxInit(1, nullptr, nullptr, nullptr, 0, def.out());
            if (rc == 0) {
                haveDefault = storageOf(def.get(), defaultStorage, defaultMedia);
            } else if (rc == K5_E_REALM_NOT_CONFIGURED) {
                prompter_.message(loadText(412), loadText(372), K5UI_MB_ICONWARNING | K5UI_MB_OK);
                LibString realm;
                kvCfgGetDefaultRealm(realm.out());
                CfgUserData only{};
                only.flags = KV_USER_DEFREALM;
                only.DefRealm = const_cast<char *>(realm.get() ? realm.get() : "");
                kvCfgSetUserData(&only);
                UserData names;
                if (kvCfgGetUserData(KV_USER_DEFCACHENAME, names.out()) == 0 && names.has(KV_USER_DEFCACHENAME) &&
                    names.get()->DefCacheName && *names.get()->DefCacheName)
                    removeStorage(names.get()->DefCacheName);
                return false;
            }
        }
        readSaved();
        const bool savedPrincipalRealm = saved.has(KV_USER_DEFPRINCIPAL) && saved.has(KV_USER_DEFREALM);
        for (const std::string &name : list) {
            if (name.empty())
                continue;
            const bool isDefault = haveDefault && sameFile(name, defaultStorage);
            const char *principal = isDefault && savedPrincipalRealm ? saved.get()->DefPrincipal : nullptr;
            const char *realm = isDefault && savedPrincipalRealm ? saved.get()->DefRealm : nullptr;
            OwnedContext ctx;
            const int32_t rc = k5CtxInit(1, principal, realm, name.c_str(), kMediaFile, ctx.out());
            if (rc == K5_E_REALM_NOT_CONFIGURED) {
                prompter_.message(loadText(373), loadText(372), K5UI_MB_ICONWARNING | K5UI_MB_OK);
                removeStorage(name);
                continue;
            }
            if (rc != 0)
                continue;
            reinitializeWhenNoTgt(ctx.get());
            ProfileTab tab{fullName(ctx.get()), -1, ctx.get()};
            profiles_.push_back({ctx.release(), false});
            if (isDefault) {
                remember = int(tabs_.size());
                if (defaultMedia == kMediaFile) {
                    tab.image = 1;
                    current_ = tab.data;
                }
            }
            tabs_.push_back(tab);
        }
    }

    if (current_ == nullptr) {
        readSaved();
        OwnedContext def;
        int32_t rc = k5CtxInit(1, nullptr, nullptr, nullptr, 0, def.out());
        if (rc == K5_E_REALM_NOT_CONFIGURED) {
            LibString realm;
            kvCfgGetDefaultRealm(realm.out());
            CfgUserData only{};
            only.flags = KV_USER_DEFREALM;
            only.DefRealm = const_cast<char *>(realm.get() ? realm.get() : "");
            kvCfgSetUserData(&only);
            k5CtxSetAsTmpDefault(nullptr);
            rc = k5CtxInit(1, nullptr, nullptr, nullptr, 0, def.out());
        }
        if (rc != 0) {
            // Without a default profile there is nothing to show: say why
            // rather than ending without a word.
            prompter_.errorMessage(rc);
            releaseProfiles();
            return false;
        }
        reinitializeWhenNoTgt(def.get());
        std::string storage;
        int32_t media = 0;
        if (storageOf(def.get(), storage, media) && media == kMediaFile)
            addStorage(storage);
        ProfileTab tab{fullName(def.get()), 1, def.get()};
        current_ = def.get();
        profiles_.push_back({def.release(), false});
        remember = int(tabs_.size());
        tabs_.push_back(tab);
    }

    tabs_.push_back({loadText(353), 2, nullptr});
    active_ = current_;
    selectTab(remember);
    setActiveEnabled_ = false;
    return true;
}

void Manager::setCurrent(Ctx *ctx)
{
    if (current_ == ctx)
        return;
    current_ = ctx;
    emit currentProfileChanged();
}

void Manager::selectTab(int index)
{
    if (index < 0 || index >= int(tabs_.size()))
        return;
    selected_ = index;
    if (hiddenTabSelected()) {
        hiddenPage_ = true;
        profilePageEnabled_ = false;
        emit changed();
        emit focusRequested(IDC_STORAGE_NAME);
        return;
    }
    hiddenPage_ = false;
    profilePageEnabled_ = true;
    setCurrent(tabs_[size_t(index)].data);
    setActiveEnabled_ = current_ != active_;
    emit focusRequested(ID_PAGE_AUTHENTICATE);
    refresh();
}

void Manager::refresh()
{
    profilePageEnabled_ = true;
    tickets_.clear();
    std::string storageName;
    int32_t media = 0;
    principalText_ = storageOf(current_, storageName, media) ? fullName(current_) : QString();

    Storage storage(current_);
    if (!storage) {
        emit changed();
        return;
    }
    K5CCCursor cursor = 0;
    if (k5ccStartSeqGet(storage.get(), &cursor) != 0) {
        clearEnabled_ = false;
        emit changed();
        return;
    }
    clearEnabled_ = true;
    for (bool first = true;; first = false) {
        LibCredContents owned;
        if (k5ccNextCred(storage.get(), &cursor, owned.get()) != 0) {
            if (first)
                clearEnabled_ = false;
            break;
        }
        const Creds &creds = *owned.get();
        LibString server;
        k5UnparseName(creds.server, server.out());
        // A ticket without a start time starts at its authentication time.
        const int32_t start = creds.times.starttime != 0 ? creds.times.starttime : creds.times.authtime;
        TicketRow row;
        row.service = server.qstr();
        row.validFrom = timeText(start);
        row.validUntil = timeText(creds.times.endtime);
        row.endtime = creds.times.endtime;
        LibString client;
        if (k5UnparseName(creds.client, client.out()) == 0)
            row.client = client.qstr();
        row.authtime = creds.times.authtime;
        row.starttime = creds.times.starttime;
        row.renewTill = creds.times.renew_till;
        row.flags = creds.ticket_flags;
        row.sessionEtype = creds.keyblock.keytype;
        if (const auto part = kvk::ticketPart(creds.ticket)) {
            row.ticketEtype = part->etype;
            if (part->kvno)
                row.kvno = int32_t(*part->kvno);
        }
        for (Address **a = creds.addresses; a && *a; ++a)
            row.addresses << addressText((*a)->addrtype,
                                         QByteArray(reinterpret_cast<const char *>((*a)->contents),
                                                    (*a)->contents ? std::max<int32_t>(0, (*a)->length) : 0));
        tickets_.push_back(std::move(row));
    }
    k5ccEndSeqGet(storage.get(), &cursor);
    emit changed();
}

QStringList ticketFlagWords(int32_t flags)
{
    static const struct {
        uint32_t bit;
        const char *word;
    } kFlags[] = {{0x40000000u, "forwardable"},   {0x20000000u, "forwarded"},
                  {0x10000000u, "proxiable"},     {0x08000000u, "proxy"},
                  {0x04000000u, "may postdate"},  {0x02000000u, "postdated"},
                  {0x01000000u, "invalid"},       {0x00800000u, "renewable"},
                  {0x00400000u, "initial"},       {0x00200000u, "pre-authenticated"},
                  {0x00100000u, "hardware-authenticated"}, {0x00080000u, "transit policy checked"},
                  {0x00040000u, "OK as delegate"}};
    QStringList words;
    for (const auto &f : kFlags)
        if (uint32_t(flags) & f.bit)
            words << QString::fromLatin1(f.word);
    return words;
}

QString encryptionTypeText(int32_t etype)
{
    const std::string name = kvk::etypeName(etype);
    if (name.rfind("etype ", 0) == 0)
        return QString::number(etype);
    return QStringLiteral("%1 (%2)").arg(QString::fromStdString(name)).arg(etype);
}

QString addressText(int32_t type, const QByteArray &bytes)
{
    if (type == 2 && bytes.size() == 4)
        return QHostAddress(qFromBigEndian<quint32>(bytes.constData())).toString();
    if (type == 24 && bytes.size() == 16)
        return QHostAddress(reinterpret_cast<const quint8 *>(bytes.constData())).toString();
    return QStringLiteral("type %1: %2").arg(type).arg(QString::fromLatin1(bytes.toHex()));
}

void Manager::activate()
{
    if (tabs_.empty())
        return;
    if (hiddenTabSelected()) {
        hiddenPage_ = true;
        profilePageEnabled_ = false;
        emit changed();
        emit focusRequested(IDC_STORAGE_NAME);
        return;
    }
    if (!closing_)
        refresh();
}

void Manager::setAsActive()
{
    if (current_ == nullptr)
        return;
    k5CtxSetAsTmpDefault(current_);
    {
        OwnedContext check;
        if (k5CtxInit(1, nullptr, nullptr, nullptr, 0, check.out()) != 0) {
            prompter_.message(loadText(398), loadText(399), K5UI_MB_ICONWARNING | K5UI_MB_OK);
            k5CtxSetAsTmpDefault(active_);
            return;
        }
    }
    const int last = int(tabs_.size()) - 1;
    for (int i = 0; i < last; ++i)
        tabs_[size_t(i)].image = i == selected_ ? 1 : -1;
    hiddenActive_ = selected_ == last;
    tabs_[size_t(last)].image = hiddenActive_ ? 3 : 2;
    setActiveEnabled_ = false;
    active_ = current_;
    emit focusRequested(IDC_TICKET_LIST);
    refresh();
}

void Manager::beginShutdown()
{
    closing_ = true;
    if (clearOnShutdown_)
        clearAllTickets();
    writeWindowSettings({clearOnShutdown_, toolbarChecked_});
}

void Manager::releaseProfiles()
{
    for (ProfileEntry &e : profiles_)
        k5CtxFree(e.context);
    profiles_.clear();
    tabs_.clear();
    selected_ = -1;
    current_ = nullptr;
    active_ = nullptr;
}

ProfileEntry *Manager::entryOf(Ctx *ctx)
{
    for (ProfileEntry &e : profiles_)
        if (e.context == ctx)
            return &e;
    return nullptr;
}

void Manager::replaceContext(ProfileEntry &entry, Ctx *replacement)
{
    Ctx *old = entry.context;
    if (active_ == old)
        active_ = replacement;
    entry.context = replacement;
    for (ProfileTab &t : tabs_)
        if (t.data == old)
            t.data = replacement;
    if (current_ == old) {
        current_ = replacement;
        emit currentProfileChanged();
    }
    k5CtxFree(old);
}

int32_t Manager::currentLifetime() const
{
    int32_t p = 0, f = 0, r = 0, lifetime = 0;
    if (current_ == nullptr || k5CtxGetOptions(current_, &p, &f, &r, &lifetime) != 0)
        return 0;
    return lifetime;
}

} // namespace kvkapps

// Ticket operations on the current profile: authenticate, clear, clear all,
// service ticket and password change.
#include "manager/core/library.h"
#include "manager/core/manager_state.h"
#include "manager/core/strings.h"

#include "tools/kvk/service_name.h"

#include <kavtec/kvkrb5_status.h>

#include <cstring>

namespace kvkapps {

namespace {

std::string cut(const QString &text, int limit = 260) { return text.left(limit - 1).toStdString(); }

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        explicit_bzero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

// A copy of a password in the library's allocator, which overwrites the
// memory when it is released.
struct LibraryPassword {
    LibString data; // the allocator overwrites a block it releases
    int32_t length = 0;
    explicit LibraryPassword(const QByteArray &bytes)
    {
        data.reset(static_cast<char *>(k5Malloc(uint32_t(bytes.size()) + 1)));
        if (data) {
            std::memcpy(data.get(), bytes.constData(), size_t(bytes.size()));
            data.get()[bytes.size()] = '\0';
            length = int32_t(bytes.size());
        }
    }
};

} // namespace

int32_t Manager::beginAuthenticate(const QString &principal, const QString &realm, const ProfileOptions &options,
                                   const QByteArray &password)
{
    std::string storage;
    int32_t media = 0;
    ProfileEntry *entry = entryOf(current_);
    if (entry && storageOf(current_, storage, media)) {
        const std::string p = cut(principal), r = cut(realm);
        OwnedContext ctx;
        if (k5CtxInit(0, p.c_str(), r.c_str(), storage.c_str(), media, ctx.out()) == 0)
            replaceContext(*entry, ctx.release());
    }
    k5CtxSetOptions(current_, options.proxiable, options.forwardable, options.renewLifetime, options.lifetime);
    wipe(pendingPassword_);
    pendingPassword_ = password.left(127);
    return 0;
}

int32_t Manager::finishAuthenticate(int32_t dialogResult)
{
    if (dialogResult == 0) {
        const int32_t rc = k5Init(current_, int32_t(pendingPassword_.size()), pendingPassword_.constData());
        wipe(pendingPassword_);
        return rc;
    }
    wipe(pendingPassword_);
    if (dialogResult != kCancelled) {
        Storage st(current_);
        if (st)
            k5ccDestroy(st.get());
    }
    return dialogResult;
}

void Manager::clearTickets()
{
    if (prompter_.message(loadText(317), loadText(318), K5UI_MB_ICONQUESTION | K5UI_MB_YESNO) == K5UI_IDNO)
        return;
    {
        Storage st(current_);
        if (st)
            k5ccInitialize(current_, st.get());
    }
    refresh();
}

bool Manager::activeTgtRenewable() const
{
    if (!active_)
        return false;
    Storage st(active_);
    if (!st)
        return false;
    LibString realm;
    if (k5CtxGetRealm(active_, realm.out()) != 0 || !realm)
        return false;
    const QString tgs = QStringLiteral("krbtgt/%1@%1").arg(realm.qstr());
    const int32_t now = k5osGetLocalTime(nullptr);
    bool renewable = false;
    K5CCCursor cursor = 0;
    if (k5ccStartSeqGet(st.get(), &cursor) != 0)
        return false;
    for (;;) {
        LibCredContents owned;
        if (k5ccNextCred(st.get(), &cursor, owned.get()) != 0)
            break;
        const Creds &c = *owned.get();
        LibString server;
        k5UnparseName(c.server, server.out());
        if (server.qstr() == tgs && (uint32_t(c.ticket_flags) & 0x00800000u) && c.times.renew_till > now
            && c.times.endtime > now)
            renewable = true;
    }
    k5ccEndSeqGet(st.get(), &cursor);
    return renewable;
}

int32_t Manager::renewActiveTgt()
{
    Storage st(active_);
    if (!st)
        return st.status();
    const int32_t rc = k5RenewTgt(active_, st.get());
    refresh();
    return rc;
}

void Manager::clearAllTickets()
{
    for (ProfileEntry &e : profiles_) {
        Storage st(e.context);
        if (st)
            k5ccInitialize(e.context, st.get());
    }
    refresh();
}

int32_t Manager::getServiceTicket(const QString &host, const QString &service)
{
    Storage st(current_);
    if (!st)
        return st.status();
    const std::string h = cut(host), s = cut(service);
    // The names as kvk takes them: the host as typed, in the realm the
    // domain map gives it, else the profile's realm.
    LibString realm;
    k5CtxGetRealm(current_, realm.out());
    std::string why;
    LibCredContents request;
    int32_t rc = kvk::principalFromTyped(s + "/" + h, realm.str(), &request->server, &why);
    if (rc == kvk::kNotAName)
        rc = K5_E_BAD_HOST_NAME; // "Invalid or incomplete host name"
    if (rc == 0)
        rc = k5ccGetPrincipal(st.get(), &request->client);
    LibCreds obtained;
    if (rc == 0)
        rc = k5GetCredentials(current_, 0, st.get(), request.get(), obtained.out());
    return rc;
}

int32_t Manager::changePassword(uint32_t owner, QByteArray &oldPassword, QByteArray &newPassword)
{
    int32_t rc = K5_E_NO_MEMORY;
    {
        LibraryPassword oldCopy(oldPassword), newCopy(newPassword);
        wipe(oldPassword);
        wipe(newPassword);
        if (oldCopy.data && newCopy.data)
            rc = k5amChangePassword(current_, owner, oldCopy.length, oldCopy.data.get(), newCopy.length,
                                    newCopy.data.get());
    }
    return rc;
}

} // namespace kvkapps

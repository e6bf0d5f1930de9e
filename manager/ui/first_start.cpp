#include "manager/ui/first_start.h"

#include "manager/core/library.h"
#include "manager/ui/library_dialogs.h"
#include "manager/ui/seams.h"

#include <kavtec/kvkrb5.h>

#include <pwd.h>
#include <unistd.h>

#include <string>

namespace kvkapps {

namespace {

std::string loginName()
{
    if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_name)
        return pw->pw_name;
    return {};
}

} // namespace

FirstStart completeFirstStart()
{
    int32_t count = 0;
    if (k5amGetRealmsList(&count, nullptr) != K5_E_NOT_CONFIGURED)
        return FirstStart::NotNeeded;
    UserData saved;
    kvCfgGetUserData(KV_USER_DEFPRINCIPAL | KV_USER_DEFREALM, saved.out());
    if (saved.has(KV_USER_DEFPRINCIPAL) && saved.has(KV_USER_DEFREALM)) {
        // Not a first start: the library cannot load for another reason.
        k5amErrorMessage(0, K5_E_NOT_CONFIGURED);
        return FirstStart::Failed;
    }
    const std::string principal =
        saved.has(KV_USER_DEFPRINCIPAL) && saved.get()->DefPrincipal ? saved.get()->DefPrincipal : loginName();
    std::string realm;
    if (saved.has(KV_USER_DEFREALM) && saved.get()->DefRealm) {
        realm = saved.get()->DefRealm;
    } else {
        LibString machineRealm;
        kvCfgGetDefaultRealm(machineRealm.out());
        realm = machineRealm.str();
    }
    // Without a loaded configuration the only realm known is the proposal.
    const char *realms[] = {realm.c_str()};
    K5UiInitialConfig request{};
    request.proposedPrincipal = principal.empty() ? nullptr : principal.c_str();
    request.proposedRealm = realm.empty() ? nullptr : realm.c_str();
    request.realmCount = realm.empty() ? 0 : 1;
    request.realms = realms;
    request.helpFile = "KVKAPPS.HLP>ref";
    request.helpTopic = 86;
    InitialConfigDialog dialog(nullptr, request);
    if (DialogRunner::run(dialog) != 0) {
        MessageBox::show(nullptr,
                         QObject::tr("You may need to restart your application to configure it to use Lumetra Kavtec."),
                         QObject::tr("Lumetra Kavtec"), K5UI_MB_OK);
        return FirstStart::Cancelled;
    }
    const QByteArray p = dialog.principal().left(259).toUtf8(), r = dialog.realm().left(259).toUtf8();
    if (p.isEmpty() || r.isEmpty())
        return FirstStart::Cancelled;
    CfgUserData data{};
    data.flags = KV_USER_DEFPRINCIPAL | KV_USER_DEFREALM;
    data.DefPrincipal = const_cast<char *>(p.constData());
    data.DefRealm = const_cast<char *>(r.constData());
    if (kvCfgSetUserData(&data) != 0) {
        k5amErrorMessage(0, K5_E_NOT_CONFIGURED);
        return FirstStart::Failed;
    }
    return FirstStart::Configured;
}

} // namespace kvkapps

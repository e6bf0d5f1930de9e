#include "manager/sheets/config_sheets.h"

#include "manager/sheets/pages.h"
#include "manager/sheets/property_sheet.h"

namespace kvkapps::sheets {

int runConfigurationSheet(QWidget *owner)
{
    PropertySheet sheet(owner, QObject::tr("Configuration"), "configurationSheet");
    sheet.addPage(new RealmListPage(&sheet));
    sheet.addPage(new DefaultsPage(nullptr));
    return sheet.run();
}

int runRealmSheet(QWidget *owner, const std::string &realm)
{
    RealmSheetState state;
    if (!state.load(realm))
        return -1;
    PropertySheet sheet(owner, QObject::tr("Configuration"), "realmSheet");
    sheet.addPage(new KdcPage(&sheet, state));
    sheet.addPage(new HostsPage(&sheet, state));
    sheet.addPage(new DefaultsPage(&state));
    return sheet.run();
}

int runPreferencesSheet(QWidget *owner)
{
    PropertySheet sheet(owner, QObject::tr("Preferences"), "preferencesSheet");
    sheet.addPage(new PreferencesPage);
    return sheet.run();
}

} // namespace kvkapps::sheets

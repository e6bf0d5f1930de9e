// kvkapps, the credentials manager: one per desktop, the library's dialogs
// in Qt, then the main window.
#include "common/command_line.h"
#include "manager/core/strings.h"
#include "manager/sheets/config_sheets.h"
#include "manager/ui/first_start.h"
#include "manager/ui/library_dialogs.h"
#include "manager/ui/main_window.h"
#include "manager/ui/single_instance.h"

#include <kavtec/kvkrb5.h>

#include <QApplication>

#include <unistd.h>

int main(int argc, char **argv)
{
    const ProgramOptions options{"kvkapps", kvkapps::literal::kProgramVersion, "",
                                 "The Kerberos credentials manager: principal profiles, their tickets and the "
                                 "realm configuration.",
                                 nullptr};
    if (auto status = handleProgramOptions(argc, argv, options))
        return *status;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kvkapps"));
    QApplication::setDesktopFileName(QStringLiteral("kvkapps"));

    kvkapps::SingleInstance instance;
    if (!instance.claim())
        return 0;
    kvkapps::installQtUiProvider();

    // A library that refused to start for lack of user defaults: ask for
    // them now that the dialogs are ours, and start again with them (once).
    switch (kvkapps::completeFirstStart()) {
    case kvkapps::FirstStart::NotNeeded: break;
    case kvkapps::FirstStart::Configured:
        if (!getenv("KVKAPPS_RESTARTED")) {
            setenv("KVKAPPS_RESTARTED", "1", 1);
            instance.release();
            execv("/proc/self/exe", argv);
        }
        return 0;
    default: return 0;
    }

    kvkapps::configurationSheets() = {
        [](QWidget *owner) { kvkapps::sheets::runConfigurationSheet(owner); },
        [](QWidget *owner) { kvkapps::sheets::runPreferencesSheet(owner); },
    };
    kvkapps::MainWindow window;
    QObject::connect(&instance, &kvkapps::SingleInstance::raiseRequested, &window,
                     &kvkapps::MainWindow::raiseFromAnotherInstance);
    if (!window.start())
        return 0;
    window.show();
    return app.exec();
}

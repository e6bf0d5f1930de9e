// kvkapps, the credentials manager: one per desktop, the library's dialogs
// in Qt, then the main window.
#include "common/command_line.h"
#include "manager/core/strings.h"
#include "manager/sheets/config_sheets.h"
#include "manager/ui/first_start.h"
#include "manager/ui/library_dialogs.h"
#include "manager/ui/main_window.h"
#include "manager/ui/tray_icon.h"
#include "manager/ui/single_instance.h"

#include <kavtec/kvkrb5.h>

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// TERM and HUP (a logout, a closed session) end the program as its Exit
// does: tickets cleared when the profile asks for it, settings written, and
// the library detached on the way out, so that memory caches go with their
// last process. The handler only wakes the event loop.
int signalPipe[2] = {-1, -1};

void onEndSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// From the start, so that a signal that comes early is not lost either: it
// waits in the pipe until the window can act on it.
void catchEndSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

void endOnSignals(kvkapps::MainWindow &window)
{
    if (signalPipe[0] < 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        // No one may be there to answer the question about the defaults.
        if (!window.manager().closing())
            window.manager().beginShutdown();
        QApplication::exit(0);
    });
}

} // namespace

int main(int argc, char **argv)
{
    const ProgramOptions options{"kvkapps", kvkapps::literal::kProgramVersion, "",
                                 "The Kerberos credentials manager: principal profiles, their tickets and the "
                                 "realm configuration.",
                                 "      --hidden   start in the tray without showing the window (as the\n"
                                 "                 start-at-login entry does)\n"};
    // --hidden is the manager's own; the rest are the desktop programs'.
    bool hidden = false;
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::string_view(argv[i]) == "--hidden") {
            hidden = true;
            for (int j = i; j < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    if (auto status = handleProgramOptions(argc, argv, options))
        return *status;
    QApplication app(argc, argv);
    catchEndSignals();
    QApplication::setApplicationName(QStringLiteral("kvkapps"));
    QApplication::setDesktopFileName(QStringLiteral("kvkapps"));

    kvkapps::SingleInstance instance;
    if (!instance.claim()) {
        // Another manager runs: it comes to the front instead.
        instance.raiseFirst(5000);
        return 0;
    }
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
    auto *tray = new kvkapps::TrayIcon(window, QDBusConnection::sessionBus());
    window.setTray(tray);
    tray->start();
    // Hidden only where a tray gives the window back.
    if (!hidden || !tray->icon().isVisible())
        window.show();
    endOnSignals(window);
    return app.exec();
}

#include "manager/core/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kvkapps {

namespace {

// An Exec argument as the desktop entry format quotes it.
QString quotedArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool plain = !argument.isEmpty();
    for (QChar c : argument)
        plain = plain && !reserved.contains(c);
    if (plain)
        return argument;
    QString out = QStringLiteral("\"");
    for (QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    // Inside the file the backslashes of the quoting are escaped once more.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return out + QLatin1Char('"');
}

} // namespace

QString autostartEntryPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/kvkapps.desktop");
}

bool startsAtLogin() { return QFileInfo::exists(autostartEntryPath()); }

bool setStartAtLogin(bool on, const QString &program)
{
    const QString path = autostartEntryPath();
    if (!on)
        return !QFileInfo::exists(path) || QFile::remove(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Kavtec Manager\n"
                                         "Comment=Keeps the Kerberos tickets fresh, from the tray\n"
                                         "Exec=%1 --hidden\n"
                                         "Icon=kvkapps\n"
                                         "Terminal=false\n"
                                         "NoDisplay=true\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(quotedArgument(program));
    file.write(entry.toUtf8());
    return file.commit();
}

} // namespace kvkapps

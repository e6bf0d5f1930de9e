// The viewer's profile settings: HKEY_CURRENT_USER "Software\Lumetra\EventLog
// Viewer\General" in the user's registry store (the key and program names are
// strings 130 and 57344), plus the recent-file list beside that section.
#pragma once

#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

namespace kavtec::reg { class Store; }

namespace qntrail {

class Profile {
public:
    // Opens the user scope of the registry store of the current environment.
    Profile();
    ~Profile();
    Profile(const Profile &) = delete;
    Profile &operator=(const Profile &) = delete;

    static QString appKey();      // "Software\Lumetra\EventLog Viewer"
    static QString sectionKey();  // appKey() + "\General"

    int readInt(const char *name, int fallback) const;
    std::optional<QString> readString(const char *name) const;
    void writeInt(const char *name, int value);
    void writeString(const char *name, const QString &value);

    static constexpr int kRecentFiles = 4;
    QStringList recentFiles() const;
    void writeRecentFiles(const QStringList &files);

private:
    std::unique_ptr<kavtec::reg::Store> store_;
};

} // namespace qntrail

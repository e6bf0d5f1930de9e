#include "eventviewer/core/profile.h"

#include "eventviewer/core/resources.h"
#include "platform/registry/registry.h"

namespace qntrail {

using kavtec::reg::Status;
using kavtec::reg::Store;

Profile::Profile()
{
    if (Store::open(kavtec::reg::Scope::User, store_) != Status::Ok)
        store_.reset();
}

Profile::~Profile() = default;

QString Profile::appKey()
{
    return QStringLiteral("Software\\%1\\%2").arg(text(IDS_REGISTRY_KEY), text(IDS_APP_NAME));
}

QString Profile::sectionKey() { return appKey() + QStringLiteral("\\General"); }

int Profile::readInt(const char *name, int fallback) const
{
    uint32_t value = 0;
    if (!store_ || store_->getDword(sectionKey().toStdString(), name, value) != Status::Ok)
        return fallback;
    return int(value);
}

std::optional<QString> Profile::readString(const char *name) const
{
    std::string value;
    if (!store_ || store_->getString(sectionKey().toStdString(), name, value) != Status::Ok)
        return std::nullopt;
    return QString::fromStdString(value);
}

void Profile::writeInt(const char *name, int value)
{
    if (store_)
        store_->setDword(sectionKey().toStdString(), name, uint32_t(value));
}

void Profile::writeString(const char *name, const QString &value)
{
    if (store_)
        store_->setString(sectionKey().toStdString(), name, value.toStdString());
}

QStringList Profile::recentFiles() const
{
    QStringList files;
    if (!store_)
        return files;
    const std::string key = (appKey() + QStringLiteral("\\Recent File List")).toStdString();
    for (int i = 1; i <= kRecentFiles; ++i) {
        std::string value;
        if (store_->getString(key, "File" + std::to_string(i), value) == Status::Ok && !value.empty())
            files << QString::fromStdString(value);
    }
    return files;
}

void Profile::writeRecentFiles(const QStringList &files)
{
    if (!store_)
        return;
    const std::string key = (appKey() + QStringLiteral("\\Recent File List")).toStdString();
    store_->transaction([&](Store &store) {
        for (int i = 1; i <= kRecentFiles; ++i) {
            const std::string name = "File" + std::to_string(i);
            if (i <= files.size())
                store.setString(key, name, files[i - 1].toStdString());
            else
                store.deleteValue(key, name);
        }
        return Status::Ok;
    });
}

} // namespace qntrail

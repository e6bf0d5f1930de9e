// A private desktop for one viewer test: machine, user and runtime folders
// of its own (so the default log, the registry and the single-instance lock
// are the test's), and real logs written through libjournal32.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "kavtec/journal32.h"

namespace qntrail::test {

class Desktop {
public:
    Desktop()
    {
        QDir(root_.path()).mkpath(QStringLiteral("machine"));
        QDir(root_.path()).mkpath(QStringLiteral("user"));
        QDir(root_.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("KAVTEC_MACHINE_DIR", path("machine").toUtf8());
        qputenv("KAVTEC_USER_DIR", path("user").toUtf8());
        qputenv("XDG_RUNTIME_DIR", path("run").toUtf8());
        qputenv("KAVTEC_MESSAGE_DIR", QByteArray(KAVTEC_SOURCE_DIR "/share/kavtec/messages"));
    }
    QString path(const QString &name) const { return root_.path() + QLatin1Char('/') + name; }
    QString defaultLog() const { return path("machine/qnevent.qel"); }

private:
    QTemporaryDir root_;
};

// A log written through the library (a file, or the default log for "").
class Log {
public:
    explicit Log(const QString &path = {})
    {
        const QByteArray file = path.toUtf8();
        QCOMPARE_EQ(QNOpenLog(path.isEmpty() ? nullptr : file.constData(), &handle_), QN_OK);
    }
    ~Log() { QNCloseLog(handle_); }
    Log(const Log &) = delete;
    Log &operator=(const Log &) = delete;

    QNHANDLE handle() const { return handle_; }

    void report(uint32_t source, uint32_t event, uint32_t type, const char *text = "x")
    {
        const QNEventArg arg{QN_ARG_TEXT, 0, text};
        QCOMPARE_EQ(QNReportEventArgs(handle_, source, event, type, 1, &arg), QN_OK);
    }
    void reportMany(int count, uint32_t source = 45, uint32_t type = QN_TYPE_ERROR)
    {
        for (int i = 0; i < count; ++i)
            report(source, 1002, type, "disk");
    }
    void addSource(const char *name, uint32_t number, bool viewed, bool logged = true, const QString &catalog = {})
    {
        QNSourceRegistration reg{};
        reg.number = number;
        reg.viewed = viewed;
        reg.logged = logged;
        const QByteArray file = catalog.toUtf8();
        qstrncpy(reg.messageFile, file.constData(), sizeof reg.messageFile);
        QCOMPARE_EQ(QNSetLogSource(handle_, name, QN_SOURCE_ALL, &reg), QN_OK);
    }
    void setting(uint32_t number, uint32_t value)
    {
        QCOMPARE_EQ(QNSetLogSetting(handle_, number, &value, sizeof value), QN_OK);
    }
    void startAt(uint32_t id)
    {
        QCOMPARE_EQ(QNClearLog(handle_), QN_OK);
        setting(QN_SETTING_NEXT_ID, id);
    }
    struct State { uint32_t oldest, newest; };
    State state() const
    {
        uint32_t values[3] = {};
        QNGetLogState(handle_, values);
        return {values[1], values[2]};
    }
    // The identifiers of the records of these types and sources, oldest
    // first, read the bare way.
    std::vector<uint32_t> ids(uint32_t types = QN_TYPE_ALL, std::vector<uint32_t> sources = {45}) const
    {
        std::vector<uint32_t> out;
        QNEventRecord record{};
        for (int32_t rc = QNReadOldest(handle_, &record, sizeof record); rc == QN_OK;
             rc = QNReadNewer(handle_, &record, sizeof record))
            if ((record.type & types) && std::find(sources.begin(), sources.end(), record.source) != sources.end())
                out.push_back(record.id);
        return out;
    }

private:
    QNHANDLE handle_ = nullptr;
};

// A message catalog of test texts.
inline QString writeCatalog(const Desktop &desktop, const char *name, const QByteArray &body)
{
    const QString path = desktop.path(QString::fromLatin1(name));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("QNC 1\n" + body);
    return path;
}

} // namespace qntrail::test

// Desktop notifications of the manager: the freedesktop notification
// service on the session bus (org.freedesktop.Notifications), and where no
// such service answers, a fallback that the window supplies (the tray
// icon's balloon). A notification may offer Authenticate; invoking it
// emits authenticateRequested().
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

namespace kvkapps {

class Notifier : public QObject {
    Q_OBJECT
public:
    enum class Action { None, Authenticate };
    // The session bus by default; a test passes a private one.
    explicit Notifier(QObject *parent = nullptr);
    Notifier(const QDBusConnection &bus, QObject *parent);

    void notify(const QString &summary, const QString &body, Action action = Action::None);
    // Shown when the bus has no notification service (or it failed).
    void setFallback(std::function<void(const QString &summary, const QString &body)> fallback)
    {
        fallback_ = std::move(fallback);
    }

    // The texts of the automatic renewal's notifications.
    static QString endsSoonText(const QString &principal, const QString &until);
    static QString renewalFailedText(const QString &principal, const QString &error);
    static QString expiredText(const QString &principal);

signals:
    void authenticateRequested();
    void shown(const QString &summary, const QString &body); // by either way

private slots:
    void actionInvoked(uint id, const QString &key);
    void closed(uint id, uint reason);

private:
    void connectSignals();
    QDBusConnection bus_;
    std::function<void(const QString &, const QString &)> fallback_;
    QSet<uint> withAuthenticate_;
};

} // namespace kvkapps

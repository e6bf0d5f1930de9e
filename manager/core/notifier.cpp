/*
 * Sends notifications over D-Bus without waiting for the answer, and passes the text to the
 * fallback when the bus is not connected or the call fails. The id in the service's reply ties a
 * notification to later signals: notify() keeps the ids that offer Authenticate, actionInvoked()
 * turns a kept id into authenticateRequested(), and closed() forgets it. The signals are connected
 * in the constructor, ahead of any notification.
 */
#include "manager/core/notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace kvkapps {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kAuthenticateKey = QStringLiteral("authenticate");

} // namespace

Notifier::Notifier(QObject *parent) : Notifier(QDBusConnection::sessionBus(), parent) {}

Notifier::Notifier(const QDBusConnection &bus, QObject *parent) : QObject(parent), bus_(bus)
{
    connectSignals();
}

void Notifier::connectSignals()
{
    if (!bus_.isConnected())
        return;
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(closed(uint, uint)));
}

QString Notifier::endsSoonText(const QString &principal, const QString &until)
{
    return tr("The tickets of %1 end at %2 and cannot be renewed. Authenticate to keep working.")
        .arg(principal, until.trimmed()); // the library pads a one-digit day
}

QString Notifier::renewalFailedText(const QString &principal, const QString &error)
{
    // The sentence supplies its own full stop, so trailing ones are cut: "Timed out.." becomes
    // "Timed out".
    QString reason = error.trimmed();
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return tr("The tickets of %1 could not be renewed: %2. The manager tries again.").arg(principal, reason);
}

QString Notifier::expiredText(const QString &principal)
{
    return tr("The tickets of %1 have expired. Authenticate to get new ones.").arg(principal);
}

void Notifier::notify(const QString &summary, const QString &body, Action action)
{
    // Captures copies of the texts, because it may run after notify() has returned. shown() is
    // emitted even when no fallback is set.
    auto fallBack = [this, summary, body] {
        if (fallback_)
            fallback_(summary, body);
        emit shown(summary, body);
    };
    if (!bus_.isConnected()) {
        fallBack();
        return;
    }
    QStringList actions;
    if (action == Action::Authenticate)
        actions << kAuthenticateKey << tr("Authenticate...");
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("kvkapps"));
    // The notification specification wants urgency as a byte, hence uchar: 2 is critical, 1
    // normal.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(action == Action::Authenticate ? 2 : 1)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The order and types must match the Notify signature. Id 0 replaces no earlier notification,
    // and -1 leaves the display time to the service.
    call << QStringLiteral("Kavtec Manager") << uint(0) << QStringLiteral("kvkapps") << summary << body << actions
         << hints << int(-1);
    // The call fails after 5000 ms without a reply, which leads to the fallback.
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, fallBack, action, summary, body] {
                watcher->deleteLater();
                QDBusPendingReply<uint> reply = *watcher;
                if (reply.isError()) {
                    fallBack();
                    return;
                }
                // The id is known only from the reply, so it can be kept no earlier than here.
                if (action == Action::Authenticate)
                    withAuthenticate_.insert(reply.value());
                emit shown(summary, body);
            });
}

void Notifier::actionInvoked(uint id, const QString &key)
{
    // Only our own notifications: the signal reaches every listener.
    if (key == kAuthenticateKey && withAuthenticate_.contains(id)) {
        // Removed before emitting, so a repeated signal for this id asks for nothing more.
        withAuthenticate_.remove(id);
        emit authenticateRequested();
    }
}

void Notifier::closed(uint id, uint)
{
    // Applies whatever the reason for closing; an id that was not kept changes nothing.
    withAuthenticate_.remove(id);
}

} // namespace kvkapps

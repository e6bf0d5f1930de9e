#include "eventviewer/ui/single_instance.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include "platform/ipc/ipc.h"

namespace qntrail {

namespace {
constexpr char kLockName[] = "qntrail.instance";
constexpr char kRaise[] = "raise\n";
} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close();
    if (lock_)
        lock_->release();
}

QString SingleInstance::socketPath()
{
    return QString::fromStdString(kavtec::ipc::runDir()) + QStringLiteral("/qntrail.socket");
}

bool SingleInstance::claim()
{
    lock_ = std::make_unique<kavtec::ipc::NamedLock>(kLockName);
    if (!lock_->valid())
        return true;  // no runtime folder: nothing to share, run alone
    if (!lock_->acquire(0)) {
        lock_.reset();
        return false;
    }
    // The lock is ours, so a socket left by a copy that died is stale.
    QLocalServer::removeServer(socketPath());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(socketPath());
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().startsWith("raise"))
                    emit raiseRequested();
                peer->disconnectFromServer();
            });
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
    return true;
}

bool SingleInstance::raiseFirst(int timeoutMs)
{
    // The first copy may still be starting: try again for a while.
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(200)) {
            socket.write(kRaise);
            socket.waitForBytesWritten(500);
            socket.waitForDisconnected(500);
            return true;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}

} // namespace qntrail

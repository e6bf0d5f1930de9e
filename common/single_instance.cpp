#include "common/single_instance.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include "platform/ipc/ipc.h"

namespace kavtec::desktop {

namespace {
constexpr char kRaise[] = "raise\n";
} // namespace

SingleInstance::SingleInstance(std::string lockName, QString socketName, QObject *parent)
    : QObject(parent), lockName_(std::move(lockName)), socketName_(std::move(socketName))
{
}

SingleInstance::~SingleInstance() { release(); }

QString SingleInstance::socketPath() const
{
    return QString::fromStdString(kavtec::ipc::runDir()) + u'/' + socketName_;
}

bool SingleInstance::claim()
{
    lock_ = std::make_unique<kavtec::ipc::NamedLock>(lockName_);
    if (!lock_->valid()) {
        lock_.reset(); // only a lock that is held is kept
        return true;   // no runtime folder: nothing to share, run alone
    }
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

void SingleInstance::release()
{
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    if (lock_) {
        lock_->release();
        lock_.reset();
    }
}

bool SingleInstance::raiseFirst(int timeoutMs) const
{
    // The first copy holds the lock a moment before it listens.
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

} // namespace kavtec::desktop

#include "manager/ui/single_instance.h"

#include "platform/ipc/ipc.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace kvkapps {

namespace {

QString socketPath() { return QString::fromStdString(kavtec::ipc::runDir()) + QStringLiteral("/kvkapps.instance"); }

} // namespace

SingleInstance::SingleInstance() = default;

void SingleInstance::release()
{
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    lock_.reset();
}
SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close();
}

bool SingleInstance::claim()
{
    lock_ = std::make_unique<kavtec::ipc::NamedLock>("KVKRB5_APPS");
    if (lock_->valid() && !lock_->acquire(0)) {
        // Another manager runs: ask it to come forward.
        for (int attempt = 0; attempt < 20; ++attempt) {
            QLocalSocket socket;
            socket.connectToServer(socketPath());
            if (socket.waitForConnected(250)) {
                socket.write("raise\n");
                socket.waitForBytesWritten(250);
                socket.disconnectFromServer();
                return false;
            }
            // The first manager holds the lock but may not listen yet.
            QLocalSocket().waitForConnected(50);
        }
        return false;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QFile::remove(socketPath()); // a socket left by a manager that died; the lock says none runs
    server_->listen(socketPath());
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (s->readAll().startsWith("raise"))
                    emit raiseRequested();
            });
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    return true;
}

} // namespace kvkapps

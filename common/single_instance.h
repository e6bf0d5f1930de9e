// One copy of a desktop program per desktop: the first copy holds a named
// lock and listens on a local socket in the desktop's runtime folder
// ($RUNDIR); a later copy finds the lock taken, asks the first to come to the
// front, and ends. Each program names its own lock and socket.
#pragma once

#include <memory>
#include <string>

#include <QObject>
#include <QString>

class QLocalServer;

namespace kavtec::ipc { class NamedLock; }

namespace kavtec::desktop {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // lockName: the named lock; socketName: the socket's file in $RUNDIR.
    SingleInstance(std::string lockName, QString socketName, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this is the first copy (it then listens for the others);
    // also true without a runtime folder, where there is nothing to share.
    bool claim();
    // Gives up the claim (before the program replaces itself).
    void release();
    // From a later copy: asks the first copy to raise its window, trying
    // again while it may still be starting. False when none answered.
    bool raiseFirst(int timeoutMs = 2000) const;
    QString socketPath() const;

signals:
    void raiseRequested();

private:
    std::string lockName_;
    QString socketName_;
    std::unique_ptr<kavtec::ipc::NamedLock> lock_;
    QLocalServer *server_ = nullptr;
};

} // namespace kavtec::desktop

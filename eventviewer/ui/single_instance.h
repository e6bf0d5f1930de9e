// One viewer per desktop: the first copy holds a lock under $RUNDIR and
// listens on a local socket beside it; a later copy finds the lock taken,
// asks the first to come to the front, and ends.
#pragma once

#include <memory>

#include <QObject>

class QLocalServer;

namespace kavtec::ipc { class NamedLock; }

namespace qntrail {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this is the first copy (it then listens for the others).
    bool claim();
    // From a later copy: asks the first copy to raise its window.
    static bool raiseFirst(int timeoutMs = 2000);
    static QString socketPath();

signals:
    void raiseRequested();

private:
    std::unique_ptr<kavtec::ipc::NamedLock> lock_;
    QLocalServer *server_ = nullptr;
};

} // namespace qntrail

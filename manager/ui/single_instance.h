// One manager per desktop: the first start holds a lock and listens on a
// local socket under the runtime folder; a later start asks it to come to
// the front and ends.
#pragma once

#include <QObject>

#include <memory>

class QLocalServer;

namespace kavtec::ipc {
class NamedLock;
}

namespace kvkapps {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    SingleInstance();
    ~SingleInstance() override;
    // True when this is the only manager of the desktop; false when another
    // runs (it was asked to raise its window).
    bool claim();
    // Gives up the claim (before the program replaces itself).
    void release();

signals:
    void raiseRequested();

private:
    std::unique_ptr<kavtec::ipc::NamedLock> lock_;
    QLocalServer *server_ = nullptr;
};

} // namespace kvkapps

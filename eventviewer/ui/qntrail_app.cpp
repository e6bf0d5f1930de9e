#include "eventviewer/ui/qntrail_app.h"

#include <QApplication>

#include "eventviewer/core/profile.h"
#include "eventviewer/core/qntrail_doc.h"
#include "eventviewer/ui/main_frame.h"
#include "eventviewer/ui/single_instance.h"

#include "common/language.h"
#include "common/module.h"

namespace qntrail {

void bringToFront(CMainFrame *frame)
{
    if (!frame)
        return;
    if (frame->isMinimized())
        frame->showNormal();
    QWidget *front = QApplication::activeModalWidget();
    if (!front || front->window() != front)
        front = frame;
    front->show();
    front->raise();
    front->activateWindow();
}

QnTrailApp::QnTrailApp() = default;

QnTrailApp::~QnTrailApp()
{
    frame_.reset();
    doc_.reset();
    if (languageLoaded_)
        ReleaseLanguageResources();
}

bool QnTrailApp::initInstance(const QStringList &arguments)
{
    instance_ = std::make_unique<SingleInstance>();
    if (!instance_->claim()) {
        instance_->raiseFirst();
        return false;
    }
    static const Module module = moduleOf(reinterpret_cast<const void *>(&bringToFront), packVersion(6, 20, 0, 0));
    LoadLanguageResources(module, "qntrail_");
    languageLoaded_ = true;
    profile_ = std::make_unique<Profile>();
    doc_ = std::make_unique<CQnTrailDoc>();
    frame_ = std::make_unique<CMainFrame>(doc_.get(), profile_.get());
    QObject::connect(instance_.get(), &SingleInstance::raiseRequested, frame_.get(),
                     [this] { bringToFront(frame_.get()); });

    const QStringList files = arguments.mid(1);
    if (files.isEmpty())
        doc_->OnNewDocument();
    else
        frame_->openFile(files.constFirst());
    doc_->setHasMainWindow(true);
    frame_->restorePlacement();
    frame_->show();
    frame_->updateCommands();
    return true;
}

} // namespace qntrail

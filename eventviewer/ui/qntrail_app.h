// The program's start: one copy per desktop, the language module, the
// profile, the document and the main window, the command line.
#pragma once

#include <memory>

#include <QStringList>

namespace qntrail {

class CMainFrame;
class CQnTrailDoc;
class Profile;
class SingleInstance;

class QnTrailApp {
public:
    QnTrailApp();
    ~QnTrailApp();
    // Returns false when another copy runs (it was asked to come forward).
    bool initInstance(const QStringList &arguments);
    CMainFrame *mainFrame() const { return frame_.get(); }
    CQnTrailDoc *document() const { return doc_.get(); }

private:
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<Profile> profile_;
    std::unique_ptr<CQnTrailDoc> doc_;
    std::unique_ptr<CMainFrame> frame_;
    bool languageLoaded_ = false;
};

// Brings a window (or its active dialog) to the front, restoring it first
// when minimized.
void bringToFront(CMainFrame *frame);

} // namespace qntrail

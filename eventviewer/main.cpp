// qntrail, the network event viewer.
#include <QApplication>

#include "common/command_line.h"
#include "eventviewer/ui/qntrail_app.h"

int main(int argc, char **argv)
{
    const ProgramOptions options{"qntrail", "6.20", " [FILE.qel]",
                                 "Shows the records of the suite's event log (qnevent.qel), or of FILE.", nullptr};
    if (auto status = handleProgramOptions(argc, argv, options))
        return *status;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qntrail"));
    QApplication::setDesktopFileName(QStringLiteral("qntrail"));
    qntrail::QnTrailApp viewer;
    if (!viewer.initInstance(QApplication::arguments()))
        return 0;
    return QApplication::exec();
}

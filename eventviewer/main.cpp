// qntrail, the network event viewer.
#include <QApplication>

#include "eventviewer/ui/qntrail_app.h"

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qntrail"));
    QApplication::setDesktopFileName(QStringLiteral("qntrail"));
    qntrail::QnTrailApp viewer;
    if (!viewer.initInstance(QApplication::arguments()))
        return 0;
    return QApplication::exec();
}

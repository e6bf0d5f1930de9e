// One viewer per desktop: a second start of the real program raises the
// first copy and ends with 0; another desktop (runtime folder) has its own.
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include "eventviewer/ui/single_instance.h"
#include "log_fixture.h"

using namespace qntrail;
using namespace qntrail::test;

class InstanceTest : public QObject {
    Q_OBJECT

private slots:
    void aSecondStartRaisesTheFirstAndExits()
    {
        Desktop desktop;
        SingleInstance first;
        QVERIFY(first.claim());
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);

        QProcess second;
        second.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        second.start(QStringLiteral(KAVTEC_BINARY_DIR "/bin/qntrail"), {QStringLiteral("-platform"),
                                                                         QStringLiteral("offscreen")});
        QVERIFY(second.waitForStarted(5000));
        QTRY_COMPARE_WITH_TIMEOUT(raised.count(), 1, 10000);
        QVERIFY(second.state() == QProcess::NotRunning || second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
    }

    void theLockFollowsItsHolder()
    {
        Desktop desktop;
        {
            SingleInstance first;
            QVERIFY(first.claim());
            SingleInstance again;
            QVERIFY(!again.claim());
        }
        // The first copy ended: the next start is the first again.
        SingleInstance next;
        QVERIFY(next.claim());
        QVERIFY(next.raiseFirst(1000));
        {
            // Another desktop has a viewer of its own.
            Desktop other;
            SingleInstance elsewhere;
            QVERIFY(elsewhere.claim());
        }
    }
};

QTEST_MAIN(InstanceTest)
#include "instance_test.moc"

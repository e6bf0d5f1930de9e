#include "clocksync/applet/about_page.h"

#include "clocksync/applet/applet_module.h"
#include "clocksync/applet/applet_text.h"
#include "clocksync/engine/messages.h"
#include "clocksync/service/service_control.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kavtec::lcs {

namespace {

constexpr const char *kNotice = "Copyright \u00a9 Lumetra. This program keeps the workstation clock in step with "
                                "network time servers.";

constexpr const char *kAboutText =
    "Lumetra ChronoSet keeps this computer's clock synchronized with up to two network time servers.\r\n\r\n"
    "It asks both servers at once by NTP (UDP port 123) and uses the answer of the better server: the one "
    "closer to a reference clock (lower stratum), then the one whose answers agree best. When no NTP answer "
    "can be used, it asks the primary and then the secondary server by the TIME protocol (TCP port 37), "
    "which gives whole seconds.\r\n\r\n"
    "A server may be given as a host name, an IPv4 address or an IPv6 address (in brackets when a port "
    "follows), optionally followed by a colon and a port.\r\n\r\n"
    "The time service lcsserv synchronizes at system start-up or continuously, as chosen on the Synchronize "
    "page; each correction and each failure is written to the event log, where the Event Log page and the "
    "Network Event Viewer show it.";

} // namespace

QString versionText(uint64_t v)
{
    const unsigned major = unsigned(v >> 48), minor = unsigned(v >> 32 & 0xFFFF), build = unsigned(v >> 16 & 0xFFFF),
                   revision = unsigned(v & 0xFFFF);
    if ((v & 0xFFFFFFFFu) == 0)
        return QString("%1.%2").arg(major).arg(minor);
    return QString("%1.%2.%3.%4").arg(major).arg(minor).arg(build).arg(revision);
}

QIcon appletIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal s = size / 32.0;
        p.scale(s, s);
        p.setPen(QPen(QColor(40, 70, 130), 2));
        p.setBrush(QColor(245, 248, 255));
        p.drawEllipse(QRectF(2, 2, 28, 28));
        p.setPen(QPen(QColor(40, 70, 130), 1.2));
        for (int h = 0; h < 12; ++h) {
            p.save();
            p.translate(16, 16);
            p.rotate(h * 30);
            p.drawLine(QPointF(0, -12), QPointF(0, -10));
            p.restore();
        }
        p.setPen(QPen(QColor(20, 20, 20), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16, 16), QPointF(16, 8.5));
        p.drawLine(QPointF(16, 16), QPointF(21.5, 19));
        p.setPen(QPen(QColor(20, 150, 40), 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(6, 6, 20, 20), 200 * 16, 70 * 16);
        icon.addPixmap(pixmap);
    }
    return icon;
}

AboutPage::AboutPage(QWidget *parent) : QWidget(parent)
{
    setObjectName("dialog303");
    setProperty("controlId", 303);
    auto *layout = new QVBoxLayout(this);
    auto *head = new QGridLayout;
    auto *icon = new QLabel;
    icon->setObjectName("control1015");
    icon->setProperty("controlId", 1015);
    icon->setPixmap(appletIcon().pixmap(48, 48));
    auto *product = new QLabel(controlText(1004, "Lumetra ChronoSet"));
    product->setObjectName("control1004");
    product->setProperty("controlId", 1004);
    QFont bold = product->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    product->setFont(bold);
    auto *version = new QLabel(formatText(controlText(1031, "Version %s"), {QString("6.20")}));
    version->setObjectName("control1031");
    version->setProperty("controlId", 1031);
    auto *notice = new QLabel(controlText(1012, kNotice));
    notice->setObjectName("control1012");
    notice->setProperty("controlId", 1012);
    notice->setWordWrap(true);
    head->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
    head->addWidget(product, 0, 1);
    head->addWidget(version, 1, 1);
    head->addWidget(notice, 2, 1);
    head->setColumnStretch(1, 1);
    layout->addLayout(head);

    auto *modules = new QTreeWidget;
    modules->setObjectName("control1018");
    modules->setProperty("controlId", 1018);
    modules->setRootIsDecorated(false);
    modules->setSelectionBehavior(QAbstractItemView::SelectRows);
    modules->setHeaderLabels({tableText(IDS_MODULE), tableText(IDS_VERSION), tableText(IDS_SIZE)});
    const QLocale locale;
    for (const std::string &path : {appletModule().path, serviceProgramPath()}) {
        QFileInfo file(QString::fromStdString(path));
        if (!file.exists())
            continue; // a file without a readable size is left out
        auto *row = new QTreeWidgetItem({file.absoluteFilePath(), versionText(kAppletVersion),
                                         locale.toString(qlonglong(file.size()))});
        row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        modules->addTopLevelItem(row);
    }
    for (int c = 0; c < 3; ++c)
        modules->resizeColumnToContents(c);
    modules->setMaximumHeight(modules->sizeHintForRow(0) * 3 + modules->header()->sizeHint().height() + 8);
    layout->addWidget(modules);

    auto *about = new QPlainTextEdit(controlText(400, kAboutText).replace("\r\n", "\n"));
    about->setObjectName("control1032");
    about->setProperty("controlId", 1032);
    about->setReadOnly(true);
    layout->addWidget(about, 1);
}

} // namespace kavtec::lcs

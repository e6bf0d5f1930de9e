#include "common/help.h"
#include "common/screen_fit.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QShortcut>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <QWidget>

namespace {

HelpRequest &lastRequest()
{
    static HelpRequest request;
    return request;
}
bool &recordOnly()
{
    static bool value = false;
    return value;
}

QString readFile(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(8 << 20));
}

// One window for all help of the process: a list of topics beside the text.
class HelpWindow : public QWidget {
public:
    HelpWindow()
    {
        setObjectName("helpWindow");
        setAttribute(Qt::WA_DeleteOnClose);
        resize(760, 560);
        auto *layout = new QHBoxLayout(this);
        auto *splitter = new QSplitter(this);
        contents_ = new QListWidget(splitter);
        contents_->setObjectName("helpContents");
        text_ = new QTextBrowser(splitter);
        text_->setObjectName("helpText");
        text_->setOpenExternalLinks(true);
        splitter->addWidget(contents_);
        splitter->addWidget(text_);
        splitter->setStretchFactor(1, 3);
        splitter->setSizes({200, 560});
        layout->addWidget(splitter);
        connect(contents_, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
            text_->scrollToAnchor(item->data(Qt::UserRole).toString());
        });
        connect(contents_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
            text_->scrollToAnchor(item->data(Qt::UserRole).toString());
        });
        auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        connect(escape, &QShortcut::activated, this, &QWidget::close);
    }

    void show(const std::string &path, std::uint32_t topic, QWidget *owner)
    {
        if (!isVisible()) {
            // Opens centred on the screen of the window it is for, and
            // within that screen's available area.
            const QRect area = availableScreenArea(owner ? owner->window() : nullptr);
            if (!area.isEmpty()) {
                resize(QSize(760, 560).boundedTo(area.size() - QSize(16, 48)));
                QRect placed(QPoint(), frameGeometry().size().expandedTo(size() + QSize(8, 32)));
                placed.moveCenter(area.center());
                move(clampIntoArea(placed, area).topLeft());
            }
        }
        if (path != path_) {
            path_ = path;
            QString html = readFile(path);
            text_->setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
            contents_->clear();
            // Each topic's heading becomes an entry of the contents.
            static const QRegularExpression topicHeading(
                "id=\"(topic-\\d+)\"[^>]*>\\s*<h\\d[^>]*>(.*?)</h\\d>",
                QRegularExpression::DotMatchesEverythingOption);
            for (auto it = topicHeading.globalMatch(html); it.hasNext();) {
                auto match = it.next();
                // The heading is HTML: its tags go and its entities are
                // decoded, once ("&lt;&lt;" is shown as "<<").
                const QString title = QTextDocumentFragment::fromHtml(match.captured(2)).toPlainText();
                auto *item = new QListWidgetItem(title.simplified(), contents_);
                item->setData(Qt::UserRole, match.captured(1));
            }
            QString title = text_->documentTitle();
            setWindowTitle(title.isEmpty() ? QStringLiteral("Help") : title);
        }
        QString anchor = QStringLiteral("topic-%1").arg(topic);
        for (int i = 0; i < contents_->count(); ++i)
            if (contents_->item(i)->data(Qt::UserRole).toString() == anchor)
                contents_->setCurrentRow(i);
        if (topic)
            text_->scrollToAnchor(anchor);
        else
            text_->scrollToAnchor(QString());
        QWidget::show();
        raise();
        activateWindow();
    }

private:
    std::string path_;
    QListWidget *contents_;
    QTextBrowser *text_;
};

QPointer<HelpWindow> &window()
{
    static QPointer<HelpWindow> w;
    return w;
}

std::uint32_t controlIdOf(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        QVariant id = w->property("controlId");
        if (id.isValid())
            return id.toUInt();
    }
    return 0;
}

} // namespace

std::uint32_t helpTopicOf(const std::uint32_t *pairs, std::uint32_t controlId)
{
    if (!pairs || !controlId)
        return 0;
    for (; pairs[0] != 0; pairs += 2)
        if (pairs[0] == controlId)
            return pairs[1];
    return 0;
}

std::string helpTopicHtml(const std::string &htmlPath, std::uint32_t topic)
{
    QString html = readFile(htmlPath);
    QString anchor = QStringLiteral("id=\"topic-%1\"").arg(topic);
    qsizetype at = html.indexOf(anchor);
    if (at < 0)
        return {};
    // The element that carries the id runs from its "<" to its closing tag.
    qsizetype open = html.lastIndexOf('<', at);
    static const QRegularExpression tagName("^<([A-Za-z0-9]+)");
    auto name = tagName.match(html.mid(open, 20));
    if (open < 0 || !name.hasMatch())
        return {};
    QString close = "</" + name.captured(1) + ">";
    qsizetype contentStart = html.indexOf('>', at) + 1;
    qsizetype end = html.indexOf(close, contentStart);
    if (contentStart <= 0 || end < 0)
        return {};
    return html.mid(contentStart, end - contentStart).trimmed().toStdString();
}

const HelpRequest &lastHelpRequest() { return lastRequest(); }
void setHelpViewerForTests(bool value) { recordOnly() = value; }
QWidget *helpWindow() { return window().data(); }

int ShowHelp(const Module &module, QWidget *target, const char *helpFile, unsigned command, std::uintptr_t data)
{
    HelpRequest &request = lastRequest();
    request = HelpRequest{};
    request.command = command;

    if (command == HELP_QUIT) {
        if (window())
            window()->close();
        request.shown = true;
        return 1;
    }

    HelpTarget found;
    if (!locateHelpFile(module, helpFile, found))
        return 0;
    request.file = found.exists ? found.path : std::string();

    std::uint32_t topic = 0;
    bool popup = false;
    switch (command) {
    case HELP_CONTEXT: topic = std::uint32_t(data); break;
    case HELP_CONTEXTPOPUP: topic = std::uint32_t(data); popup = true; break;
    case HELP_WM_HELP:
    case HELP_CONTEXTMENU:
        topic = helpTopicOf(reinterpret_cast<const std::uint32_t *>(data), controlIdOf(target));
        popup = true;
        break;
    default: break;
    }
    request.topic = topic;
    request.popup = popup;
    if (!found.exists)
        return 0;
    if (popup && topic == 0)
        return 0; // a control without a topic has no help
    request.shown = true;
    if (recordOnly())
        return 1;

    if (popup) {
        std::string html = helpTopicHtml(found.path, topic);
        if (html.empty()) {
            request.shown = false;
            return 0;
        }
        QPoint where = target ? target->mapToGlobal(QPoint(target->width() / 2, target->height()))
                              : QCursor::pos();
        QWhatsThis::showText(where, QString::fromStdString(html), target);
        return 1;
    }
    HelpWindow *help = window();
    if (!help) {
        help = new HelpWindow;
        window() = help;
    }
    help->show(found.path, topic, target);
    return 1;
}

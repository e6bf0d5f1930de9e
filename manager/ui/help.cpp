#include "manager/ui/help.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QVariant>
#include <QWidget>

#include "common/help.h"
#include "common/module.h"

namespace kvkapps {

namespace {

constexpr uint32_t kNone = uint32_t(-1);

const Module &programModule()
{
    static const Module module = moduleOf(reinterpret_cast<const void *>(&programModule), packVersion(6, 0, 0, 0));
    return module;
}

} // namespace

const std::vector<uint32_t> &managerHelpTable()
{
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t;
        for (uint32_t id : {141u, 144u, 145u, 146u, 148u, 149u, 150u, 151u, 170u, 171u, 174u, 175u, 184u, 185u,
                            187u, 189u, 190u, 191u, 206u, 207u, 208u, 390u, 391u, 222u, 223u, 224u, 188u, 396u,
                            395u, 397u, 220u, 221u, 398u, 399u, 400u, 405u, 406u, 407u, 408u, 409u, 410u, 411u,
                            393u, 412u, 413u, 420u, 447u, 394u, 455u, 152u, 153u}) {
            t.push_back(id);
            t.push_back(id);
        }
        const std::vector<std::pair<uint32_t, uint32_t>> rows = {
            {140, 141}, {142, 143}, {201, 143}, {147, 148}, {160, kNone}, {205, 171}, {172, 174}, {173, 174},
            {178, 174}, {179, 174}, {180, 174}, {456, 174}, {176, 175}, {177, 175}, {181, 175}, {182, 175},
            {183, 175}, {186, 28444}, {392, 141}, {402, 391}, {403, 191}, {404, kNone}, {11, 412}, {200, 409},
            {501, kNone}};
        for (auto [c, topic] : rows) {
            t.push_back(c);
            t.push_back(topic);
        }
        t.push_back(0);
        t.push_back(0);
        return t;
    }();
    return table;
}

const std::vector<uint32_t> &libraryDialogsHelpTable()
{
    static const std::vector<uint32_t> table = {13, 88, 11, 88, 20, 89, 61, 90, 62, 91, 42, 87, 65, kNone, 66, kNone, 0, 0};
    return table;
}

int64_t topicOf(const std::vector<uint32_t> &table, uint32_t controlId)
{
    for (size_t i = 0; i + 1 < table.size() && table[i] != 0; i += 2)
        if (table[i] == controlId)
            return table[i + 1] == kNone ? -1 : int64_t(table[i + 1]);
    return 0;
}

uint32_t controlIdOf(const QWidget *widget)
{
    const QVariant v = widget ? widget->property("controlId") : QVariant();
    return v.isValid() ? v.toUInt() : 0;
}

void setControlId(QWidget *widget, uint32_t id) { widget->setProperty("controlId", id); }

QWidget *findControl(QWidget *root, uint32_t id)
{
    if (controlIdOf(root) == id)
        return root;
    for (QWidget *w : root->findChildren<QWidget *>())
        if (controlIdOf(w) == id)
            return w;
    return nullptr;
}

void showHelpContents(QWidget *window) { ShowHelp(programModule(), window, kHelpFile, HELP_FINDER, 0); }

void showHelpTopic(QWidget *window, uint32_t topic)
{
    // Topics of Help buttons open in the secondary window "ref"; a locator
    // that does not know the "file>window" form still finds the file.
    if (ShowHelp(programModule(), window, kHelpFileSecondary, HELP_CONTEXT, topic) == 0)
        ShowHelp(programModule(), window, kHelpFile, HELP_CONTEXT, topic);
}

void showPopupTopic(QWidget *window, uint32_t topic)
{
    ShowHelp(programModule(), window, kHelpFile, HELP_CONTEXTPOPUP, topic);
}

void showControlHelp(QWidget *window, QWidget *control, const std::vector<uint32_t> &table, bool contextMenu)
{
    if (topicOf(table, controlIdOf(control)) < 0)
        return; // a control marked as having no help
    // The control's "controlId" picks the topic from the table.
    ShowHelp(programModule(), control ? control : window, kHelpFile, contextMenu ? HELP_CONTEXTMENU : HELP_WM_HELP,
             reinterpret_cast<std::uintptr_t>(table.data()));
}

ContextHelp::ContextHelp(QWidget *window, const std::vector<uint32_t> &table, F1 f1)
    : QObject(window), window_(window), table_(table), f1_(f1)
{
    watch(window);
}

void ContextHelp::watch(QWidget *widget)
{
    widget->installEventFilter(this);
    for (QWidget *w : widget->findChildren<QWidget *>())
        w->installEventFilter(this);
}

bool ContextHelp::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    if (event->type() == QEvent::ContextMenu) {
        QWidget *control = widget;
        while (control && control != window_ && controlIdOf(control) == 0)
            control = control->parentWidget();
        showControlHelp(window_, control, table_, true);
        return true;
    }
    if (f1_ == F1::ControlHelp && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1) {
        showControlHelp(window_, QApplication::focusWidget(), table_, false);
        return true;
    }
    return false;
}

} // namespace kvkapps

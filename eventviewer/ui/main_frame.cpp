#include "eventviewer/ui/main_frame.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QSaveFile>
#include <QPrinter>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QWhatsThis>

#include "common/screen_fit.h"
#include "eventviewer/core/profile.h"
#include "eventviewer/core/qntrail_doc.h"
#include "eventviewer/core/resources.h"
#include "eventviewer/core/export.h"
#include "eventviewer/ui/columns_dialog.h"
#include "eventviewer/ui/find_dialog.h"
#include "eventviewer/ui/dialog_support.h"
#include "eventviewer/ui/event_printer.h"
#include "eventviewer/ui/extra_data_view.h"
#include "eventviewer/ui/message_box.h"
#include "eventviewer/ui/qntrail_view.h"
#include "eventviewer/ui/source_dialogs.h"
#include "eventviewer/ui/type_icons.h"
#include "platform/registry/registry.h"

namespace qntrail {

namespace {
enum : unsigned { HELP_FINDER_COMMAND = 0xb };

// The menu text of a command without its "\tkey" part (Qt shows the shortcut).
QString menuText(unsigned command) { return text(kMenuText + command).section(QLatin1Char('\t'), 0, 0); }

// The document string's fourth part, "Event Log Files (*.qel)".
QString openFilter()
{
    const QString name = text(IDR_MAINFRAME).section(QLatin1Char('\n'), 3, 3);
    return name + QStringLiteral(";;") + text(IDS_OPEN_FILTER_ALL);
}

// "Text (*.txt) | *.txt ||" as a Qt filter.
QString saveFilter()
{
    const QStringList parts = text(IDS_TEXT_FILTER).split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString name = parts[i].trimmed();
        const QString pattern = parts[i + 1].trimmed();
        if (name.isEmpty())
            continue;
        filters << (name.contains(QLatin1Char('(')) ? name : QStringLiteral("%1 (%2)").arg(name, pattern));
    }
    return filters.join(QStringLiteral(";;"));
}
} // namespace

QString formatPlacement(const Placement &p)
{
    return QStringLiteral("%1,%2,%3,%4,%5").arg(p.showState).arg(p.rect.x()).arg(p.rect.y()).arg(p.rect.width()).arg(
        p.rect.height());
}

std::optional<Placement> parsePlacement(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 5)
        return std::nullopt;
    int values[5];
    for (int i = 0; i < 5; ++i) {
        bool ok = false;
        values[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (values[3] <= 0 || values[4] <= 0)
        return std::nullopt;
    return Placement{values[0], QRect(values[1], values[2], values[3], values[4])};
}

bool placementOnDesktop(const QRect &rect)
{
    const QPoint topLeft = rect.topLeft() + QPoint(10, 10);
    const QPoint topRight(rect.x() + rect.width() - 10, rect.y() + 10);
    for (const QScreen *screen : QGuiApplication::screens())
        if (screen->geometry().contains(topLeft) || screen->geometry().contains(topRight))
            return true;
    return false;
}

QString userDirectory()
{
    const QString program = QCoreApplication::applicationFilePath();
    const QString programDir = QCoreApplication::applicationDirPath();
    QString directory;
    std::unique_ptr<kavtec::reg::Store> machine;
    if (kavtec::reg::Store::open(kavtec::reg::Scope::Machine, machine) == kavtec::reg::Status::Ok) {
        const std::string key = "SOFTWARE\\Lumetra\\Setup\\QNS\\UserDir";
        for (const QString &name : {program, programDir, QString()}) {
            std::string value;
            if (machine->getString(key, name.toStdString(), value) == kavtec::reg::Status::Ok && !value.empty()) {
                directory = QString::fromStdString(value);
                break;
            }
        }
    }
    if (directory.isEmpty())
        directory = programDir + QStringLiteral("/User");
    if (!directory.endsWith(QLatin1Char('/')))
        directory += QLatin1Char('/');
    if (QFileInfo(directory).isDir())
        return directory;
    if (QDir::current().exists())
        return QDir::currentPath() + QLatin1Char('/');
    return QStringLiteral("/");
}

CMainFrame::CMainFrame(CQnTrailDoc *document, Profile *profile, QWidget *parent)
    : QMainWindow(parent), doc_(document), profile_(profile)
{
    // The document asks through this window while it is there.
    doc_->setPrompter(&prompter_);
    setObjectName(QStringLiteral("mainFrame"));
    setWindowIcon(QIcon(programIcon(48)));
    setAcceptDrops(true);

    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName(QStringLiteral("splitter"));
    splitter_->setChildrenCollapsible(true);
    view_ = new CQnTrailView(doc_, profile_, splitter_);
    extra_ = new CExtraDataView(doc_, splitter_);
    splitter_->addWidget(view_);
    splitter_->addWidget(extra_);
    setCentralWidget(splitter_);
    splitPercent_ = std::clamp(profile_->readInt("Splitter", kDefaultSplit), 0, 100);
    connect(splitter_, &QSplitter::splitterMoved, this, [this] {
        if (applyingSplit_)
            return;
        const QList<int> sizes = splitter_->sizes();
        const int total = sizes.value(0) + sizes.value(1) + splitter_->handleWidth();
        splitPercent_ = sizes.value(1) == 0 || total <= 0 ? 100 : sizes.value(0) * 100 / total;
    });

    buildMenus();
    buildStatusBar();
    resize(600, 400);

    connect(doc_, &CQnTrailDoc::titleChanged, this, &CMainFrame::updateTitle);
    connect(doc_, &CQnTrailDoc::updated, this, [this] { updateCommands(); });
    connect(view_->list()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CMainFrame::updateCommands);
    connect(view_, &CQnTrailView::contextMenuWanted, this, [this](const QPoint &at) { listPopup_->popup(at); });
    EventListModel *model = view_->list()->listModel();
    connect(model, &QAbstractItemModel::modelReset, this, &CMainFrame::updateCount);
    connect(model, &QAbstractItemModel::rowsInserted, this, &CMainFrame::updateCount);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &CMainFrame::updateCount);
    connect(model, &EventListModel::updatedIncrementally, this, &CMainFrame::updateCount);
    connect(&clock_, &QTimer::timeout, this, [this] { updateClock(); });
    clock_.start(kClockMs);
    updateClock(true);

    if (auto bars = profile_->readString("BarState")) {
        const QStringList flags = bars->split(QLatin1Char(','));
        if (flags.size() == 2) {
            toolBar_->setVisible(flags[0] != QLatin1String("0"));
            statusBar()->setVisible(flags[1] != QLatin1String("0"));
        }
    }
    action(ID_VIEW_TOOLBAR)->setChecked(toolBar_->isVisibleTo(this) || !profile_->readString("BarState"));
    action(ID_VIEW_STATUS_BAR)->setChecked(statusBar()->isVisibleTo(this) || !profile_->readString("BarState"));
    recent_ = profile_->recentFiles();
    rebuildRecentMenu();
    updateTitle();
    updateCommands();
    updateCount();
}

CMainFrame::~CMainFrame()
{
    saveSettings();
    if (doc_->prompter() == &prompter_)
        doc_->setPrompter(nullptr);
}

QAction *CMainFrame::makeAction(unsigned command, const QKeySequence &key, bool checkable)
{
    auto *action = new QAction(menuText(command), this);
    action->setObjectName(QStringLiteral("action%1").arg(command));
    action->setProperty("commandId", command);
    action->setStatusTip(promptOf(command));
    action->setToolTip(toolTipOf(command));
    action->setWhatsThis(promptOf(command)); // for "What's This?" on the toolbar and menus
    action->setCheckable(checkable);
    if (!key.isEmpty())
        action->setShortcut(key);
    actions_[command] = action;
    return action;
}

QAction *CMainFrame::action(unsigned command) const
{
    const auto found = actions_.find(command);
    return found == actions_.end() ? nullptr : found->second;
}

void CMainFrame::buildMenus()
{
    QStyle *s = style();
    makeAction(ID_FILE_OPEN, QKeySequence(Qt::CTRL | Qt::Key_O))->setIcon(s->standardIcon(QStyle::SP_DialogOpenButton));
    makeAction(ID_FILE_SAVE_AS, QKeySequence(Qt::Key_F12))->setIcon(s->standardIcon(QStyle::SP_DialogSaveButton));
    makeAction(ID_LOG_SETTINGS);
    makeAction(ID_CLEAR_LOG);
    makeAction(ID_FILE_PRINT, QKeySequence(Qt::CTRL | Qt::Key_P))->setIcon(QIcon::fromTheme(
        QStringLiteral("document-print"), QIcon(toolIcon("print"))));
    makeAction(ID_FILE_PRINT_SETUP);
    makeAction(ID_APP_EXIT, QKeySequence(Qt::ALT | Qt::Key_F4));
    makeAction(ID_EDIT_FIND, QKeySequence(Qt::CTRL | Qt::Key_F))->setIcon(QIcon::fromTheme(QStringLiteral("edit-find")));
    makeAction(ID_EDIT_FIND_NEXT, QKeySequence(Qt::Key_F3));
    QAction *copy = makeAction(ID_EDIT_COPY, QKeySequence(Qt::CTRL | Qt::Key_C));
    copy->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)});
    copy->setIcon(QIcon::fromTheme(QStringLiteral("edit-copy"), QIcon(toolIcon("copy"))));
    auto *sortGroup = new QActionGroup(this);
    sortGroup->addAction(makeAction(ID_SORT_NEWEST, {}, true));
    sortGroup->addAction(makeAction(ID_SORT_OLDEST, {}, true));
    makeAction(ID_VIEW_TOOLBAR, {}, true);
    makeAction(ID_VIEW_STATUS_BAR, {}, true);
    makeAction(ID_WINDOW_SPLIT);
    makeAction(ID_VIEW_COLUMNS);
    makeAction(ID_VIEW_FILTER);
    makeAction(ID_VIEW_FONT);
    makeAction(ID_AUTO_REFRESH, {}, true)->setIcon(s->standardIcon(QStyle::SP_MediaPlay));
    makeAction(ID_REFRESH, QKeySequence(Qt::Key_F5))->setIcon(s->standardIcon(QStyle::SP_BrowserReload));
    makeAction(ID_HELP_FINDER);
    makeAction(ID_APP_ABOUT);
    makeAction(ID_NEXT_PANE, QKeySequence(Qt::Key_F6));
    makeAction(ID_PREV_PANE, QKeySequence(Qt::SHIFT | Qt::Key_F6));
    addAction(action(ID_NEXT_PANE));
    addAction(action(ID_PREV_PANE));

    fileMenu_ = menuBar()->addMenu(text(IDM_FILE));
    fileMenu_->addAction(action(ID_FILE_OPEN));
    fileMenu_->addAction(action(ID_FILE_SAVE_AS));
    fileMenu_->addSeparator();
    fileMenu_->addAction(action(ID_LOG_SETTINGS));
    fileMenu_->addAction(action(ID_CLEAR_LOG));
    fileMenu_->addSeparator();
    fileMenu_->addAction(action(ID_FILE_PRINT));
    fileMenu_->addAction(action(ID_FILE_PRINT_SETUP));
    recentSeparator_ = fileMenu_->addSeparator();
    for (int i = 0; i < Profile::kRecentFiles; ++i) {
        auto *recent = new QAction(this);
        recent->setObjectName(QStringLiteral("action%1").arg(ID_FILE_MRU_FILE1 + unsigned(i)));
        recent->setStatusTip(promptOf(ID_FILE_MRU_FILE1));
        connect(recent, &QAction::triggered, this, [this, i] {
            if (i < recent_.size())
                openFile(recent_[i]);
        });
        recentActions_ << recent;
        fileMenu_->addAction(recent);
    }
    fileMenu_->addSeparator();
    fileMenu_->addAction(action(ID_APP_EXIT));

    QMenu *edit = menuBar()->addMenu(text(IDM_EDIT));
    edit->addAction(copy);
    edit->addSeparator();
    edit->addAction(action(ID_EDIT_FIND));
    edit->addAction(action(ID_EDIT_FIND_NEXT));

    QMenu *viewMenu = menuBar()->addMenu(text(IDM_VIEW));
    viewMenu->addAction(action(ID_SORT_NEWEST));
    viewMenu->addAction(action(ID_SORT_OLDEST));
    viewMenu->addSeparator();
    viewMenu->addAction(action(ID_VIEW_TOOLBAR));
    viewMenu->addAction(action(ID_VIEW_STATUS_BAR));
    viewMenu->addAction(action(ID_WINDOW_SPLIT));
    viewMenu->addSeparator();
    viewMenu->addAction(action(ID_VIEW_COLUMNS));
    viewMenu->addAction(action(ID_VIEW_FILTER));
    viewMenu->addAction(action(ID_VIEW_FONT));
    viewMenu->addSeparator();
    viewMenu->addAction(action(ID_AUTO_REFRESH));
    viewMenu->addAction(action(ID_REFRESH));

    QMenu *help = menuBar()->addMenu(text(IDM_HELP));
    help->addAction(action(ID_HELP_FINDER));
    // Shift+F1: the next click on a command or a pane says what it is.
    QAction *whatsThis = QWhatsThis::createAction(this);
    whatsThis->setObjectName(QStringLiteral("actionWhatsThis"));
    help->addAction(whatsThis);
    help->addSeparator();
    help->addAction(action(ID_APP_ABOUT));

    toolBar_ = addToolBar(menuText(ID_VIEW_TOOLBAR).remove(QLatin1Char('&')));
    toolBar_->setObjectName(QStringLiteral("toolBar"));
    toolBar_->setMovable(false);
    toolBar_->addAction(action(ID_FILE_OPEN));
    toolBar_->addAction(action(ID_FILE_SAVE_AS));
    toolBar_->addAction(action(ID_FILE_PRINT));
    toolBar_->addSeparator();
    toolBar_->addAction(copy);
    toolBar_->addSeparator();
    toolBar_->addAction(action(ID_REFRESH));
    toolBar_->addAction(action(ID_AUTO_REFRESH));

    listPopup_ = new QMenu(this);
    listPopup_->setObjectName(QStringLiteral("listPopup"));
    for (unsigned command : {ID_EDIT_COPY, ID_FILE_PRINT, ID_SORT_NEWEST, ID_SORT_OLDEST, ID_VIEW_FILTER,
                             ID_VIEW_COLUMNS, ID_VIEW_FONT})
        listPopup_->addAction(action(command));
    framePopup_ = new QMenu(this);
    framePopup_->setObjectName(QStringLiteral("framePopup"));
    for (unsigned command : {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_WINDOW_SPLIT})
        framePopup_->addAction(action(command));

    connect(action(ID_FILE_OPEN), &QAction::triggered, this, &CMainFrame::onFileOpen);
    connect(action(ID_FILE_SAVE_AS), &QAction::triggered, this, &CMainFrame::onSaveAs);
    connect(action(ID_LOG_SETTINGS), &QAction::triggered, this, &CMainFrame::onLogSettings);
    connect(action(ID_CLEAR_LOG), &QAction::triggered, this, &CMainFrame::onClearLog);
    connect(action(ID_FILE_PRINT), &QAction::triggered, this, &CMainFrame::onPrint);
    connect(action(ID_FILE_PRINT_SETUP), &QAction::triggered, this, &CMainFrame::onPrintSetup);
    connect(action(ID_EDIT_FIND), &QAction::triggered, this, &CMainFrame::onFind);
    connect(action(ID_EDIT_FIND_NEXT), &QAction::triggered, this, &CMainFrame::onFindNext);
    connect(action(ID_APP_EXIT), &QAction::triggered, this, &QWidget::close);
    connect(copy, &QAction::triggered, this, &CMainFrame::onCopy);
    connect(action(ID_SORT_NEWEST), &QAction::triggered, this, [this] { onSort(0); });
    connect(action(ID_SORT_OLDEST), &QAction::triggered, this, [this] { onSort(1); });
    connect(action(ID_VIEW_TOOLBAR), &QAction::toggled, toolBar_, &QWidget::setVisible);
    connect(action(ID_VIEW_STATUS_BAR), &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
    connect(action(ID_WINDOW_SPLIT), &QAction::triggered, this, &CMainFrame::onSplit);
    connect(action(ID_VIEW_COLUMNS), &QAction::triggered, this, &CMainFrame::onColumns);
    connect(action(ID_VIEW_FILTER), &QAction::triggered, this, &CMainFrame::onFilter);
    connect(action(ID_VIEW_FONT), &QAction::triggered, this, &CMainFrame::onFont);
    connect(action(ID_AUTO_REFRESH), &QAction::triggered, this, &CMainFrame::onAutoRefresh);
    connect(action(ID_REFRESH), &QAction::triggered, doc_, &CQnTrailDoc::Refresh);
    connect(action(ID_HELP_FINDER), &QAction::triggered, this, [this] { showViewerHelp(this, HELP_FINDER_COMMAND, 0); });
    connect(action(ID_APP_ABOUT), &QAction::triggered, this, &CMainFrame::onAbout);
    connect(action(ID_NEXT_PANE), &QAction::triggered, this, [this] { nextPane(true); });
    connect(action(ID_PREV_PANE), &QAction::triggered, this, [this] { nextPane(false); });
}

void CMainFrame::buildStatusBar()
{
    statusBar()->setObjectName(QStringLiteral("statusBar"));
    // "Showing 12 of 340 events" while the filter hides some records.
    countPane_ = new QLabel(this);
    countPane_->setObjectName(QStringLiteral("countPane"));
    statusBar()->addPermanentWidget(countPane_);
    datePane_ = withId(new QLabel(this), 102);
    timePane_ = withId(new QLabel(this), 103);
    for (QLabel *pane : {datePane_, timePane_}) {
        pane->setAlignment(Qt::AlignCenter);
        pane->setFrameShape(QFrame::StyledPanel);
        pane->setFrameShadow(QFrame::Sunken);
        statusBar()->addPermanentWidget(pane);
    }
    statusBar()->showMessage(text(IDS_READY));
}

void CMainFrame::updateCount()
{
    const EventListModel *model = view_->list()->listModel();
    const std::size_t shown = std::size_t(model->rowCount());
    const std::size_t total = std::max(model->totalRecords(), shown);
    const QLocale locale;
    countPane_->setText(shown < total ? text(IDS_SHOWING_OF).arg(locale.toString(qulonglong(shown)),
                                                                 locale.toString(qulonglong(total)))
                                      : QString());
    countPane_->setVisible(shown < total);
}

void CMainFrame::updateClock(bool force)
{
    if (force || forceClock_) {
        // Pane widths from a sample date and time (the 12th of December, 12:12:12).
        const QLocale locale;
        const QFontMetrics metrics(datePane_->font());
        const QDateTime sample(QDate(2000, 12, 12), QTime(12, 12, 12));
        datePane_->setMinimumWidth(metrics.horizontalAdvance(locale.toString(sample.date(), QLocale::ShortFormat)
                                                             + QLatin1Char(' ')) + 8);
        timePane_->setMinimumWidth(metrics.horizontalAdvance(locale.toString(sample.time(), QLocale::ShortFormat)
                                                             + QLatin1Char(' ')) + 8);
    }
    const QDateTime now = QDateTime::currentDateTime();
    const QTime minute(now.time().hour(), now.time().minute());
    if (!forceClock_ && !force && minute == shownTime_ && now.date() == shownDate_)
        return;
    const bool dayChanged = now.date() != shownDate_ || forceClock_ || force;
    forceClock_ = false;
    shownTime_ = minute;
    timePane_->setText(QLocale().toString(now.time(), QLocale::ShortFormat));
    if (dayChanged) {
        shownDate_ = now.date();
        datePane_->setText(QLocale().toString(now.date(), QLocale::ShortFormat));
    }
}

bool CMainFrame::event(QEvent *event)
{
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::ApplicationFontChange)
        forceClock_ = true;
    return QMainWindow::event(event);
}

void CMainFrame::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LocaleChange)
        updateClock(true);
    QMainWindow::changeEvent(event);
}

void CMainFrame::updateTitle()
{
    const QString name = text(IDR_MAINFRAME).section(QLatin1Char('\n'), 0, 0);
    setWindowTitle(QStringLiteral("%1 - %2").arg(doc_->title(), name));
}

void CMainFrame::updateCommands()
{
    const bool open = doc_->isOpen();
    const bool autoRefresh = view_->autoRefresh();
    action(ID_FILE_SAVE_AS)->setEnabled(open);
    action(ID_LOG_SETTINGS)->setEnabled(open);
    action(ID_CLEAR_LOG)->setEnabled(open && doc_->canClear());
    action(ID_FILE_PRINT)->setEnabled(open);
    const bool rows = view_->list()->listModel()->rowCount() > 0;
    action(ID_EDIT_FIND)->setEnabled(rows);
    action(ID_EDIT_FIND_NEXT)->setEnabled(rows && !findText_.isEmpty());
    action(ID_EDIT_COPY)->setEnabled(view_->list()->selectionModel()->hasSelection());
    const int order = int(view_->list()->listModel()->sortOrder());
    action(ID_SORT_NEWEST)->setEnabled(open);
    action(ID_SORT_OLDEST)->setEnabled(open);
    action(ID_SORT_NEWEST)->setChecked(order == 0);
    action(ID_SORT_OLDEST)->setChecked(order == 1);
    action(ID_AUTO_REFRESH)->setEnabled(open);
    action(ID_AUTO_REFRESH)->setChecked(autoRefresh);
    action(ID_REFRESH)->setEnabled(open && !autoRefresh);
}

void CMainFrame::restorePlacement()
{
    const auto placement = parsePlacement(profile_->readString("SizePos").value_or(QString()));
    if (!placement || !placementOnDesktop(placement->rect)) {
        fitWindowIntoScreen(this);
        return;
    }
    // A position saved on a larger screen, at another scale or with another
    // panel layout comes back whole: clamped into the screen it lies on.
    QRect area;
    for (const QScreen *screen : QGuiApplication::screens())
        if (screen->geometry().contains(placement->rect.topLeft() + QPoint(10, 10))
            || screen->geometry().contains(QPoint(placement->rect.right() - 10, placement->rect.top() + 10))) {
            area = screen->availableGeometry();
            break;
        }
    // A rectangle that fits stays as it was; one that does not is moved and
    // shrunk into the screen with room for the window manager's title bar
    // and borders, which are not known before the window is first shown (a
    // window manager may also place the asked position below its title bar).
    QRect rect = placement->rect;
    if (!area.isEmpty() && !area.contains(rect))
        rect = clampIntoArea(rect, area.adjusted(4, 32, -4, -36));
    setGeometry(rect);
    if (placement->showState == 3)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void CMainFrame::saveSettings()
{
    if (saved_)
        return;
    saved_ = true;
    clock_.stop();
    profile_->writeString("BarState", QStringLiteral("%1,%2").arg(toolBar_->isVisibleTo(this) ? 1 : 0).arg(
                                          statusBar()->isVisibleTo(this) ? 1 : 0));
    // The normal position, also for a minimized or maximized window.
    Placement placement;
    placement.showState = isMaximized() ? 3 : 1;
    placement.rect = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    if (placement.rect.isValid())
        profile_->writeString("SizePos", formatPlacement(placement));
    profile_->writeInt("Splitter", splitPercent_);
    view_->saveSettings();
}

void CMainFrame::closeEvent(QCloseEvent *event)
{
    saveSettings();
    QMainWindow::closeEvent(event);
}

void CMainFrame::applySplit()
{
    const int total = splitter_->height();
    if (total <= 0)
        return;
    applyingSplit_ = true;
    const int top = total * splitPercent_ / 100;
    splitter_->setSizes({top, std::max(0, total - top - splitter_->handleWidth())});
    applyingSplit_ = false;
}

void CMainFrame::keyPressEvent(QKeyEvent *event)
{
    // F1 opens the help contents; a dialog's F1 stays the dialog's own.
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        action(ID_HELP_FINDER)->trigger();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void CMainFrame::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!isMaximized())
        fitWindowIntoScreen(this);
}

void CMainFrame::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    applySplit();
}

void CMainFrame::onSplit()
{
    // Keyboard tracking of the divider: arrows move it, Return keeps it,
    // Escape puts it back.
    tracking_ = true;
    trackStart_ = splitter_->sizes();
    qApp->installEventFilter(this);
    statusBar()->showMessage(promptOf(ID_WINDOW_SPLIT));
}

bool CMainFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (tracking_ && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        QList<int> sizes = splitter_->sizes();
        const int step = key->modifiers() & Qt::ControlModifier ? 1 : 8;
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            const int delta = key->key() == Qt::Key_Up ? -step : step;
            const int top = std::clamp(sizes[0] + delta, 0, sizes[0] + sizes[1]);
            sizes[1] += sizes[0] - top;
            sizes[0] = top;
            splitter_->setSizes(sizes);
            emit splitter_->splitterMoved(top, 1);
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape) {
            if (key->key() == Qt::Key_Escape) {
                splitter_->setSizes(trackStart_);
                emit splitter_->splitterMoved(trackStart_.value(0), 1);
            }
            tracking_ = false;
            qApp->removeEventFilter(this);
            statusBar()->showMessage(text(IDS_READY));
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

QMenu *CMainFrame::createPopupMenu()
{
    // The frame's own pop-up, built fresh because the caller deletes it.
    auto *menu = new QMenu(this);
    for (QAction *a : framePopup_->actions())
        menu->addAction(a);
    return menu;
}

void CMainFrame::nextPane(bool forward)
{
    QWidget *panes[] = {view_->list(), extra_};
    const bool inList = view_->list()->hasFocus() || view_->isAncestorOf(focusWidget());
    (void)forward;  // two panes: next and previous are the same one
    panes[inList ? 1 : 0]->setFocus(Qt::ShortcutFocusReason);
}

void CMainFrame::addRecent(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    recent_.removeAll(absolute);
    recent_.prepend(absolute);
    while (recent_.size() > Profile::kRecentFiles)
        recent_.removeLast();
    profile_->writeRecentFiles(recent_);
    rebuildRecentMenu();
}

void CMainFrame::rebuildRecentMenu()
{
    for (int i = 0; i < recentActions_.size(); ++i) {
        QAction *a = recentActions_[i];
        a->setVisible(i < recent_.size());
        if (i < recent_.size())
            a->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(QString(recent_[i]).replace(QLatin1Char('&'),
                                                                                            QStringLiteral("&&"))));
    }
    recentSeparator_->setVisible(!recent_.isEmpty());
}

bool CMainFrame::openFile(const QString &path)
{
    if (!doc_->OnOpenDocument(path) || !doc_->isOpen() || doc_->pathName() != QFileInfo(path).absoluteFilePath())
        return false;
    addRecent(path);
    updateCommands();
    return true;
}

void CMainFrame::onFileOpen()
{
    const QString path = FileDialog::getOpenFileName(this, menuText(ID_FILE_OPEN).remove(QLatin1Char('&')),
                                                     QString(), openFilter());
    if (!path.isEmpty())
        openFile(path);
}

void CMainFrame::onSaveAs()
{
    if (!doc_->isOpen())
        return;
    const QString proposed = userDirectory() + doc_->title().section(QLatin1Char('.'), 0, 0);
    // Beside the classic text, CSV and JSON Lines for other programs; the
    // name's extension picks the format.
    const QString filters = saveFilter() + QStringLiteral(";;") + text(IDS_CSV_FILTER) + QStringLiteral(";;")
                          + text(IDS_JSON_FILTER);
    const QString path = FileDialog::getSaveFileName(this, menuText(ID_FILE_SAVE_AS).remove(QLatin1Char('&')),
                                                     proposed, filters, QStringLiteral("txt"));
    if (path.isEmpty())
        return;
    QString error;
    bool written;
    BusyScope busy(&prompter_);
    const ExportFormat format = exportFormatOf(path);
    if (format == ExportFormat::Text) {
        written = CQnTrailDoc::writeTextLines(path, view_->list()->allTextLines(), &error);
    } else {
        std::vector<int> rows(std::size_t(view_->list()->listModel()->rowCount()));
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i] = int(i);
        QSaveFile file(path);
        const QByteArray bytes = exportRows(*view_->list()->listModel(), rows, format);
        written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
        if (!written)
            error = file.errorString();
    }
    busy.end();
    if (!written)
        MessageBox::show(text(IDS_SAVE_FAILED).arg(path, error), MessageBox::Exclamation, MessageBox::Ok, this);
}

void CMainFrame::onPrint()
{
    if (!doc_->isOpen())
        return;
    CEventListCtrl *list = view_->list();
    const std::vector<int> selected = list->selectedRows();
    QPrinter &printer = this->printer();
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("printDialog"));
    QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintToFile
                                                       | QAbstractPrintDialog::PrintShowPageSize;
    if (!selected.empty())
        options |= QAbstractPrintDialog::PrintSelection;
    dialog.setOptions(options);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog.setMinMax(1, EventPrinter::kMaxPages);
    if (selected.size() > 1)
        dialog.setPrintRange(QAbstractPrintDialog::Selection);
    if (runDialog(dialog) != QDialog::Accepted)
        return;

    PrintJob job;
    job.title = doc_->title();
    job.started = QDateTime::currentDateTime();
    job.listFont = list->font();
    if (printer.printRange() == QPrinter::Selection && !selected.empty()) {
        job.rows = selected;
    } else {
        job.rows.resize(std::size_t(list->listModel()->rowCount()));
        for (std::size_t i = 0; i < job.rows.size(); ++i)
            job.rows[i] = int(i);
    }
    int pages;
    {
        BusyScope busy(&prompter_);
        doc_->setPrinting(true);
        pages = EventPrinter::print(printer, *list->listModel(), job);
        doc_->setPrinting(false);
    }
    if (pages == 0)
        MessageBox::show(text(IDS_PRINT_FAILED), MessageBox::Exclamation, MessageBox::Ok, this);
}

QPrinter &CMainFrame::printer()
{
    // One printer for the session: Print Setup's paper and margins stay for
    // the next Print.
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

void CMainFrame::onPrintSetup()
{
    QPageSetupDialog dialog(&printer(), this);
    dialog.setObjectName(QStringLiteral("pageSetupDialog"));
    runDialog(dialog);
}

void CMainFrame::onFind()
{
    CFindDlg dialog(findText_, this);
    if (runDialog(dialog) != QDialog::Accepted || dialog.needle().isEmpty())
        return;
    findText_ = dialog.needle();
    onFindNext();
}

void CMainFrame::onFindNext()
{
    if (findText_.isEmpty()) {
        onFind();
        return;
    }
    CEventListCtrl *list = view_->list();
    const int row = list->listModel()->findRow(findText_, list->currentIndex().row());
    if (row < 0) {
        MessageBox::show(text(IDS_NOT_FOUND).arg(findText_), MessageBox::Information, MessageBox::Ok, this);
        return;
    }
    const QModelIndex index = list->listModel()->index(row, 0);
    list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->scrollTo(index);
    updateCommands();
}

void CMainFrame::onCopy() { view_->list()->copySelection(); }

void CMainFrame::onSort(int order)
{
    view_->list()->listModel()->setSortOrder(order == 1 ? SortOrder::OldestFirst : SortOrder::NewestFirst);
    updateCommands();
}

void CMainFrame::onColumns()
{
    CEventListCtrl *list = view_->list();
    CColumnsDlg dialog(list->listModel()->columns(), this);
    if (runDialog(dialog) != QDialog::Accepted)
        return;
    const Columns columns = dialog.columns();
    if (!columns.empty())
        list->applyColumns(columns);
}

void CMainFrame::onFilter()
{
    runFilterCommand(*doc_, *view_->list(), this);
    updateCommands();
}

void CMainFrame::onFont()
{
    QFontDialog dialog(view_->list()->font(), this);
    dialog.setObjectName(QStringLiteral("fontDialog"));
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    dialog.setOption(QFontDialog::ScalableFonts);
    if (runDialog(dialog) != QDialog::Accepted)
        return;
    QFont font = dialog.selectedFont();
    font.setUnderline(false);
    font.setStrikeOut(false);
    if (font.pointSizeF() > 0)
        font.setPointSizeF(std::clamp(font.pointSizeF(), 4.0, 99.0));
    view_->setUserFont(font);
}

void CMainFrame::onAutoRefresh()
{
    view_->setAutoRefresh(!view_->autoRefresh());
    updateCommands();
}

void CMainFrame::onLogSettings()
{
    runLogSettingsCommand(*doc_, *view_->list(), this);
    updateCommands();
}

void CMainFrame::onClearLog()
{
    doc_->ClearLogEvents();
    updateCommands();
}

void CMainFrame::onAbout()
{
    CAboutDlg dialog(this);
    runDialog(dialog);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls() && !event->mimeData()->urls().isEmpty()
        && event->mimeData()->urls().constFirst().isLocalFile())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.constFirst().isLocalFile())
        return;
    event->acceptProposedAction();
    openFile(urls.constFirst().toLocalFile());
}

} // namespace qntrail

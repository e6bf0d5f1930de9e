// The main window: menus, toolbar, status bar with the date and time panes,
// the two-row splitter (list above, event text below) whose top row keeps a
// percentage of the height, the recent-file list, dropped files, and every
// menu command.
#pragma once

#include <map>
#include <memory>

#include <QDate>
#include <QMainWindow>
#include <QTime>
#include <QTimer>

#include "eventviewer/ui/widget_prompter.h"

class QLabel;
class QPrinter;
class QMenu;
class QSplitter;
class QToolBar;

namespace qntrail {

class CExtraDataView;
class CQnTrailDoc;
class CQnTrailView;
class Profile;

// "SizePos": show state, left, top, width, height.
struct Placement {
    int showState = 1;  // 1 normal, 3 maximized
    QRect rect;
};
QString formatPlacement(const Placement &placement);
std::optional<Placement> parsePlacement(const QString &text);
// The stored rectangle is used only when the point 10 pixels inside its
// top-left or its top-right corner lies on a screen.
bool placementOnDesktop(const QRect &rect);

// The directory Save As starts in (the user directory of the setup, else the
// program's "User/", else the current directory, else "/").
QString userDirectory();

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kClockMs = 500;
    static constexpr int kDefaultSplit = 80;

    CMainFrame(CQnTrailDoc *document, Profile *profile, QWidget *parent = nullptr);
    ~CMainFrame() override;

    QAction *action(unsigned command) const;
    CQnTrailView *view() const { return view_; }
    CExtraDataView *extraView() const { return extra_; }
    QSplitter *splitter() const { return splitter_; }
    int splitPercent() const { return splitPercent_; }
    QLabel *datePane() const { return datePane_; }
    QLabel *timePane() const { return timePane_; }
    QMenu *listPopup() const { return listPopup_; }
    QMenu *framePopup() const { return framePopup_; }
    QStringList recentFiles() const { return recent_; }

    // Applies "SizePos" (before the window is first shown).
    void restorePlacement();
    // Writes "SizePos", "BarState" and "Splitter" and the views' settings.
    void saveSettings();

    // Opens a log file like File Open (recent-file list included).
    bool openFile(const QString &path);
    void updateCommands();
    void updateClock(bool force = false);

    // Commands.
    void onFileOpen();
    void onSaveAs();
    void onPrint();
    void onPrintSetup();
    void onFind();
    void onFindNext();
    QLabel *countPane() const { return countPane_; }
    // The printer Print and Print Setup share.
    QPrinter &printer();
    void onCopy();
    void onSort(int order);
    void onColumns();
    void onFilter();
    void onFont();
    void onAutoRefresh();
    void onLogSettings();
    void onClearLog();
    void onAbout();
    void onSplit();
    void nextPane(bool forward);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    QMenu *createPopupMenu() override;

private:
    QAction *makeAction(unsigned command, const QKeySequence &key = {}, bool checkable = false);
    void buildMenus();
    void buildStatusBar();
    void applySplit();
    void addRecent(const QString &path);
    void rebuildRecentMenu();
    void updateTitle();
    void updateCount();

    CQnTrailDoc *doc_;
    Profile *profile_;
    QSplitter *splitter_;
    CQnTrailView *view_;
    CExtraDataView *extra_;
    QToolBar *toolBar_ = nullptr;
    QLabel *countPane_ = nullptr;
    QLabel *datePane_ = nullptr;
    QLabel *timePane_ = nullptr;
    QMenu *fileMenu_ = nullptr;
    QMenu *listPopup_ = nullptr;
    QMenu *framePopup_ = nullptr;
    QAction *recentSeparator_ = nullptr;
    QList<QAction *> recentActions_;
    QStringList recent_;
    std::map<unsigned, QAction *> actions_;
    QTimer clock_;
    QDate shownDate_;
    QTime shownTime_;
    bool forceClock_ = true;
    int splitPercent_ = kDefaultSplit;
    bool applyingSplit_ = false;
    bool tracking_ = false;
    QList<int> trackStart_;
    bool saved_ = false;
    QString findText_;
    std::unique_ptr<QPrinter> printer_;
    WidgetPrompter prompter_{this};
};

} // namespace qntrail

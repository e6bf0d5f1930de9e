// The property sheet of the desktop programs: pages on tabs over OK, Cancel,
// Apply (when the program has one) and Help. A page that is a SheetPage is
// told when it becomes active and when it is left (it may refuse to be
// left), and each such page that was shown stores its part on OK and on
// Apply, in page order. Button texts, the Apply button and whether pages
// scroll on a small screen are the program's choice.
#pragma once

#include <QDialog>
#include <QString>

#include <vector>

class QDialogButtonBox;
class QPushButton;
class QTabWidget;

namespace kavtec::desktop {

class SheetPage : public QWidget {
    Q_OBJECT
public:
    explicit SheetPage(QWidget *parent = nullptr) : QWidget(parent) {}
    // True once the page was in front.
    bool wasShown() const { return shown_; }

    virtual void activated() {}
    // False keeps the page (and the sheet) open.
    virtual bool leaving() { return true; }
    // OK or Apply: stores what the page edits.
    virtual void store() {}

private:
    friend class PropertySheet;
    bool shown_ = false;
};

class PropertySheet : public QDialog {
    Q_OBJECT
public:
    struct ButtonTexts {
        QString ok;
        QString cancel;
        QString apply; // empty: the sheet has no Apply button
        QString help;
    };
    enum class PageFit {
        AsLaidOut,          // a page is as large as its layout asks
        ScrollWhenTooSmall, // a page scrolls when the screen is too small for it
    };

    PropertySheet(QWidget *parent, const QString &caption, const QString &objectName, const ButtonTexts &texts,
                  PageFit fit = PageFit::AsLaidOut);

    // Adds a page on a tab of that title (the page's window title when empty).
    void addPage(QWidget *page, const QString &title = {});
    // After a change that is already stored: Cancel becomes Close (text).
    void cancelToClose(const QString &text);

    QTabWidget *tabs() const { return tabs_; }
    QDialogButtonBox *buttons() const { return buttons_; }
    QPushButton *okButton() const { return ok_; }
    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *applyButton() const { return apply_; } // null without Apply
    QPushButton *helpButton() const { return help_; }
    // The page in front (null before the sheet was shown), and the page of
    // a tab (the page itself, not its scroll area).
    QWidget *currentPage() const;
    QWidget *page(int index) const;

    // Apply and OK: the page in front is left (it may refuse), then every
    // SheetPage that was shown stores its part. False keeps the sheet open.
    virtual bool apply();
    // The Apply button: apply(), then Apply goes disabled; false when refused.
    bool applyNow();
    void accept() override;

public slots:
    // A page changed something that Apply would store: Apply is enabled.
    void changed();

signals:
    // The Help button.
    void helpRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void pageChanged(int index);

    PageFit fit_;
    QTabWidget *tabs_;
    QDialogButtonBox *buttons_;
    QPushButton *ok_, *cancel_, *apply_ = nullptr, *help_;
    std::vector<QWidget *> pages_;
    int current_ = -1;
    bool switching_ = false;
};

} // namespace kavtec::desktop

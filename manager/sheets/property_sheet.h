// A modal property sheet: pages on tabs, OK, Cancel (which can turn into
// Close) and Help, no Apply. A page is told when it becomes active and when
// it is left (it may refuse to be left), and each page that was shown
// stores its part on OK, in page order.
#pragma once

#include <QDialog>

#include <cstdint>
#include <vector>

class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace kvkapps::sheets {

class SheetPage : public QWidget {
    Q_OBJECT
public:
    SheetPage(const QString &caption, const char *name, uint32_t helpTopic);
    uint32_t helpTopic() const { return helpTopic_; }
    bool wasShown() const { return shown_; }

    virtual void activated() {}
    // False keeps the page (and the sheet) open.
    virtual bool leaving() { return true; }
    // OK: stores what the page edits.
    virtual void store() {}

protected:
    // Helpers that number controls for help, tests and the tables.
    QPushButton *button(const QString &text, uint32_t id);
    QGroupBox *group(const QString &title, uint32_t id = 0);
    QLabel *text(const QString &text, uint32_t id = 0);

private:
    friend class PropertySheet;
    uint32_t helpTopic_;
    bool shown_ = false;
};

class PropertySheet : public QDialog {
    Q_OBJECT
public:
    PropertySheet(QWidget *owner, const QString &caption, const char *name);
    void addPage(SheetPage *page);
    // After a change that is already stored: Cancel becomes Close.
    void cancelToClose();
    QPushButton *okButton() const { return ok_; }
    QTabWidget *tabs() const { return tabs_; }
    SheetPage *currentPage() const;
    // Runs modally (or through the test runner); QDialog::Accepted on OK.
    int run();

protected:
    void showEvent(QShowEvent *event) override;
    void accept() override;

private:
    void pageChanged(int index);

    QTabWidget *tabs_;
    QPushButton *ok_, *cancel_, *help_;
    std::vector<SheetPage *> pages_;
    int current_ = -1;
    bool switching_ = false;
};

} // namespace kvkapps::sheets

// The manager's modal property sheets: the desktop programs' sheet with OK,
// Cancel (which can turn into Close) and Help, no Apply; Help opens the
// topic of the page in front.
#pragma once

#include "common/property_sheet.h"

#include <cstdint>

class QGroupBox;
class QLabel;
class QPushButton;

namespace kvkapps::sheets {

class SheetPage : public kavtec::desktop::SheetPage {
    Q_OBJECT
public:
    SheetPage(const QString &caption, const char *name, uint32_t helpTopic);
    uint32_t helpTopic() const { return helpTopic_; }

protected:
    // Helpers that number controls for help, tests and the tables.
    QPushButton *button(const QString &text, uint32_t id);
    QGroupBox *group(const QString &title, uint32_t id = 0);
    QLabel *text(const QString &text, uint32_t id = 0);

private:
    uint32_t helpTopic_;
};

class PropertySheet : public kavtec::desktop::PropertySheet {
    Q_OBJECT
public:
    PropertySheet(QWidget *owner, const QString &caption, const char *name);
    void addPage(SheetPage *page) { kavtec::desktop::PropertySheet::addPage(page); }
    // After a change that is already stored: Cancel becomes Close.
    void cancelToClose();
    SheetPage *currentPage() const;
    // Runs modally (or through the test runner); QDialog::Accepted on OK.
    int run();
};

} // namespace kvkapps::sheets

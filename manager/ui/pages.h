// The two pages under the tab control: the profile page (principal, ticket
// list and their buttons) and the hidden-profile page (storage-name prompt).
#pragma once

#include "manager/core/manager_state.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace kvkapps {

class ProfilePage : public QWidget {
    Q_OBJECT
public:
    explicit ProfilePage(QWidget *parent);
    void show(const Manager &manager);      // principal, tickets, button states
    void updateTimeLeft(const Manager &manager);
    QTreeWidget *ticketList() const { return list_; }

signals:
    void command(int id);
    void detailsWanted(int row); // a ticket's details: double click or Details

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sizeColumns();
    QLabel *principal_;
    QPushButton *setActive_, *modify_, *authenticate_, *clear_, *details_;
    QTreeWidget *list_;
};

class HiddenProfilePage : public QWidget {
    Q_OBJECT
public:
    explicit HiddenProfilePage(QWidget *parent);
    QString storageName() const;
    void focusName();

signals:
    void command(int id);

private:
    QLineEdit *name_;
    QPushButton *open_;
};

// The remaining lifetime of a ticket as the list shows it.
QString timeLeftText(int32_t endtime, int32_t now);

} // namespace kvkapps

// The Event Log page (dialog 302): the applet's own events (source 45),
// newest first, read back from the suite's event log; the selected event's
// text below the list.
#pragma once

#include <QWidget>

class QLabel;
class QTreeWidget;

namespace kavtec::lcs {

class EventLogPage : public QWidget {
    Q_OBJECT
public:
    explicit EventLogPage(QWidget *parent = nullptr);
    void fill();
    QTreeWidget *list() const { return list_; }

private:
    void selectionChanged();
    QTreeWidget *list_;
    QLabel *text_;
};

// The two 20-pixel event images: 0 warnings and errors, 1 information.
QPixmap eventImage(int index);
// The image of an event type: 1 information, 2 error, 0 warning and others
// (error events once shared the warning's image).
int eventImageOf(uint32_t type);

} // namespace kavtec::lcs

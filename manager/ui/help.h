// Context help of the manager: the help-topic tables, and every help request
// through the shared help locator with the help file "KVKAPPS.HLP".
#pragma once

#include <QObject>

#include <cstdint>
#include <vector>

class QWidget;

namespace kvkapps {

inline constexpr const char *kHelpFile = "KVKAPPS.HLP";
inline constexpr const char *kHelpFileSecondary = "KVKAPPS.HLP>ref";

// Pairs (control id, topic) ended by (0, 0); -1: no help.
const std::vector<uint32_t> &managerHelpTable();
const std::vector<uint32_t> &libraryDialogsHelpTable();
// The first matching row's topic, 0 when the control is not listed.
int64_t topicOf(const std::vector<uint32_t> &table, uint32_t controlId);
// The control id of a widget (its "controlId" property), 0 without one.
uint32_t controlIdOf(const QWidget *widget);
void setControlId(QWidget *widget, uint32_t id);
QWidget *findControl(QWidget *root, uint32_t id);

void showHelpContents(QWidget *window);                 // HELP_FINDER
void showHelpTopic(QWidget *window, uint32_t topic);    // Help buttons: HELP_CONTEXT in "ref"
void showPopupTopic(QWidget *window, uint32_t topic);   // "What's This?": HELP_CONTEXTPOPUP
// F1 (HELP_WM_HELP) and right clicks (HELP_CONTEXTMENU) on a control.
void showControlHelp(QWidget *window, QWidget *control, const std::vector<uint32_t> &table, bool contextMenu);

// Gives a dialog F1 and right-click help from a table.
class ContextHelp : public QObject {
public:
    ContextHelp(QWidget *dialog, const std::vector<uint32_t> &table);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *dialog_;
    const std::vector<uint32_t> &table_;
};

} // namespace kvkapps

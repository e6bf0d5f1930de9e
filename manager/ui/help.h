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

// Gives a window right-click help from a table, and F1 help on its
// controls (dialogs; in the main window F1 opens the contents instead).
class ContextHelp : public QObject {
public:
    enum class F1 { ControlHelp, Ignored };
    ContextHelp(QWidget *window, const std::vector<uint32_t> &table, F1 f1 = F1::ControlHelp);
    void watch(QWidget *widget); // a control added later, with its children
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *window_;
    const std::vector<uint32_t> &table_;
    F1 f1_;
};

} // namespace kvkapps

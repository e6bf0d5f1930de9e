// Showing help from the Qt programs: the help window (contents and topics of
// one HTML help file) and "What's This?" popups, with the commands of the
// classic help engine.
#pragma once

#include "common/help_locator.h"
#include "common/module.h"

#include <cstdint>
#include <string>

class QWidget;

enum HelpCommand : unsigned {
    HELP_CONTEXT = 0x1,      // data: topic number; opens the help window at it
    HELP_QUIT = 0x2,         // closes the help window
    HELP_CONTENTS = 0x3,     // opens the help window at its contents
    HELP_CONTEXTPOPUP = 0x8, // data: topic number; a popup beside the window
    HELP_CONTEXTMENU = 0xa,  // data: {controlId, topic, ..., 0, 0}; popup for the control
    HELP_FINDER = 0xb,       // as HELP_CONTENTS
    HELP_WM_HELP = 0xc,      // as HELP_CONTEXTMENU (F1 or "What's This?" on a control)
};

// Shows help for `module`. window: the control or window the help is for
// (for HELP_WM_HELP and HELP_CONTEXTMENU, the control whose "controlId"
// property picks the topic from the pairs at `data`). Returns 1 when shown,
// 0 when no file can be named or the file does not exist.
int ShowHelp(const Module &module, QWidget *window, const char *helpFile, unsigned command, std::uintptr_t data);

// The topic of a control in a {controlId, topic, ..., 0, 0} table, 0 if none.
std::uint32_t helpTopicOf(const std::uint32_t *pairs, std::uint32_t controlId);
// The HTML of one topic (the element with id="topic-N"), empty when absent.
std::string helpTopicHtml(const std::string &htmlPath, std::uint32_t topic);

// Test seam: what the last ShowHelp call resolved to. With recordOnly set,
// nothing is shown on the screen (no window, no popup).
struct HelpRequest {
    std::string file;        // the resolved HTML path ("" when none)
    unsigned command = 0;
    std::uint32_t topic = 0; // the topic shown (0 for contents)
    bool popup = false;
    bool shown = false;
};
const HelpRequest &lastHelpRequest();
void setHelpViewerForTests(bool recordOnly);
// The help window, when one is open (tests take screenshots of it).
QWidget *helpWindow();

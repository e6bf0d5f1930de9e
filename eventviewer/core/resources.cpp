#include "eventviewer/core/resources.h"

#include "common/resource_text.h"

namespace qntrail {
namespace {

constexpr ResourceEntry kTable[] = {
    {IDC_OK, "OK"},
    {IDC_CANCEL, "Cancel"},
    {IDC_HELP_BUTTON, "&Help"},
    {IDR_MAINFRAME, "Network Event Viewer\n\nQnTrail\nEvent Log Files (*.qel)\n.QEL\nQnTrail\nLumetra Network Event File"},
    {IDS_REGISTRY_KEY, "Lumetra"},
    {IDS_ASK_VIEW_TYPES, "The following event types will be logged but will not be viewed:\r\n\r\n%s\r\nDo you want to also view these event types?"},
    {IDS_UNKNOWN_EVENT, "Unknown Event: %ld"},
    {IDS_EXTRA_FONT, "Courier New"},
    {IDS_COL_TIME, "Time"},
    {IDS_COL_TYPE, "Type"},
    {IDS_COL_DATE, "Date"},
    {IDS_COL_SOURCE, "Source"},
    {IDS_COL_DATA, "Data"},
    {IDS_PAGE, "Page %d"},
    {IDS_TYPE_ERROR, "Error"},
    {IDS_TYPE_WARNING, "Warning"},
    {IDS_TYPE_INFO, "Info"},
    {IDS_TYPE_DEBUG, "Debug"},
    {IDS_OPEN_FAILED, "Failed to open the event log."},
    {IDS_SOURCES_FAILED, "Failure to retrieve event source information. Event viewer resources could be corrupted."},
    {IDS_TEXT_FILTER, "Text (*.txt) | *.txt ||"},
    {IDS_APP_NAME, "EventLog Viewer"},
    {IDS_READY, "Ready"},
    {IDS_UNTITLED, "Untitled"},
    {IDS_SAVE_FAILED, "The file %1 could not be created.\n%2"},
    {IDS_OPEN_FILTER_ALL, "All Files (*)"},
    {IDS_PRINT_FAILED, "The events could not be printed."},
    {IDS_COL_EVENT, "Event"},
    {IDS_SHOWING_OF, "Showing %1 of %2 events"},
    {IDS_CSV_FILTER, "CSV, comma-separated (*.csv)"},
    {IDS_JSON_FILTER, "JSON Lines (*.jsonl)"},
    {IDS_FIND_CAPTION, "Find"},
    {IDS_NOT_FOUND, "Cannot find \"%1\"."},

    {IDM_FILE, "&File"},
    {IDM_EDIT, "&Edit"},
    {IDM_VIEW, "&View"},
    {IDM_HELP, "&Help"},
    {kMenuText + ID_FILE_OPEN, "&Open...\tCtrl+O"},
    {kMenuText + ID_FILE_SAVE_AS, "&Save As...\tF12"},
    {kMenuText + ID_LOG_SETTINGS, "&Log Settings..."},
    {kMenuText + ID_CLEAR_LOG, "&Clear Log Events"},
    {kMenuText + ID_FILE_PRINT, "&Print...\tCtrl+P"},
    {kMenuText + ID_FILE_PRINT_SETUP, "P&rint Setup..."},
    {kMenuText + ID_EDIT_FIND, "&Find...\tCtrl+F"},
    {kMenuText + ID_EDIT_FIND_NEXT, "Find &Next\tF3"},
    {kMenuText + ID_FILE_MRU_FILE1, "Recent File"},
    {kMenuText + ID_APP_EXIT, "E&xit"},
    {kMenuText + ID_EDIT_COPY, "&Copy\tCtrl+C"},
    {kMenuText + ID_SORT_NEWEST, "Sort by &Newest"},
    {kMenuText + ID_SORT_OLDEST, "Sort by &Oldest"},
    {kMenuText + ID_VIEW_TOOLBAR, "&Toolbar"},
    {kMenuText + ID_VIEW_STATUS_BAR, "&Status Bar"},
    {kMenuText + ID_WINDOW_SPLIT, "S&plit"},
    {kMenuText + ID_VIEW_COLUMNS, "&Columns..."},
    {kMenuText + ID_VIEW_FILTER, "&Filter..."},
    {kMenuText + ID_VIEW_FONT, "Fon&t..."},
    {kMenuText + ID_AUTO_REFRESH, "&Auto Refresh"},
    {kMenuText + ID_REFRESH, "&Refresh\tF5"},
    {kMenuText + ID_HELP_FINDER, "&Help Topics"},
    {kMenuText + ID_APP_ABOUT, "&About"},

    {ID_FILE_OPEN, "Open an existing event log\nOpen"},
    {ID_FILE_SAVE_AS, "Save the listed events as a text file\nSave As"},
    {ID_LOG_SETTINGS, "Choose which events are logged and how large the log may grow\nLog Settings"},
    {ID_CLEAR_LOG, "Remove all events from the log\nClear Log Events"},
    {ID_FILE_PRINT, "Print the listed events\nPrint"},
    {ID_FILE_MRU_FILE1, "Open this event log"},
    {ID_FILE_PRINT_SETUP, "Change the printer, the paper and the margins\nPrint Setup"},
    {ID_EDIT_FIND, "Find the next listed event whose text contains a word\nFind"},
    {ID_EDIT_FIND_NEXT, "Find the next event with the same word\nFind Next"},
    {ID_APP_EXIT, "Quit the application\nExit"},
    {ID_EDIT_COPY, "Copy the selected events to the clipboard\nCopy"},
    {ID_SORT_NEWEST, "List the newest events first\nSort by Newest"},
    {ID_SORT_OLDEST, "List the oldest events first\nSort by Oldest"},
    {ID_VIEW_TOOLBAR, "Show or hide the toolbar\nToggle Toolbar"},
    {ID_VIEW_STATUS_BAR, "Show or hide the status bar\nToggle Status Bar"},
    {ID_WINDOW_SPLIT, "Move the divider between the event list and the event text\nSplit"},
    {ID_VIEW_COLUMNS, "Choose and order the columns of the list\nColumns"},
    {ID_VIEW_FILTER, "Choose the event types and sources to list\nFilter"},
    {ID_VIEW_FONT, "Choose the font of the list\nFont"},
    {ID_AUTO_REFRESH, "Refresh the list every five seconds\nAuto Refresh"},
    {ID_REFRESH, "Refresh event information\nRefresh"},
    {ID_HELP_FINDER, "List the help topics\nHelp Topics"},
    {ID_APP_ABOUT, "Show the program's version and notice\nAbout"},
    {ID_NEXT_PANE, "Switch to the next pane\nNext Pane"},
    {ID_PREV_PANE, "Switch back to the previous pane\nPrevious Pane"},

    {dialogText(IDD_ABOUT), "Network Event Viewer"},
    {dialogText(IDD_ABOUT, IDC_VERSION), "Version %s 32-bit"},
    {dialogText(IDD_ABOUT, IDC_ABOUT_NOTICE), "Lumetra Network Event Viewer shows, filters, prints and saves the events that the components of the suite write to its event log."},

    {dialogText(IDD_FILTER), "Filter"},
    {dialogText(IDD_FILTER, IDC_TYPES_GROUP), "Event types"},
    {dialogText(IDD_FILTER, IDC_SOURCES_GROUP), "Event sources"},
    {dialogText(IDD_FILTER, IDC_DEBUG), "&Debug"},
    {dialogText(IDD_FILTER, IDC_INFORMATION), "&Information"},
    {dialogText(IDD_FILTER, IDC_WARNING), "&Warning"},
    {dialogText(IDD_FILTER, IDC_ERROR), "&Error"},
    {dialogText(IDD_FILTER, IDC_SELECT_ALL), "Select &All"},
    {dialogText(IDD_FILTER, IDC_SELECT_NONE), "Select &None"},
    {dialogText(IDD_FILTER, IDC_TIME_GROUP), "Time range"},
    {dialogText(IDD_FILTER, IDC_TIME_RANGE), "Any time\nLast hour\nLast day\nLast week\nBetween"},
    {dialogText(IDD_FILTER, IDC_TIME_FROM), "F&rom:"},
    {dialogText(IDD_FILTER, IDC_TIME_TO), "&To:"},

    {dialogText(IDD_FIND), "Find"},
    {dialogText(IDD_FIND, IDC_FIND_LABEL), "Fi&nd what:"},
    {dialogText(IDD_FIND, IDC_OK), "&Find Next"},

    {dialogText(IDD_LOG_SETTINGS), "Log Settings"},
    {dialogText(IDD_LOG_SETTINGS, IDC_TYPES_GROUP), "Logged event types"},
    {dialogText(IDD_LOG_SETTINGS, IDC_SOURCES_GROUP), "Logged event sources"},
    {dialogText(IDD_LOG_SETTINGS, IDC_BUFFER_LABEL), "Event &buffer size:"},
    {dialogText(IDD_LOG_SETTINGS, IDC_DEBUG), "&Debug"},
    {dialogText(IDD_LOG_SETTINGS, IDC_INFORMATION), "&Information"},
    {dialogText(IDD_LOG_SETTINGS, IDC_WARNING), "&Warning"},
    {dialogText(IDD_LOG_SETTINGS, IDC_ERROR), "&Error"},
    {dialogText(IDD_LOG_SETTINGS, IDC_SELECT_ALL), "Select &All"},
    {dialogText(IDD_LOG_SETTINGS, IDC_SELECT_NONE), "Select &None"},

    {dialogText(IDD_COLUMNS), "Columns"},
    {dialogText(IDD_COLUMNS, IDC_SHOWN), "&Show these columns:"},
    {dialogText(IDD_COLUMNS, IDC_AVAILABLE), "&Available fields:"},
    {dialogText(IDD_COLUMNS, IDC_ADD), "<<"},
    {dialogText(IDD_COLUMNS, IDC_REMOVE), ">>"},
    {dialogText(IDD_COLUMNS, IDC_UP), "&Up"},
    {dialogText(IDD_COLUMNS, IDC_DOWN), "&Down"},
    {dialogText(IDD_COLUMNS, IDC_COLUMNS_HINT), "The list shows the columns in this order, from left to right."},
};

} // namespace

const char *englishText(unsigned id)
{
    for (const auto &entry : kTable)
        if (entry.id == id)
            return entry.english;
    return "";
}

QString text(unsigned id) { return resourceText(id, englishText(id)); }

QString promptOf(unsigned command) { return text(command).section(QLatin1Char('\n'), 0, 0); }

QString toolTipOf(unsigned command)
{
    const QString whole = text(command);
    return whole.contains(QLatin1Char('\n')) ? whole.section(QLatin1Char('\n'), 1) : whole;
}

const ResourceEntry *resourceTable(int &count)
{
    count = int(std::size(kTable));
    return kTable;
}

} // namespace qntrail

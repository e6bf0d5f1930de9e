// The viewer's resource numbers and its English texts. Every text the viewer
// shows goes through text(id): the language module's text when one is loaded
// (prefix "qntrail_"), else the English text of the table in resources.cpp.
//
// Numbering: string-table texts keep their own numbers; a menu item's text is
// kMenuText + its command number (the command number itself holds the
// status-bar prompt); a dialog's caption is its dialog number × 10000 and a
// control's text the dialog number × 10000 + the control number.
#pragma once

#include <QString>

namespace qntrail {

enum : unsigned {
    IDS_REGISTRY_KEY = 130,        // "Lumetra"
    IDR_MAINFRAME = 128,           // the document template string
    IDS_ASK_VIEW_TYPES = 133,
    IDS_UNKNOWN_EVENT = 134,
    IDS_EXTRA_FONT = 135,          // "Courier New"
    IDS_COL_TIME = 34446,
    IDS_COL_TYPE = 34447,
    IDS_COL_DATE = 34448,
    IDS_COL_SOURCE = 34449,
    IDS_COL_DATA = 34450,
    IDS_PAGE = 34451,
    IDS_TYPE_ERROR = 34453,
    IDS_TYPE_WARNING = 34454,
    IDS_TYPE_INFO = 34455,
    IDS_TYPE_DEBUG = 34456,
    IDS_OPEN_FAILED = 34457,
    IDS_SOURCES_FAILED = 34458,
    IDS_TEXT_FILTER = 34460,
    // Texts of the commands and controls that came after the classic ones.
    IDS_COL_EVENT = 34470,
    IDS_SHOWING_OF = 34471,     // "Showing %1 of %2 events"
    IDS_CSV_FILTER = 34472,
    IDS_JSON_FILTER = 34473,
    IDS_FIND_CAPTION = 34474,
    IDS_NOT_FOUND = 34475,      // "Cannot find \"%1\"."
    ID_EDIT_FIND = 32790,
    ID_EDIT_FIND_NEXT = 32791,
    ID_FILE_PRINT_SETUP = 57606,
    IDS_APP_NAME = 57344,          // "EventLog Viewer"
    IDS_READY = 57345,
    IDS_UNTITLED = 61440,
    IDS_SAVE_FAILED = 61697,
    IDS_OPEN_FILTER_ALL = 61698,   // "All Files (*)"
    IDS_PRINT_FAILED = 61699,

    // Commands (the number is also the status-bar prompt "prompt\ntool tip").
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_PRINT = 57607,
    ID_FILE_MRU_FILE1 = 57616,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_EDIT_COPY = 57634,
    ID_WINDOW_SPLIT = 57653,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
    ID_VIEW_FONT = 32771,
    ID_VIEW_COLUMNS = 32772,
    ID_VIEW_FILTER = 32773,
    ID_SORT_NEWEST = 32776,
    ID_SORT_OLDEST = 32777,
    ID_LOG_SETTINGS = 32778,
    ID_CLEAR_LOG = 32779,
    ID_AUTO_REFRESH = 32780,
    ID_REFRESH = 32781,
    ID_HELP_FINDER = 32783,

    kMenuText = 100000,
    IDM_FILE = 128001,
    IDM_EDIT = 128002,
    IDM_VIEW = 128003,
    IDM_HELP = 128004,

    // Dialogs.
    IDD_ABOUT = 100,
    IDD_COLUMNS = 134,
    IDD_FILTER = 135,
    IDD_LOG_SETTINGS = 139,
    IDD_FIND = 140,
};

// Control numbers of the dialogs.
enum : unsigned {
    IDC_ABOUT_NOTICE = 110,
    IDC_VERSION = 1031,
    IDC_SHOWN = 1001,
    IDC_ADD = 1002,
    IDC_REMOVE = 1003,
    IDC_AVAILABLE = 1005,
    IDC_UP = 1007,
    IDC_DOWN = 1010,
    IDC_COLUMNS_HINT = 1035,
    IDC_SELECT_NONE = 1008,
    IDC_SOURCES = 1013,
    IDC_DEBUG = 1015,
    IDC_INFORMATION = 1016,
    IDC_WARNING = 1017,
    IDC_ERROR = 1018,
    IDC_SELECT_ALL = 1019,
    IDC_BUFFER_SIZE = 1028,
    IDC_TYPES_GROUP = 1032,
    IDC_SOURCES_GROUP = 1033,
    IDC_BUFFER_LABEL = 1034,
    // The Filter dialog's time range and the Find dialog.
    IDC_TIME_GROUP = 1036,
    IDC_TIME_RANGE = 1037,
    IDC_TIME_FROM = 1038,
    IDC_TIME_TO = 1039,
    IDC_FIND_TEXT = 1040,
    IDC_FIND_LABEL = 1041,
    IDC_OK = 1,
    IDC_CANCEL = 2,
    IDC_HELP_BUTTON = 9,
};

constexpr unsigned dialogText(unsigned dialog, unsigned control = 0) { return dialog * 10000 + control; }

// The text of a resource number: the language module's, else English.
QString text(unsigned id);
// The English text of the table (empty for an unknown number).
const char *englishText(unsigned id);
// The status-bar prompt of a command (the part before "\n") and its tool tip.
QString promptOf(unsigned command);
QString toolTipOf(unsigned command);

// Every resource number of the table, for the tests and the language module.
struct ResourceEntry { unsigned id; const char *english; };
const ResourceEntry *resourceTable(int &count);

} // namespace qntrail

// The manager's command identifiers: the menu items, the toolbar buttons and
// the page buttons that send a command to the main window. A command's number
// is also the id of its status-bar text in the string table, and a page
// button's number is its control id. Popups of the menu bar are numbered from
// IDM_FIRST_POPUP in menu order; their numbers are the ids of their status
// texts too.
#pragma once

namespace kvkapps {

enum : int {
    // Menu "&Credentials".
    ID_NEW_PROFILE = 115,
    ID_REMOVE_PROFILE = 116,
    ID_IMPORT_PROFILE = 119,
    ID_AUTHENTICATE = 101,
    ID_CLEAR_TICKETS = 104,
    ID_CLEAR_ALL_TICKETS = 117,
    ID_SERVICE_TICKET = 114,
    ID_APP_EXIT = 99,
    // Menu "&View", "&Tools", "C&onfiguration".
    ID_VIEW_TOOLBAR = 111,
    ID_CHANGE_PASSWORD = 105,
    ID_OPTIONS = 121,                 // "&Options...": renewal, tray, login, standard cache
    ID_CONFIGURE_REALMS = 106,        // also F3
    ID_PREFERENCES = 120,
    ID_CLEAR_ON_SHUTDOWN = 118,
    // Menu "&Help".
    ID_HELP_TOPICS = 107,             // also F1
    ID_WHATS_THIS = 330,
    ID_APP_ABOUT = 100,

    // Buttons of the pages (their control ids) and Enter in the window.
    ID_SET_ACTIVE = 144,              // "&Set As Active Profile"
    ID_PAGE_AUTHENTICATE = 149,       // "&Authenticate..."
    ID_PAGE_CLEAR_TICKETS = 151,      // "C&lear Tickets"
    ID_MODIFY_PROFILE = 390,          // "&Modify..."
    ID_OPEN_HIDDEN = 190,             // "&Open" on the hidden-profile page
    ID_ENTER = 1,                     // Enter: opens the hidden profile while its page shows

    IDM_FIRST_POPUP = 300,            // "&Credentials"; 301 "&View" ... 304 "&Help"

    // Controls that commands and operations move the focus to.
    IDC_TICKET_LIST = 148,
    IDC_STORAGE_NAME = 191,           // the hidden-profile page's storage name box
};

} // namespace kvkapps

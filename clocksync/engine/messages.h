// The applet's texts: the string table (2000-2027) and the message table of
// its events (source 45). Both are data; a language module can replace the
// string table's texts (loadString).
#pragma once

#include <cstdint>
#include <string>

namespace kavtec::lcs {

// String-table numbers.
enum StringId : unsigned {
    IDS_MODE_MANUAL = 2000,
    IDS_MODE_STARTUP = 2001,
    IDS_MODE_CONTINUOUS = 2002,
    IDS_SHEET_CAPTION = 2003,
    IDS_CORRECTION_FORMAT = 2004,
    IDS_DESCRIPTION = 2005,
    IDS_NTP_NOT_USED = 2006,
    IDS_NTP_NO_REPLY = 2007,
    IDS_NOT_CONFIGURED = 2008,
    IDS_TIME_NO_CONNECT = 2009,
    IDS_TIME_NO_RESPONSE = 2010,
    IDS_NOT_ADMIN = 2011,
    IDS_SERVICE_FAILED = 2012,
    IDS_SERVICE_DENIED = 2013,
    IDS_SET_TIME_FAILED = 2014,
    IDS_SOCKETS_FAILED = 2015,
    IDS_STATUS_FAILED = 2016,
    IDS_STATUS_LAST = 2017,
    IDS_MSEC = 2018,
    IDS_MODULE = 2019,
    IDS_APPLET_NAME = 2020,
    IDS_SEC = 2021,
    IDS_SIZE = 2022,
    IDS_VERSION = 2023,
    IDS_ACCURACY_RANGE = 2024,
    IDS_DATE = 2025,
    IDS_EVENT = 2026,
    IDS_TIME = 2027,
    IDS_STEP_REFUSED = 2028,
};

// The built-in English text of a string, or nullptr when there is none.
const char *builtInString(unsigned id);

// The text of a string: the language module's, else the built-in English;
// a missing string reads "FAILURE: LoadString(%x, %d)" with the resource
// module handle and the number.
std::string loadString(unsigned id);

// Event numbers of source 45.
enum EventId : uint32_t {
    EVT_SET_MS = 1000,
    EVT_SET_SECONDS = 1001,
    EVT_SET_FAILED = 1002,
    EVT_UNRESOLVED = 1003,
    EVT_NO_CONNECT = 1004,
    EVT_NO_SOCKET = 1005,
    EVT_NTP_SILENT = 1006,
    EVT_NTP_UNUSED = 1007,
    EVT_TIME_SILENT = 1008,
    EVT_NOT_SET = 1009,
    EVT_CONTINUOUS_OFF = 1010,
    EVT_STEP_REFUSED = 1011,
};

constexpr uint32_t kEventSource = 45;

// The message table's text of an event ("...%1...\r\n"), nullptr if none.
const char *eventMessage(uint32_t eventId);

} // namespace kavtec::lcs

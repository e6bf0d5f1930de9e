#include "clocksync/engine/messages.h"

#include "common/language.h"

#include <cstdint>
#include <cstdio>

namespace kavtec::lcs {

namespace {

struct Text {
    unsigned id;
    const char *text;
};

constexpr Text kStrings[] = {
    {2000, "Time is being updated manually."},
    {2001, "Time is being updated once at system startup."},
    {2002, "Time is being updated to maintain %d Msec accuracy."},
    {2003, "Lumetra ChronoSet"},
    {2004, "%ld %s"},
    {2005, "Synchronizes the system clock from network time servers."},
    {2006, "The time was not used from the NTP server(s)."},
    {2007, "Could not communicate with NTP server(s)."},
    {2008, "Time servers and/or protocols not configured."},
    {2009, "Could not connect to Time server."},
    {2010, "Response not received from Time server."},
    {2011, "You must be an administrator on WindowsNT to change the settings."},
    {2012, "Could not install/start service.\r\n\r\n%s may not be installed correctly."},
    {2013, "Could not install/start service (%d).\r\n\r\nThis requires administrator privileges."},
    {2014, "Could not set system time."},
    {2015, "Windows Sockets startup failure."},
    {2016, "The system clock could not be synchronized:"},
    {2017, "The system clock was last synchronized at:"},
    {2018, "msec"},
    {2019, "Module"},
    {2020, "Lumetra ChronoSet"},
    {2021, "sec"},
    {2022, "Size"},
    {2023, "Version"},
    {2024, "The accuracy value must be between %d and %d milliseconds."},
    {2025, "Date"},
    {2026, "Event"},
    {2027, "Time"},
    {2028, "The server's time is further from the local clock than the panic threshold allows."},
};

constexpr Text kEvents[] = {
    {0, "NULL Event ID\r\n"},
    {1000, "Clock set from '%1', corrected by %2 msec.\r\n"},
    {1001, "Clock set from '%1', corrected by %2 sec.\r\n"},
    {1002, "Could not set the system clock (%1).\r\n"},
    {1003, "Could not resolve '%1' to an IP address.\r\n"},
    {1004, "Could not connect to '%1'.\r\n"},
    {1005, "Could not create socket.\r\n"},
    {1006, "NTP packets not received from '%1'.\r\n"},
    {1007, "NTP time could not be used.\r\n"},
    {1008, "TIME response not received from '%1'.\r\n"},
    {1009, "Clock was not set. %1\r\n"},
    {1010, "Continuous clock updates were turned off due to network errors.\r\n"},
    {1011, "Clock was not set from '%1': the local time %2 and the server's time %3 differ by %4 sec., more than the %5 sec. allowed.\r\n"},
};

} // namespace

const char *builtInString(unsigned id)
{
    for (const auto &s : kStrings)
        if (s.id == id)
            return s.text;
    return nullptr;
}

std::string loadString(unsigned id)
{
    if (auto text = ResourceString(id))
        return *text;
    // The base module holds the English texts; a language module that
    // lacks a string falls back to them too.
    if (const char *text = builtInString(id))
        return text;
    char failure[64];
    std::snprintf(failure, sizeof failure, "FAILURE: LoadString(%x, %d)",
                  unsigned(reinterpret_cast<uintptr_t>(GetResourceModule())), int(id));
    return failure;
}

const char *eventMessage(uint32_t eventId)
{
    for (const auto &e : kEvents)
        if (e.id == eventId)
            return e.text;
    return nullptr;
}

} // namespace kavtec::lcs

// Reporting the applet's events (source 45) to the suite's event log. The
// event-log library is found at run time; without it, reports go nowhere
// (a report never fails its caller).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace kavtec::lcs {

enum EventType : uint16_t { EVENT_ERROR = 1, EVENT_WARNING = 2, EVENT_INFORMATION = 4 };

// One argument: a text (type code 3) or a 32-bit integer (type code 19).
using EventArgument = std::variant<std::string, int32_t>;

void reportEvent(uint32_t eventId, EventType type, const std::vector<EventArgument> &arguments = {});

// Module load and unload: register source 45 ("ChronoSet") with its
// message file, announce it; release it.
void registerEventSource(const std::string &messageFile);
void releaseEventSource();

// Test seam: every report is also handed to the observer (in this process).
struct ReportedEvent {
    uint32_t eventId;
    EventType type;
    std::vector<EventArgument> arguments;
};
void setEventObserverForTests(std::function<void(const ReportedEvent &)> observer);

} // namespace kavtec::lcs

// Reports go to the default event log through libjournal32 (which drops
// them silently where this process may not write the log).
#include "clocksync/engine/event_report.h"
#include "clocksync/engine/messages.h"

#include "kavtec/journal32.h"

#include <cstring>
#include <mutex>

namespace kavtec::lcs {

namespace {

std::mutex observerMutex;
std::function<void(const ReportedEvent &)> observer;

constexpr int kTextCode = QN_ARG_TEXT;
constexpr int kIntegerCode = QN_ARG_INT32;

} // namespace

void reportEvent(uint32_t eventId, EventType type, const std::vector<EventArgument> &arguments)
{
    {
        std::lock_guard lock(observerMutex);
        if (observer)
            observer(ReportedEvent{eventId, type, arguments});
    }
    // The events of the message table take at most two arguments.
    auto code = [&](size_t i) { return std::holds_alternative<std::string>(arguments[i]) ? kTextCode : kIntegerCode; };
    auto text = [&](size_t i) { return std::get<std::string>(arguments[i]).c_str(); };
    auto number = [&](size_t i) { return std::get<int32_t>(arguments[i]); };
    switch (arguments.size()) {
    case 0:
        QNReportEvent(kEventSource, eventId, type, 0);
        break;
    case 1:
        if (code(0) == kTextCode)
            QNReportEvent(kEventSource, eventId, type, kTextCode, text(0), 0);
        else
            QNReportEvent(kEventSource, eventId, type, kIntegerCode, number(0), 0);
        break;
    default:
        if (code(0) == kTextCode && code(1) == kIntegerCode)
            QNReportEvent(kEventSource, eventId, type, kTextCode, text(0), kIntegerCode, number(1), 0);
        else if (code(0) == kTextCode)
            QNReportEvent(kEventSource, eventId, type, kTextCode, text(0), kTextCode, text(1), 0);
        else
            QNReportEvent(kEventSource, eventId, type, kIntegerCode, number(0), kIntegerCode, number(1), 0);
        break;
    }
}

void registerEventSource(const std::string &messageFile)
{
    QNSourceRegistration reg{};
    int rc = QNGetSource("ChronoSet", QN_SOURCE_ALL, &reg);
    if (rc == QN_ERROR_NOT_FOUND) {
        std::memset(&reg, 0, sizeof reg);
        reg.number = kEventSource;
        reg.logged = 1;
        reg.viewed = 1;
    } else if (rc != 0) {
        return;
    }
    std::strncpy(reg.messageFile, messageFile.c_str(), sizeof reg.messageFile - 1);
    reg.messageFile[sizeof reg.messageFile - 1] = 0;
    QNSetSource("ChronoSet", QN_SOURCE_ALL, &reg);
    QNAnnounceSource("ChronoSet");
}

void releaseEventSource()
{
    QNReleaseSource(kEventSource);
}

void setEventObserverForTests(std::function<void(const ReportedEvent &)> o)
{
    std::lock_guard lock(observerMutex);
    observer = std::move(o);
}

} // namespace kavtec::lcs

// The event-log library is looked up at run time (dlopen of libjournal32.so,
// then QNReportEvent and the source calls by name), so that the engine works
// on, reporting nothing, where the library is missing.
#include "clocksync/engine/event_report.h"
#include "clocksync/engine/messages.h"

#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace kavtec::lcs {

namespace {

// The registration record of a source, as the event-log library keeps it.
struct SourceRegistration {
    uint32_t source;
    uint32_t logged;
    uint32_t viewed;
    char messageFile[260];
};

using ReportFn = int (*)(uint32_t source, uint32_t event, uint32_t type, ...);
using GetSourceFn = int (*)(const char *name, uint32_t fields, SourceRegistration *out);
using SetSourceFn = int (*)(const char *name, uint32_t mask, const SourceRegistration *in);
using AnnounceFn = int (*)(const char *name);
using ReleaseFn = int (*)(uint32_t source);

struct Journal {
    void *handle = nullptr;
    ReportFn report = nullptr;
    GetSourceFn getSource = nullptr;
    SetSourceFn setSource = nullptr;
    AnnounceFn announce = nullptr;
    ReleaseFn release = nullptr;
};

const Journal &journal()
{
    static const Journal j = [] {
        Journal out;
        out.handle = ::dlopen("libjournal32.so", RTLD_NOW | RTLD_LOCAL);
        if (!out.handle)
            return out;
        out.report = reinterpret_cast<ReportFn>(::dlsym(out.handle, "QNReportEvent"));
        out.getSource = reinterpret_cast<GetSourceFn>(::dlsym(out.handle, "QNGetSource"));
        out.setSource = reinterpret_cast<SetSourceFn>(::dlsym(out.handle, "QNSetSource"));
        out.announce = reinterpret_cast<AnnounceFn>(::dlsym(out.handle, "QNAnnounceSource"));
        out.release = reinterpret_cast<ReleaseFn>(::dlsym(out.handle, "QNReleaseSource"));
        return out;
    }();
    return j;
}

std::mutex observerMutex;
std::function<void(const ReportedEvent &)> observer;

constexpr int kTextCode = 3;
constexpr int kIntegerCode = 19;

} // namespace

void reportEvent(uint32_t eventId, EventType type, const std::vector<EventArgument> &arguments)
{
    {
        std::lock_guard lock(observerMutex);
        if (observer)
            observer(ReportedEvent{eventId, type, arguments});
    }
    const Journal &j = journal();
    if (!j.report)
        return;
    // The events of the message table take at most two arguments.
    auto code = [&](size_t i) { return std::holds_alternative<std::string>(arguments[i]) ? kTextCode : kIntegerCode; };
    auto text = [&](size_t i) { return std::get<std::string>(arguments[i]).c_str(); };
    auto number = [&](size_t i) { return std::get<int32_t>(arguments[i]); };
    switch (arguments.size()) {
    case 0:
        j.report(kEventSource, eventId, type, 0);
        break;
    case 1:
        if (code(0) == kTextCode)
            j.report(kEventSource, eventId, type, kTextCode, text(0), 0);
        else
            j.report(kEventSource, eventId, type, kIntegerCode, number(0), 0);
        break;
    default:
        if (code(0) == kTextCode && code(1) == kIntegerCode)
            j.report(kEventSource, eventId, type, kTextCode, text(0), kIntegerCode, number(1), 0);
        else if (code(0) == kTextCode)
            j.report(kEventSource, eventId, type, kTextCode, text(0), kTextCode, text(1), 0);
        else
            j.report(kEventSource, eventId, type, kIntegerCode, number(0), kIntegerCode, number(1), 0);
        break;
    }
}

void registerEventSource(const std::string &messageFile)
{
    const Journal &j = journal();
    if (!j.getSource || !j.setSource)
        return;
    SourceRegistration reg{};
    int rc = j.getSource("ChronoSet", 15, &reg);
    if (rc == 2) {
        std::memset(&reg, 0, sizeof reg);
        reg.source = kEventSource;
        reg.logged = 1;
        reg.viewed = 1;
    } else if (rc != 0) {
        return;
    }
    std::strncpy(reg.messageFile, messageFile.c_str(), sizeof reg.messageFile - 1);
    reg.messageFile[sizeof reg.messageFile - 1] = 0;
    j.setSource("ChronoSet", 15, &reg);
    if (j.announce)
        j.announce("ChronoSet");
}

void releaseEventSource()
{
    const Journal &j = journal();
    if (j.release)
        j.release(kEventSource);
}

void setEventObserverForTests(std::function<void(const ReportedEvent &)> o)
{
    std::lock_guard lock(observerMutex);
    observer = std::move(o);
}

} // namespace kavtec::lcs

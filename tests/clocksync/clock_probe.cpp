// A child process for the privilege check: prints whether it holds the time
// privilege, or tries to set the real clock to the time it already shows
// (refusing unless the simulated clock is off and the privilege is gone, so
// that it can never move the machine's clock), printing the events.
#include <cstdio>
#include <cstring>

#include "clocksync/engine/event_report.h"
#include "clocksync/engine/set_clock.h"
#include "platform/clock/system_clock.h"

using namespace kavtec;

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    if (!std::strcmp(argv[1], "privilege")) {
        std::printf("%s\n", clk::hasTimePrivilege() ? "yes" : "no");
        return 0;
    }
    if (!std::strcmp(argv[1], "set-real")) {
        if (!clk::simulatedClockFile().empty())
            return 5;
        if (clk::hasTimePrivilege())
            return 6;
        lcs::setEventObserverForTests([](const lcs::ReportedEvent &e) {
            std::printf("event %u", e.eventId);
            for (const auto &a : e.arguments)
                if (auto *text = std::get_if<std::string>(&a))
                    std::printf(" %s", text->c_str());
            std::printf("\n");
        });
        bool set = lcs::SetClock("probe", std::nullopt, 0, false) == lcs::SetClockResult::Set;
        std::printf("%s\n", set ? "set" : "failed");
        return 0;
    }
    return 2;
}

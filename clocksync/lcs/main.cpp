// lcs: the time applet from the command line, and the applet's launcher.
//
//   lcs [applet]           loads liblcs.so and opens its sheet the way a
//                          Control Panel does (CPL_INIT, CPL_GETCOUNT,
//                          CPL_INQUIRE, CPL_DBLCLK)
//   lcs sync [--server HOST[:PORT]]... [--ntp] [--time] [--dry-run]
//                          one run with the given servers (first primary,
//                          then secondary) or the stored ones; --dry-run
//                          measures and prints, setting nothing
//   lcs status             the last run: time, correction, mask, error
//   lcs service install|start|stop|disable
#include "kavtec/lcs.h"

#include "clocksync/engine/engine.h"
#include "clocksync/engine/messages.h"
#include "clocksync/engine/ntp_exchange.h"
#include "clocksync/engine/settings_store.h"
#include "clocksync/engine/time_protocol.h"
#include "clocksync/service/service_control.h"
#include "platform/clock/file_time.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <string>
#include <vector>

using namespace kavtec;
using namespace kavtec::lcs;

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: lcs [applet]\n"
                 "       lcs sync [--server HOST[:PORT]]... [--ntp] [--time] [--dry-run]\n"
                 "       lcs status\n"
                 "       lcs service install|start|stop|disable\n");
    return 2;
}

double ms(int64_t ticks) { return double(ticks) / 10'000.0; }

int dryRun(const ServerSettings &s)
{
    const std::string primary = s.primaryNtp ? s.primaryAddress : std::string();
    const std::string secondary = s.secondaryNtp ? s.secondaryAddress : std::string();
    if (primary.empty() && secondary.empty() && !(s.primaryTime && !s.primaryAddress.empty())
        && !(s.secondaryTime && !s.secondaryAddress.empty())) {
        std::printf("%s\n", loadString(IDS_NOT_CONFIGURED).c_str());
        return 1;
    }
    ExchangeOptions options;
    options.dryRun = true;
    if (!primary.empty() || !secondary.empty()) {
        NtpResult r = NtpExchange(primary, secondary, options);
        const char *role[2] = {"primary", "secondary"};
        const std::string *names[2] = {&primary, &secondary};
        for (int i = 0; i < 2; ++i) {
            if (names[i]->empty())
                continue;
            const NtpPeer &p = r.peers[size_t(i)];
            if (p.serverName.empty())
                std::printf("%s %s NTP: could not resolve\n", role[i], names[i]->c_str());
            else if (p.validReplies == 0)
                std::printf("%s %s NTP: no reply\n", role[i], names[i]->c_str());
            else
                std::printf("%s %s NTP: stratum %u leap %u replies %u offset %+.4f ms delay %.4f ms "
                            "dispersion %.4f ms\n",
                            role[i], names[i]->c_str(), p.stratum, p.leapIndicator, p.validReplies,
                            ms(p.filterOffset), ms(p.filterDelay), ms(p.filterDispersion));
        }
        if (r.chosen >= 0) {
            const NtpPeer &p = r.peers[size_t(r.chosen)];
            std::printf("chosen: %s NTP offset %+.4f ms\n", p.serverName.c_str(), ms(p.filterOffset));
            return 0;
        }
        if (r.serverBits)
            std::printf("%s\n", loadString(IDS_NTP_NOT_USED).c_str());
    }
    const std::pair<bool, const std::string *> time[2] = {{s.primaryTime, &s.primaryAddress},
                                                          {s.secondaryTime, &s.secondaryAddress}};
    for (const auto &[asked, address] : time) {
        if (!asked || address->empty())
            continue;
        unsigned reason = IDS_NOT_CONFIGURED;
        int64_t offset = 0;
        if (TimeProtocolQuery(*address, reason, options, &offset)) {
            std::printf("chosen: %s TIME offset %+.4f ms (whole seconds)\n", address->c_str(), ms(offset));
            return 0;
        }
        std::printf("%s TIME: %s\n", address->c_str(), loadString(reason).c_str());
    }
    std::printf("no usable answer\n");
    return 1;
}

void describeMask(uint32_t mask)
{
    static const char *bits[8] = {"primary TIME set",   "primary TIME failed",   "primary NTP used",
                                  "primary NTP failed", "secondary TIME set",    "secondary TIME failed",
                                  "secondary NTP used", "secondary NTP failed"};
    std::printf("Set Time Mask: 0x%02X", mask);
    const char *sep = " (";
    for (int i = 0; i < 8; ++i)
        if (mask & (1u << i)) {
            std::printf("%s%s", sep, bits[i]);
            sep = ", ";
        }
    std::printf("%s\n", *sep == ',' ? ")" : "");
}

int status()
{
    SettingsKey key(SettingsKey::Access::Read);
    auto error = key.text(kError);
    auto time = key.time(kTime);
    auto correction = key.number(kCorrection);
    auto mask = key.number(kSetTimeMask);
    if (time) {
        time_t seconds = time_t(clk::unixMsFromFileTime(*time) / 1000);
        tm local{};
        ::localtime_r(&seconds, &local);
        char text[64];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &local);
        std::printf("%s %s\n", loadString(IDS_STATUS_LAST).c_str(), text);
    } else {
        std::printf("The system clock has not been synchronized.\n");
    }
    if (correction) {
        int32_t value = int32_t(*correction);
        if (key.boolean(kCorrectedToSeconds).value_or(false))
            std::printf("The time was last corrected by: %d %s\n", value / 1000, loadString(IDS_SEC).c_str());
        else
            std::printf("The time was last corrected by: %d %s\n", value, loadString(IDS_MSEC).c_str());
    }
    if (mask)
        describeMask(*mask);
    if (error && !error->empty())
        std::printf("%s %s\n", loadString(IDS_STATUS_FAILED).c_str(), error->c_str());
    return 0;
}

int sync(int argc, char **argv)
{
    std::vector<std::string> servers;
    bool ntp = false, time = false, dry = false;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--server") && i + 1 < argc)
            servers.push_back(argv[++i]);
        else if (!std::strcmp(argv[i], "--ntp"))
            ntp = true;
        else if (!std::strcmp(argv[i], "--time"))
            time = true;
        else if (!std::strcmp(argv[i], "--dry-run"))
            dry = true;
        else
            return usage();
    }
    if (servers.size() > 2) {
        std::fprintf(stderr, "lcs: at most two servers (primary and secondary)\n");
        return 2;
    }
    ServerSettings settings;
    if (servers.empty()) {
        settings = readServerSettings();
        if (ntp || time) {
            settings.primaryNtp = settings.secondaryNtp = ntp;
            settings.primaryTime = settings.secondaryTime = time;
        }
    } else {
        if (!ntp && !time)
            ntp = true;
        settings.primaryAddress = limitText(servers[0]);
        settings.primaryNtp = ntp;
        settings.primaryTime = time;
        if (servers.size() > 1) {
            settings.secondaryAddress = limitText(servers[1]);
            settings.secondaryNtp = ntp;
            settings.secondaryTime = time;
        }
    }
    if (dry)
        return dryRun(settings);
    RunSynchronization(&settings);
    status();
    SettingsKey key(SettingsKey::Access::Read);
    auto error = key.text(kError);
    return error && error->empty() ? 0 : 1;
}

int service(const char *operation)
{
    auto control = makeServiceControl(serviceProgramPath());
    ServiceOutcome outcome;
    if (!std::strcmp(operation, "install"))
        outcome = control->install();
    else if (!std::strcmp(operation, "start"))
        outcome = control->start();
    else if (!std::strcmp(operation, "stop"))
        outcome = control->stop();
    else if (!std::strcmp(operation, "disable"))
        outcome = control->disable();
    else
        return usage();
    if (outcome.ok())
        return 0;
    if (outcome.status == ServiceStatus::AccessDenied)
        std::fprintf(stderr, "lcs: Could not install/start service (%d): this requires administrator privileges.\n",
                     outcome.error);
    else
        std::fprintf(stderr, "lcs: Could not install/start service: %s may not be installed correctly (%s).\n",
                     serviceProgramPath().c_str(), std::strerror(outcome.error));
    return 1;
}

// As a Control Panel does: load the module, ask it, open its applet.
int applet()
{
    std::string path = appletModuleDirectory() + "/liblcs.so";
    void *module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "lcs: %s\n", ::dlerror());
        return 1;
    }
    auto entry = reinterpret_cast<CPlAppletFn>(::dlsym(module, "CPlApplet"));
    if (!entry) {
        std::fprintf(stderr, "lcs: %s has no CPlApplet\n", path.c_str());
        return 1;
    }
    if (entry(0, CPL_INIT, 0, 0) == 0)
        return 1;
    int count = entry(0, CPL_GETCOUNT, 0, 0);
    for (int i = 0; i < count; ++i) {
        CPLINFO info{};
        entry(0, CPL_INQUIRE, i, reinterpret_cast<intptr_t>(&info));
        entry(0, CPL_DBLCLK, i, info.lData);
        entry(0, CPL_STOP, i, info.lData);
    }
    entry(0, CPL_EXIT, 0, 0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || !std::strcmp(argv[1], "applet"))
        return applet();
    if (!std::strcmp(argv[1], "sync"))
        return sync(argc - 2, argv + 2);
    if (!std::strcmp(argv[1], "status"))
        return status();
    if (!std::strcmp(argv[1], "service") && argc == 3)
        return service(argv[2]);
    return usage();
}

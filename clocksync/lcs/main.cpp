// lcs: the time applet from the command line, and the applet's launcher.
//
//   lcs [applet]           loads liblcs.so and opens its sheet the way a
//                          Control Panel does (CPL_INIT, CPL_GETCOUNT,
//                          CPL_INQUIRE, CPL_DBLCLK)
//   lcs sync [--server HOST[:PORT]]... [--ntp] [--time] [--dry-run]
//            [--allow-step]
//                          one run with the given servers (first primary,
//                          then secondary) or the stored ones; --dry-run
//                          measures and prints, setting nothing;
//                          --allow-step sets the clock however far it is off
//   lcs status             the last run: time, correction, mask, error
//   lcs service install|start|stop|disable
#include "kavtec/lcs.h"

#include "clocksync/engine/engine.h"
#include "clocksync/engine/messages.h"
#include "clocksync/engine/ntp_exchange.h"
#include "clocksync/engine/settings_store.h"
#include "clocksync/engine/set_clock.h"
#include "clocksync/engine/step_limit.h"
#include "clocksync/engine/time_packets.h"
#include "clocksync/engine/time_protocol.h"
#include "clocksync/lcs/service_status.h"
#include "clocksync/service/service_control.h"
#include "platform/clock/file_time.h"
#include "platform/clock/system_clock.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <getopt.h>
#include <string>
#include <vector>

using namespace kavtec;
using namespace kavtec::lcs;

namespace {

constexpr const char *kUsage =
    "usage: lcs [applet]\n"
    "       lcs sync [--server HOST[:PORT]]... [--ntp] [--time] [--dry-run] [--allow-step]\n"
    "       lcs status\n"
    "       lcs service install|start|stop|disable|status\n";

constexpr const char *kHelp =
    "\n"
    "  applet              open the time applet's sheet (the default)\n"
    "  sync                one synchronization run, with the stored servers or those given\n"
    "    -s, --server=HOST[:PORT]  a server to ask (twice: primary, then secondary)\n"
    "        --ntp                 ask by NTP (the default with --server)\n"
    "        --time                ask by the TIME protocol\n"
    "    -n, --dry-run             measure and print only; set nothing\n"
    "        --allow-step          set the clock even when it is further off than the\n"
    "                              panic threshold (\"Panic Threshold\", seconds, default 1000)\n"
    "  status              the last run: time, correction, outcome\n"
    "  service install|start|stop|disable   control the time service lcsserv\n"
    "  service status      whether it runs, its mode and interval, the last run\n"
    "  -h, --help          this text\n"
    "  -V, --version       the program's version\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 bad usage.\n";

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

int help()
{
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return 0;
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
            else if (p.stratum == 0 && p.sampleCount == 0) {
                char code[5] = {char(p.referenceId >> 24), char(p.referenceId >> 16), char(p.referenceId >> 8),
                                char(p.referenceId), 0};
                NtpReply kiss;
                kiss.referenceId = p.referenceId;
                if (isKissOfDeath(kiss))
                    std::printf("%s %s NTP: kiss-of-death %s: not used, asked no more\n", role[i],
                                names[i]->c_str(), code);
                else
                    std::printf("%s %s NTP: stratum 0 (not synchronized): not used\n", role[i], names[i]->c_str());
            }
            else
                std::printf("%s %s NTP: stratum %u leap %u replies %u offset %+.4f ms delay %.4f ms "
                            "dispersion %.4f ms\n",
                            role[i], names[i]->c_str(), p.stratum, p.leapIndicator, p.validReplies,
                            ms(p.filterOffset), ms(p.filterDelay), ms(p.filterDispersion));
        }
        if (r.chosen >= 0) {
            const NtpPeer &p = r.peers[size_t(r.chosen)];
            std::printf("chosen: %s NTP offset %+.4f ms\n", p.serverName.c_str(), ms(p.filterOffset));
            if (!stepAllowed(p.filterOffset, clk::nowFileTime(), StepPermission::WithinLimit))
                std::printf("beyond the panic threshold of %u s: a run sets the clock only with --allow-step\n",
                            panicThresholdSeconds());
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
            if (!stepAllowed(offset, clk::nowFileTime(), StepPermission::WithinLimit))
                std::printf("beyond the panic threshold of %u s: a run sets the clock only with --allow-step\n",
                            panicThresholdSeconds());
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
        // A correction beyond 32 bits was stored saturated; the event of
        // that run holds the whole value.
        const char *saturated = value == INT32_MAX || value == INT32_MIN ? " or more (the event log has the exact value)" : "";
        if (key.boolean(kCorrectedToSeconds).value_or(false))
            std::printf("The time was last corrected by: %d %s%s\n", value / 1000, loadString(IDS_SEC).c_str(),
                        saturated);
        else
            std::printf("The time was last corrected by: %d %s%s\n", value, loadString(IDS_MSEC).c_str(), saturated);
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
    bool ntp = false, time = false, dry = false, allowStep = false;
    enum { OPT_NTP = 256, OPT_TIME, OPT_ALLOW_STEP };
    static const option options[] = {
        {"server", required_argument, nullptr, 's'},   {"ntp", no_argument, nullptr, OPT_NTP},
        {"time", no_argument, nullptr, OPT_TIME},      {"dry-run", no_argument, nullptr, 'n'},
        {"allow-step", no_argument, nullptr, OPT_ALLOW_STEP}, {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    // getopt's own messages name the command as "lcs sync".
    std::string name = "lcs sync";
    std::vector<char *> args(argv, argv + argc);
    args[0] = name.data();
    argv = args.data();
    optind = 0; // a full restart of getopt over a new vector
    for (int c; (c = ::getopt_long(argc, argv, "+s:nh", options, nullptr)) != -1;) {
        switch (c) {
        case 's':
            servers.push_back(optarg);
            break;
        case OPT_NTP:
            ntp = true;
            break;
        case OPT_TIME:
            time = true;
            break;
        case 'n':
            dry = true;
            break;
        case OPT_ALLOW_STEP:
            allowStep = true;
            break;
        case 'h':
            return help();
        default:
            return usage();
        }
    }
    if (optind != argc) {
        std::fprintf(stderr, "lcs: unexpected argument '%s'\n", argv[optind]);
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
    if (clk::simulatedClockFile().empty() && !clk::hasTimePrivilege()) {
        std::fprintf(stderr, "lcs: setting the clock needs the time privilege (CAP_SYS_TIME, which root has); "
                             "'lcs sync --dry-run' measures the servers without setting anything.\n");
        return 1;
    }
    ExchangeOptions run;
    run.allowStep = allowStep;
    RunSynchronization(&settings, run);
    status();
    SettingsKey key(SettingsKey::Access::Read);
    auto error = key.text(kError);
    return error && error->empty() ? 0 : 1;
}

int service(const char *operation)
{
    auto control = makeServiceControl(serviceProgramPath());
    ServiceOutcome outcome;
    const bool wasRunning = serviceRunning();
    std::string done;
    if (!std::strcmp(operation, "install")) {
        outcome = control->install();
        done = "Installed the time service " + control->program() + " (" + control->backEnd()
            + ") for automatic start; 'lcs service start' starts it now.";
    } else if (!std::strcmp(operation, "start")) {
        outcome = control->start();
        done = wasRunning ? "The time service runs already." : "Started the time service.";
    } else if (!std::strcmp(operation, "stop")) {
        outcome = control->stop();
        done = wasRunning ? "Stopped the time service." : "The time service was not running.";
    } else if (!std::strcmp(operation, "disable")) {
        outcome = control->disable();
        done = std::string(wasRunning ? "Stopped the time service and took" : "Took")
            + " it out of automatic start.";
    } else {
        return usage();
    }
    if (outcome.ok()) {
        std::printf("%s\n", done.c_str());
        return 0;
    }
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

// A command without options of its own still takes --help and "--".
int plainArguments(int argc, char **argv, std::vector<const char *> &operands)
{
    static const option options[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    std::string name = std::string("lcs ") + argv[0];
    std::vector<char *> args(argv, argv + argc);
    args[0] = name.data();
    optind = 0; // a full restart of getopt over a new vector
    for (int c; (c = ::getopt_long(argc, args.data(), "+h", options, nullptr)) != -1;)
        return c == 'h' ? help() : usage();
    for (int i = optind; i < argc; ++i)
        operands.push_back(args[size_t(i)]);
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    static const option options[] = {
        {"help", no_argument, nullptr, 'h'}, {"version", no_argument, nullptr, 'V'}, {nullptr, 0, nullptr, 0}};
    for (int c; (c = ::getopt_long(argc, argv, "+hV", options, nullptr)) != -1;) {
        if (c == 'V') {
            std::puts("lcs 6.20");
            return 0;
        }
        return c == 'h' ? help() : usage();
    }
    // The command and its own arguments, argv[0] being the command.
    const int count = argc - optind;
    char **command = argv + optind;
    if (count == 0 || !std::strcmp(command[0], "applet")) {
        std::vector<const char *> operands;
        if (count > 0)
            if (int rc = plainArguments(count, command, operands); rc >= 0)
                return rc;
        return operands.empty() ? applet() : usage();
    }
    if (!std::strcmp(command[0], "sync"))
        return sync(count, command);
    std::vector<const char *> operands;
    if (int rc = plainArguments(count, command, operands); rc >= 0)
        return rc;
    if (!std::strcmp(command[0], "status") && operands.empty())
        return status();
    if (!std::strcmp(command[0], "service") && operands.size() == 1)
        return !std::strcmp(operands[0], "status") ? printServiceStatus() : service(operands[0]);
    return usage();
}

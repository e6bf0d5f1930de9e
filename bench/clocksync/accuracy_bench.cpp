// Accuracy and run time of the NTP client beside a best-in-class client,
// against one local chronyd in the same run. For each of 20 simulated
// offsets from -5 s to +5 s: the offset `lcs sync --dry-run` measures, less
// the simulated offset of our side (so both numbers say how far the real
// clock is from the server), and the offset `chronyd -Q` prints for the
// same server. Prints each round, then the median and worst difference and
// the run times. Always on a simulated clock; chronyd -Q never sets one.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "peers/kdc/kdc_realm.h"
#include "peers/timeservers/time_servers.h"
#include "platform/clock/system_clock.h"

using namespace kavtec;
using namespace kavtec::test;

namespace {

double parseAfter(const std::string &text, const std::string &marker)
{
    size_t at = text.find(marker);
    if (at == std::string::npos)
        return NAN;
    return std::strtod(text.c_str() + at + marker.size(), nullptr);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TempDir dir("kvclock-bench");
    const std::string clock = dir / "simulated-clock";
    ::setenv("LCS_SIMULATED_CLOCK", clock.c_str(), 1); // never the real clock
    ::setenv("KAVTEC_MACHINE_DIR", (dir / "machine").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    ::mkdir((dir / "run").c_str(), 0700);
    if (clk::simulatedClockFile() != clock)
        return 1;
    const std::string lcs = std::string(KAVTEC_BINARY_DIR) + "/clocksync/lcs";
    ChronyServer chrony(dir.path(), 3);

    std::vector<double> differences, ourRunMs, referenceRunMs;
    std::printf("%8s %12s %12s %10s %9s %9s\n", "sim ms", "lcs ms", "chronyd ms", "diff ms", "lcs run", "-Q run");
    for (int round = 0; round < 20; ++round) {
        const int64_t simulated = -5000 + round * 10000 / 19;
        clk::writeSimulatedOffsetMs(clock, simulated);

        std::string out;
        auto t0 = std::chrono::steady_clock::now();
        int rc = runProgram({lcs, "sync", "--server", chrony.address(), "--dry-run"}, &out);
        auto t1 = std::chrono::steady_clock::now();
        double measured = parseAfter(out, "NTP offset ");
        if (rc != 0 || std::isnan(measured)) {
            std::fprintf(stderr, "lcs failed: %s\n", out.c_str());
            return 1;
        }
        // Server minus our clock, where our clock is the real one plus the
        // simulated offset: add that back to get server minus real clock.
        double ours = measured + double(simulated);

        std::string reference;
        auto t2 = std::chrono::steady_clock::now();
        std::string directive = "server 127.0.0.1 port " + std::to_string(chrony.port()) + " iburst";
        std::string log = dir / "chronyd-q.log";
        pid_t pid = spawnQuiet({"/usr/sbin/chronyd", "-Q", "-f", "/dev/null", directive}, log);
        int status = 0;
        ::waitpid(pid, &status, 0);
        auto t3 = std::chrono::steady_clock::now();
        std::ifstream in(log);
        std::string line, all;
        while (std::getline(in, line))
            all += line + "\n";
        // "System clock wrong by S seconds": local minus true time, so the
        // server minus the clock is its negative.
        double wrong = parseAfter(all, "System clock wrong by ");
        if (std::isnan(wrong)) {
            std::fprintf(stderr, "chronyd -Q printed no offset:\n%s", all.c_str());
            return 1;
        }
        double theirs = -wrong * 1000.0;
        double diff = ours - theirs;
        differences.push_back(std::fabs(diff));
        ourRunMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        referenceRunMs.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
        std::printf("%8lld %12.4f %12.4f %10.4f %7.1fms %7.0fms\n", (long long)simulated, ours, theirs, diff,
                    ourRunMs.back(), referenceRunMs.back());
    }
    std::printf("\nabsolute difference lcs vs chronyd -Q: median %.3f ms, worst %.3f ms (goal: 1 ms, 5 ms)\n",
                median(differences), *std::max_element(differences.begin(), differences.end()));
    std::printf("run time: lcs sync --dry-run median %.1f ms, worst %.1f ms (goal 300 ms); chronyd -Q median %.0f ms\n",
                median(ourRunMs), *std::max_element(ourRunMs.begin(), ourRunMs.end()), median(referenceRunMs));
    return 0;
}

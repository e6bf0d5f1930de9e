// The viewer's open and full fill of a log (document, list model and a shown
// list that draws its first screen), and its incremental refresh, next to the
// bare reading of the same records through libjournal32 in the same run.
//
// Logs: the default size (512 KiB, full), the largest the settings offer
// (1024 KiB, full), and 100,000 records (the size bound raised for the
// benchmark only). Refresh: 100 new records into the full 1024 KiB log.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QTemporaryDir>

#include "eventviewer/core/profile.h"
#include "eventviewer/core/qntrail_doc.h"
#include "eventviewer/ui/message_box.h"
#include "eventviewer/ui/qntrail_view.h"
#include "kavtec/journal32.h"

using namespace qntrail;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

long rssKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Writes a log of the given bound with `count` reports of several sources and
// types (0: until the bound has evicted records, so the log is full).
void buildLog(const std::string &path, uint32_t bound, int count)
{
    QNHANDLE log = nullptr;
    QNOpenLog(path.c_str(), &log);
    QNSetLogSetting(log, QN_SETTING_BUFFER_SIZE, &bound, 4);
    const uint32_t all = QN_TYPE_ALL;
    QNSetLogSetting(log, QN_SETTING_LOGGED_TYPES, &all, 4);
    const uint32_t types[] = {QN_TYPE_ERROR, QN_TYPE_WARNING, QN_TYPE_INFORMATION, QN_TYPE_DEBUG};
    uint32_t state[3] = {};
    for (int i = 0; count == 0 || i < count; ++i) {
        const QNEventArg args[2] = {{QN_ARG_TEXT, 0, "time.example.net"}, {QN_ARG_INT32, i, nullptr}};
        QNReportEventArgs(log, i % 3 == 0 ? 43 : 45, 1000, types[i % 4], 2, args);
        if (count == 0 && i % 256 == 0) {
            QNGetLogState(log, state);
            if (state[1] > 1)
                break;
        }
    }
    QNCloseLog(log);
}

// The bare reading: open, state, every record newest first with the
// viewer's filter test, close.
double bareRead(const std::string &path, uint32_t types, int &listed)
{
    const auto start = Clock::now();
    QNHANDLE log = nullptr;
    QNOpenLog(path.c_str(), &log);
    uint32_t state[3];
    QNGetLogState(log, state);
    QNEventRecord record;
    listed = 0;
    for (int32_t rc = QNReadNewest(log, &record, sizeof record); rc == QN_OK;
         rc = QNReadOlder(log, &record, sizeof record))
        listed += (record.type & types) && (record.source == 43 || record.source == 45);
    QNCloseLog(log);
    return seconds(start);
}

struct Shown {
    CQnTrailDoc doc;
    Profile profile;
    CQnTrailView view{&doc, &profile};
    Shown(uint32_t types)
    {
        view.setAutoRefresh(false);
        view.list()->listModel()->setTypeFilter(types);
        view.list()->listModel()->setShownSources({43, 45});
        view.resize(900, 600);
        view.show();
        QApplication::processEvents();
    }
};

// The viewer: open, full fill, and the first screen drawn.
double viewerOpen(Shown &shown, const std::string &path, int &listed)
{
    const auto start = Clock::now();
    shown.doc.OnOpenDocument(QString::fromStdString(path));
    shown.view.list()->viewport()->repaint();
    listed = shown.view.list()->listModel()->rowCount();
    return seconds(start);
}

// Incremental refresh: 100 new records (in five rounds) into a shown log.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void refreshCase(const char *name, const std::string &path, uint32_t types)
{
    Shown shown(types);
    int listed = 0;
    viewerOpen(shown, path, listed);
    QNHANDLE log = nullptr;
    QNOpenLog(path.c_str(), &log);
    std::vector<double> refresh, bare, updates;
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 100; ++i) {
            const QNEventArg args[2] = {{QN_ARG_TEXT, 0, "new.example.net"}, {QN_ARG_INT32, i, nullptr}};
            QNReportEventArgs(log, 45, 1000, QN_TYPE_ERROR, 2, args);
        }
        // The bare side: state, then the 100 new records by identifier and step.
        auto start = Clock::now();
        uint32_t state[3];
        QNGetLogState(log, state);
        QNEventRecord record;
        int read = 0;
        for (int32_t rc = QNReadRecord(log, state[2] - 99, &record, sizeof record); rc == QN_OK && read < 100;
             rc = QNReadNewer(log, &record, sizeof record))
            ++read;
        bare.push_back(seconds(start));
        start = Clock::now();
        shown.doc.Refresh();
        const double update = seconds(start);
        updates.push_back(update);
        shown.view.list()->viewport()->repaint();
        refresh.push_back(seconds(start));
        if (getenv("VIEWER_BENCH_DETAIL"))
            std::printf("  round %d: update %.2f ms, with drawing %.2f ms\n", round, update * 1e3, refresh.back() * 1e3);
    }
    QNCloseLog(log);
    const double r = median(refresh), u = median(updates), b = median(bare);
    std::printf("%-30s %7d rows   list update %5.2f ms (update/bare %.2f)   with the new screen drawn %5.2f ms "
                "(worst %.2f ms)   bare read of 100 %5.2f ms\n",
                name, shown.view.list()->listModel()->rowCount(), u * 1e3, u / b, r * 1e3,
                *std::max_element(refresh.begin(), refresh.end()) * 1e3, b * 1e3);
}


constexpr int kRuns = 7;

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir scratch(argc > 1 ? QString::fromLocal8Bit(argv[1]) + "/viewer-bench-XXXXXX" : QString());
    const std::string dir = scratch.path().toStdString();
    qputenv("KAVTEC_USER_DIR", scratch.path().toUtf8() + "/user");
    qputenv("KAVTEC_MACHINE_DIR", scratch.path().toUtf8() + "/machine");
    QApplication app(argc, argv);
    MessageBox::setUnattended(true);

    struct Case { const char *name; uint32_t bound; int count; };
    const Case cases[] = {
        {"default size, 512 KiB, full", 524288, 0},
        {"largest size, 1024 KiB, full", 1048576, 0},
        {"100,000 records", 64u << 20, 100000},
    };
    std::printf("Viewer open + full fill (+ first screen drawn) against the bare read of the same records\n");
    std::printf("(medians of %d runs, the two sides in turns, and the median of the runs' ratios with their range; all "
                "four types listed; memory is the process's resident size)\n\n",
                kRuns);
    const uint32_t types = QN_TYPE_ALL;
    std::string largest, hundredThousand;
    for (const Case &c : cases) {
        const std::string path = dir + "/bench-" + std::to_string(c.bound) + ".qel";
        buildLog(path, c.bound, c.count);
        int bareListed = 0, listed = 0;
        const long before = rssKiB();
        Shown shown(types);
        std::vector<double> bare, viewer, ratios;
        for (int run = 0; run < kRuns; ++run) {
            if (run % 2 == 0)
                bare.push_back(bareRead(path, types, bareListed));
            viewer.push_back(viewerOpen(shown, path, listed));
            if (run % 2 == 1)
                bare.push_back(bareRead(path, types, bareListed));
            ratios.push_back(viewer.back() / bare.back());
        }
        const long after = rssKiB();
        std::printf("%-30s %7d rows   viewer %7.1f ms   bare read %7.1f ms   viewer/bare %.2f (%.2f-%.2f)   "
                    "resident +%ld KiB (%.1f bytes/row)\n",
                    c.name, listed, median(viewer) * 1e3, median(bare) * 1e3, median(ratios),
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                    after - before, listed ? (after - before) * 1024.0 / listed : 0.0);
        if (listed != bareListed)
            std::printf("  MISMATCH: the bare read listed %d\n", bareListed);
        if (c.bound == 1048576)
            largest = path;
        else if (c.count == 100000)
            hundredThousand = path;
    }

    // Incremental refresh: 100 new records into the full largest log (as many
    // of the oldest leave), and into the log of 100,000 records.
    refreshCase("refresh: 100 new, 1024 KiB", largest, types);
    refreshCase("refresh: 100 new, 100,000", hundredThousand, types);
    std::printf("\npeak resident size of the run: %ld KiB\n", peakKiB());
    return 0;
}

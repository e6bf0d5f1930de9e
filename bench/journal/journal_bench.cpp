// The event log against bare SQLite, in one run on the same folder:
//   - reports per second from one process, and from 8 processes at once,
//     against bare single-row INSERT transactions with the same journal
//     settings (rollback journal emptied after each transaction, no fsync);
//   - reading 100,000 records newest first and formatting each, against a
//     bare SELECT of the same rows in the same order.
// Each figure is the median of several trials (5, or the second argument)
// with the two sides taking turns (the order flips every trial), each
// writing trial on fresh files; the ratio is the median of the trials'
// ratios, with their range. Every trial checks that no report was lost.
#include <kavtec/journal32.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWriters = 8;
constexpr int kSingleReports = 10000;
constexpr int kRecords = 100000;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Runs body(index) in n processes at once and waits for all; false when one failed.
template <typename F>
bool inProcesses(int n, F &&body)
{
    std::vector<pid_t> children;
    int go[2];
    if (::pipe(go) != 0)
        return false;
    for (int w = 0; w < n; ++w) {
        pid_t pid = ::fork();
        if (pid == 0) {
            char c;
            ::close(go[1]);
            (void)!::read(go[0], &c, 1); // start together
            ::_exit(body(w) ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]); // releases every child at once
    bool ok = true;
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ok &= WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return ok;
}

bool reportMany(const std::string &path, int writer, int count)
{
    QNHANDLE log = nullptr;
    if (QNOpenLog(path.c_str(), &log) != QN_OK)
        return false;
    for (int i = 0; i < count; ++i) {
        QNEventArg args[2] = {{QN_ARG_TEXT, 0, "ntp1.example.org"}, {QN_ARG_INT32, writer * 1000000 + i, nullptr}};
        if (QNReportEventArgs(log, 45, 1000, QN_TYPE_INFORMATION, 2, args) != QN_OK)
            return false;
    }
    QNCloseLog(log);
    return true;
}

// The same row as a record of the log, in a table of the same shape.
const char *kBareSchema = "CREATE TABLE IF NOT EXISTS records(seq INTEGER PRIMARY KEY, start INTEGER, size INTEGER,"
                          " time INTEGER, source INTEGER, event INTEGER, type INTEGER, pid INTEGER, argc INTEGER,"
                          " args BLOB)";

sqlite3 *openBare(const std::string &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_busy_timeout(db, 600000);
    sqlite3_exec(db, "PRAGMA journal_mode=TRUNCATE; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    sqlite3_exec(db, kBareSchema, nullptr, nullptr, nullptr);
    return db;
}

bool insertMany(const std::string &path, int writer, int count)
{
    sqlite3 *db = openBare(path);
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO records VALUES(NULL, 0, 48, ?1, 45, 1000, 4, ?2, 2, ?3)", -1, &ins, nullptr);
    uint8_t args[24] = {3, 16, 0};
    std::memcpy(args + 3, "ntp1.example.org", 16);
    args[19] = 19;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        int32_t v = writer * 1000000 + i;
        std::memcpy(args + 20, &v, 4);
        // One transaction per row, begun for writing at once (as the log's
        // writers do): two deferred transactions could not both upgrade.
        ok = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_bind_int64(ins, 1, ::time(nullptr));
        sqlite3_bind_int64(ins, 2, ::getpid());
        sqlite3_bind_blob(ins, 3, args, sizeof args, SQLITE_STATIC);
        ok = ok && sqlite3_step(ins) == SQLITE_DONE;
        sqlite3_reset(ins);
        ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_finalize(ins);
    sqlite3_close(db);
    return ok;
}

uint32_t recordCount(const std::string &path)
{
    QNHANDLE log = nullptr;
    uint32_t state[3] = {};
    if (QNOpenLog(path.c_str(), &log) == QN_OK)
        QNGetLogState(log, state);
    QNCloseLog(log);
    return state[0];
}

int64_t bareCount(const std::string &path)
{
    sqlite3 *db = openBare(path);
    sqlite3_stmt *q = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM records", -1, &q, nullptr);
    int64_t n = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int64(q, 0) : -1;
    sqlite3_finalize(q);
    sqlite3_close(db);
    return n;
}

void prepareLog(const std::string &path, uint32_t bound)
{
    QNHANDLE log = nullptr;
    QNOpenLog(path.c_str(), &log);
    QNSetLogSetting(log, QN_SETTING_BUFFER_SIZE, &bound, 4);
    QNCloseLog(log);
}

} // namespace

struct Series {
    std::vector<double> log, bare;
    void add(double l, double b) { log.push_back(l), bare.push_back(b); }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "median (low-high)" of log/bare over the trials.
std::string ratios(const Series &s)
{
    std::vector<double> r;
    for (size_t i = 0; i < s.log.size(); ++i)
        r.push_back(s.log[i] / s.bare[i]);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", median(r), *std::min_element(r.begin(), r.end()),
                  *std::max_element(r.begin(), r.end()));
    return text;
}

// Runs first and second in the order of the trial (flipped every other).
template <typename A, typename B>
void inTurn(int trial, A first, B second)
{
    if (trial % 2 == 0) {
        first();
        second();
    } else {
        second();
        first();
    }
}

int main(int argc, char **argv)
{
    std::string dir;
    if (argc > 1 && std::string(argv[1]) != "-") {
        dir = argv[1];
    } else {
        char pattern[] = "/tmp/kavtec-journal-bench-XXXXXX";
        if (!::mkdtemp(pattern))
            return 1;
        dir = pattern;
    }
    const int trials = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    bool ok = true;
    std::printf("Event log against bare SQLite (rollback journal, no fsync) in %s, medians of %d trials\n\n",
                dir.c_str(), trials);

    // One writer.
    Series one;
    for (int trial = 0; trial < trials; ++trial) {
        const std::string log = dir + "/one-" + std::to_string(trial) + ".qel",
                          bare = dir + "/bare-one-" + std::to_string(trial) + ".db";
        double logRate = 0, bareRate = 0;
        inTurn(
            trial,
            [&] {
                prepareLog(log, 16u << 20);
                auto t = Clock::now();
                ok &= reportMany(log, 0, kSingleReports);
                logRate = kSingleReports / seconds(t);
                ok &= recordCount(log) == kSingleReports;
            },
            [&] {
                ::sqlite3_close(openBare(bare));
                auto t = Clock::now();
                ok &= insertMany(bare, 0, kSingleReports);
                bareRate = kSingleReports / seconds(t);
                ok &= bareCount(bare) == kSingleReports;
            });
        one.add(logRate, bareRate);
        std::remove(log.c_str());
        std::remove(bare.c_str());
    }
    std::printf("1 writer,  %6d reports   log %8.0f/s   bare insert %8.0f/s   log/bare %s\n", kSingleReports,
                median(one.log), median(one.bare), ratios(one).c_str());

    // Eight writers; the last trial's reports are the 100,000 records read below.
    const std::string many = dir + "/many.qel", bareMany = dir + "/bare-many.db";
    Series eight;
    const int each = kRecords / kWriters;
    for (int trial = 0; trial < trials; ++trial) {
        std::remove(many.c_str());
        std::remove(bareMany.c_str());
        double logRate = 0, bareRate = 0;
        inTurn(
            trial,
            [&] {
                prepareLog(many, 64u << 20);
                auto t = Clock::now();
                if (!inProcesses(kWriters, [&](int w) { return reportMany(many, w, each); }))
                    std::printf("some reports waited more than a second (queued, written by the next writer)\n");
                logRate = kRecords / seconds(t);
                const uint32_t kept = recordCount(many);
                if (kept != kRecords)
                    std::printf("%u records kept of %d\n", kept, kRecords);
                ok &= kept == kRecords;
            },
            [&] {
                ::sqlite3_close(openBare(bareMany));
                auto t = Clock::now();
                ok &= inProcesses(kWriters, [&](int w) { return insertMany(bareMany, w, each); });
                bareRate = kRecords / seconds(t);
                ok &= bareCount(bareMany) == kRecords;
            });
        eight.add(logRate, bareRate);
    }
    std::printf("%d writers, %6d reports   log %8.0f/s   bare insert %8.0f/s   log/bare %s\n", kWriters, kRecords,
                median(eight.log), median(eight.bare), ratios(eight).c_str());

    // The viewer's full read: newest first, each record formatted.
    Series read;
    uint64_t checksum = 0;
    for (int trial = 0; trial < trials; ++trial) {
        double logTime = 0, bareTime = 0;
        inTurn(
            trial,
            [&] {
                QNHANDLE log = nullptr;
                QNOpenLog(many.c_str(), &log);
                QNEventRecord r;
                QNEventText text;
                int n = 0;
                auto t = Clock::now();
                for (int rc = QNReadNewest(log, &r, sizeof r); rc == QN_OK; rc = QNReadOlder(log, &r, sizeof r)) {
                    if (QNFormatRecord(log, &r, &text, sizeof text) == QN_OK)
                        checksum += std::strlen(text.message) + text.date[0] + text.time[0];
                    ++n;
                }
                logTime = seconds(t);
                if (n != kRecords)
                    std::printf("log read gave %d records\n", n);
                ok &= n == kRecords;
                QNCloseLog(log);
            },
            [&] {
                sqlite3 *db = openBare(bareMany);
                sqlite3_stmt *q = nullptr;
                sqlite3_prepare_v2(db,
                                   "SELECT seq, time, source, event, type, pid, argc, args FROM records ORDER BY seq DESC",
                                   -1, &q, nullptr);
                int n = 0;
                auto t = Clock::now();
                while (sqlite3_step(q) == SQLITE_ROW) {
                    checksum += uint64_t(sqlite3_column_int64(q, 0) + sqlite3_column_int64(q, 1) +
                                         sqlite3_column_int64(q, 3) + sqlite3_column_bytes(q, 7));
                    ++n;
                }
                bareTime = seconds(t);
                sqlite3_finalize(q);
                sqlite3_close(db);
                ok &= n == kRecords;
            });
        read.add(logTime, bareTime);
    }
    std::printf("read %d newest first   log+format %.3f s   bare select %.3f s   log/bare %s\n", kRecords,
                median(read.log), median(read.bare), ratios(read).c_str());
    std::printf("(rates: above 1 the log is faster; read times: below 1 the log is faster)\n");
    std::printf("\n%s (checksum %llu)\n", ok ? "all reports present" : "FAILED: reports missing",
                static_cast<unsigned long long>(checksum));
    if (argc <= 1 || std::string(argv[1]) == "-") {
        std::string cleanup = "rm -rf '" + dir + "'";
        (void)!std::system(cleanup.c_str());
    }
    return ok ? 0 : 1;
}

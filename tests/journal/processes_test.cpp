// Several processes on one log: concurrent writers with a reader following,
// and writers killed at random points.
#include "journal/journal_fixture.h"

#include <map>
#include <random>
#include <set>
#include <thread>

using namespace kavtec::test;

namespace {

class Processes : public JournalTest {};

constexpr int kWriters = 8;
constexpr int kReports = 5000;

TEST_F(Processes, EightWritersWhileAReaderFollowsLoseNothing)
{
    QNHANDLE log = open(logPath());
    setBound(log, 16u << 20); // room for every report
    Pipe go;
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(spawn([&, w] {
            go.wait();
            QNHANDLE h = nullptr;
            if (QNOpenLog(logPath().c_str(), &h) != QN_OK)
                return 1;
            for (int i = 0; i < kReports; ++i) {
                // A third argument ties the two together: a torn record shows.
                QNEventArg args[3] = {{QN_ARG_INT32, w, nullptr}, {QN_ARG_INT32, i, nullptr},
                                      {QN_ARG_INT32, w * 1000003 + i, nullptr}};
                if (QNReportEventArgs(h, 45, 1000, QN_TYPE_INFORMATION, 3, args) != QN_OK)
                    return 2;
            }
            QNCloseLog(h);
            return 0;
        }));
    }
    for (int w = 0; w < kWriters; ++w)
        go.post();

    // Follow the log the way the viewer does: read the state, then step
    // newer from the last record seen.
    std::vector<int> next(kWriters, 0);
    uint32_t lastId = 0;
    int seen = 0, torn = 0, outOfOrder = 0, gaps = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    QNEventRecord r;
    while (seen < kWriters * kReports && std::chrono::steady_clock::now() < deadline) {
        uint32_t state[3];
        ASSERT_EQ(QNGetLogState(log, state), QN_OK);
        if (state[2] == lastId) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        int rc = lastId == 0 ? QNReadOldest(log, &r, sizeof r) : QNReadRecord(log, lastId, &r, sizeof r);
        ASSERT_EQ(rc, QN_OK);
        if (lastId != 0)
            rc = QNReadNewer(log, &r, sizeof r);
        for (; rc == QN_OK; rc = QNReadNewer(log, &r, sizeof r)) {
            gaps += r.id != lastId + 1;
            lastId = r.id;
            ++seen;
            int32_t w = intArg(r, 0), i = intArg(r, 1);
            if (r.argCount != 3 || w < 0 || w >= kWriters || intArg(r, 2) != w * 1000003 + i) {
                ++torn;
                continue;
            }
            outOfOrder += i != next[size_t(w)];
            next[size_t(w)] = i + 1;
        }
        ASSERT_EQ(rc, QN_ERROR_NO_MORE_RECORDS);
    }
    for (pid_t p : writers)
        EXPECT_EQ(reap(p), 0);
    EXPECT_EQ(seen, kWriters * kReports);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(outOfOrder, 0) << "each writer's reports appear once, in its order";
    EXPECT_EQ(gaps, 0);
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(next[size_t(w)], kReports) << "writer " << w;
    QNCloseLog(log);
}

TEST_F(Processes, AWriterKilledAnywhereLeavesALogThatReads)
{
    {
        QNHANDLE log = open(logPath());
        setBound(log, 32768); // small, so that kills also hit evictions
        QNCloseLog(log);
    }
    std::mt19937 random(12345);
    for (int round = 0; round < 25; ++round) {
        Pipe started;
        pid_t child = spawn([&] {
            QNHANDLE h = nullptr;
            if (QNOpenLog(logPath().c_str(), &h) != QN_OK)
                return 1;
            started.post();
            for (int i = 0;; ++i) {
                QNEventArg args[2] = {{QN_ARG_INT32, round, nullptr}, {QN_ARG_INT32, i, nullptr}};
                QNReportEventArgs(h, 45, 1000, QN_TYPE_INFORMATION, 2, args);
            }
        });
        ASSERT_TRUE(started.wait());
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ::kill(child, SIGKILL);
        EXPECT_EQ(reap(child), 128 + SIGKILL);

        QNHANDLE log = open(logPath());
        ASSERT_NE(log, nullptr) << "round " << round;
        uint32_t state[3];
        ASSERT_EQ(QNGetLogState(log, state), QN_OK);
        std::vector<QNEventRecord> all = readAll(log);
        ASSERT_EQ(all.size(), state[0]) << "round " << round;
        for (size_t k = 1; k < all.size(); ++k)
            ASSERT_EQ(all[k].id, all[k - 1].id + 1);
        if (!all.empty()) {
            EXPECT_EQ(all.front().id, state[1]);
            EXPECT_EQ(all.back().id, state[2]);
        }
        QNEventArg mark[2] = {{QN_ARG_INT32, -1, nullptr}, {QN_ARG_INT32, round, nullptr}};
        ASSERT_EQ(QNReportEventArgs(log, 45, 1000, QN_TYPE_INFORMATION, 2, mark), QN_OK);
        QNEventRecord newest;
        ASSERT_EQ(QNReadNewest(log, &newest, sizeof newest), QN_OK);
        EXPECT_EQ(intArg(newest, 0), -1) << "the log takes reports after the kill";
        EXPECT_EQ(intArg(newest, 1), round);
        QNCloseLog(log);
    }
}

} // namespace

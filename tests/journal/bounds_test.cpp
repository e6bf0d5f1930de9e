// The log's two limits: its size bound (a new record makes room for itself
// by removing the oldest) and its identifiers (after 0xFFFFFFFF comes 1).
#include "journal/journal_fixture.h"

using namespace kavtec::test;

namespace {

class Bounds : public JournalTest {};

// A record of one text argument of 469 bytes takes 40 + 472 = 512 bytes, so
// exactly 64 fill a bound of 32768: the 64th still fits, the 65th removes
// one. A log that made room for what it held but not for the record coming
// would keep 65.
TEST_F(Bounds, ANewRecordRemovesAsManyOldOnesAsItNeedsAndNoMore)
{
    QNHANDLE log = open(logPath());
    ASSERT_NE(log, nullptr);
    setBound(log, 32768);
    const std::string text(469, 'b');
    const QNEventArg arg = {QN_ARG_TEXT, 0, text.c_str()};
    uint32_t state[3];
    for (uint32_t n = 1; n <= 130; ++n) {
        ASSERT_EQ(QNReportEventArgs(log, 45, 1000, QN_TYPE_INFORMATION, 1, &arg), QN_OK);
        ASSERT_EQ(QNGetLogState(log, state), QN_OK);
        SCOPED_TRACE(n);
        EXPECT_EQ(state[0], std::min(n, 64u));
        EXPECT_EQ(state[1], n <= 64 ? 1 : n - 63);
        EXPECT_EQ(state[2], n);
    }
    // A record half the size leaves room it does not use.
    const std::string shorter(213, 's'); // 40 + 216 = 256 bytes
    const QNEventArg half = {QN_ARG_TEXT, 0, shorter.c_str()};
    ASSERT_EQ(QNReportEventArgs(log, 45, 1000, QN_TYPE_INFORMATION, 1, &half), QN_OK);
    ASSERT_EQ(QNGetLogState(log, state), QN_OK);
    EXPECT_EQ(state[0], 64u) << "one 512-byte record made room for 256 bytes";
    QNCloseLog(log);
}

TEST_F(Bounds, IdentifiersWrapFromTheLastToOne)
{
    QNHANDLE log = open(logPath());
    ASSERT_NE(log, nullptr);
    const uint32_t next = 0xFFFFFFFEu;
    ASSERT_EQ(QNSetLogSetting(log, QN_SETTING_NEXT_ID, &next, sizeof next), QN_OK);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(QNReportEventArgs(log, 45, 1000, QN_TYPE_INFORMATION, 0, nullptr), QN_OK);
    uint32_t state[3];
    ASSERT_EQ(QNGetLogState(log, state), QN_OK);
    EXPECT_EQ(state[0], 4u);
    EXPECT_EQ(state[1], 0xFFFFFFFEu);
    EXPECT_EQ(state[2], 2u);
    std::vector<uint32_t> ids;
    for (const QNEventRecord &r : readAll(log))
        ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{0xFFFFFFFEu, 0xFFFFFFFFu, 1u, 2u}));
    QNEventRecord r;
    ASSERT_EQ(QNReadRecord(log, 1, &r, sizeof r), QN_OK);
    ASSERT_EQ(QNReadOlder(log, &r, sizeof r), QN_OK);
    EXPECT_EQ(r.id, 0xFFFFFFFFu);
    EXPECT_EQ(QNReadRecord(log, 0, &r, sizeof r), QN_ERROR_NOT_FOUND);
    QNCloseLog(log);
}

} // namespace

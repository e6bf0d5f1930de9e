// A reader's view while another handle (another process, as far as the
// log knows) removes records: once the reader has read the new state, it
// is never handed records that are gone.
#include "journal/journal_fixture.h"

using namespace kavtec::test;

namespace {

class Readers : public JournalTest {};

TEST_F(Readers, RemovedRecordsAreGoneOnceTheStateShowsIt)
{
    QNHANDLE writer = open(logPath());
    QNHANDLE reader = open(logPath());
    setBound(writer, 32768);
    // Records of about 450 bytes: 72 fill the bound, so a few reports push
    // the first ones out well within the time the reader keeps a batch.
    std::string text(400, 't');
    QNEventArg arg = {QN_ARG_TEXT, 0, text.c_str()};
    for (int i = 0; i < 10; ++i)
        QNReportEventArgs(writer, 45, 1000, QN_TYPE_INFORMATION, 1, &arg);

    QNEventRecord r, held;
    ASSERT_EQ(QNReadOldest(reader, &held, sizeof held), QN_OK);
    ASSERT_EQ(held.id, 1u);
    r = held;
    ASSERT_EQ(QNReadNewer(reader, &r, sizeof r), QN_OK); // the reader now holds a batch of the first records

    // Enough reports to push the first ones out of the 32 KiB bound.
    for (int i = 0; i < 80; ++i)
        QNReportEventArgs(writer, 45, 1000, QN_TYPE_INFORMATION, 1, &arg);
    uint32_t state[3];
    ASSERT_EQ(QNGetLogState(reader, state), QN_OK);
    ASSERT_GT(state[1], 1u);
    EXPECT_EQ(QNReadRecord(reader, 1, &r, sizeof r), QN_ERROR_NOT_FOUND);
    EXPECT_EQ(QNReadRecord(reader, state[1] - 1, &r, sizeof r), QN_ERROR_NOT_FOUND);
    ASSERT_EQ(QNReadRecord(reader, state[1], &r, sizeof r), QN_OK);
    EXPECT_EQ(QNReadOlder(reader, &r, sizeof r), QN_ERROR_NO_MORE_RECORDS);
    // Stepping on from a record that is gone goes on with the oldest there is.
    r = held;
    ASSERT_EQ(QNReadNewer(reader, &r, sizeof r), QN_OK);
    EXPECT_EQ(r.id, state[1]);

    uint32_t last = state[2];
    ASSERT_EQ(QNReadRecord(reader, last, &r, sizeof r), QN_OK);
    ASSERT_EQ(QNClearLog(writer), QN_OK);
    ASSERT_EQ(QNGetLogState(reader, state), QN_OK);
    EXPECT_EQ(state[1], 0u);
    EXPECT_EQ(state[2], 0u);
    EXPECT_EQ(QNReadNewest(reader, &r, sizeof r), QN_ERROR_NO_MORE_RECORDS);
    EXPECT_EQ(QNReadRecord(reader, last, &r, sizeof r), QN_ERROR_NOT_FOUND);
    QNCloseLog(reader);
    QNCloseLog(writer);
}

} // namespace

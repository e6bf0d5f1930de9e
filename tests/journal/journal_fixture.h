// A scratch machine folder per test, a log file in it, and helpers to read
// a whole log back.
#pragma once

#include "platform/platform_fixture.h"

#include <kavtec/journal32.h>

#include <cstring>
#include <string>
#include <vector>

namespace kavtec::test {

class JournalTest : public PlatformTest {
protected:
    std::string logPath(const char *name = "test.qel") const { return root() + "/" + name; }

    QNHANDLE open(const std::string &path)
    {
        QNHANDLE h = nullptr;
        EXPECT_EQ(QNOpenLog(path.c_str(), &h), QN_OK) << path;
        return h;
    }

    static void setBound(QNHANDLE h, uint32_t bytes)
    {
        ASSERT_EQ(QNSetLogSetting(h, QN_SETTING_BUFFER_SIZE, &bytes, 4), QN_OK);
    }

    // Every record, oldest first.
    static std::vector<QNEventRecord> readAll(QNHANDLE h)
    {
        std::vector<QNEventRecord> out;
        QNEventRecord r;
        for (int rc = QNReadOldest(h, &r, sizeof r); rc == QN_OK; rc = QNReadNewer(h, &r, sizeof r))
            out.push_back(r);
        return out;
    }

    static int32_t intArg(const QNEventRecord &r, int index)
    {
        // Arguments of the tests are numbers only: code byte + 4 bytes each.
        int32_t v;
        std::memcpy(&v, r.data + index * 5 + 1, 4);
        return v;
    }

    static std::string message(QNHANDLE h, const QNEventRecord &r)
    {
        QNEventText t;
        if (QNFormatRecord(h, &r, &t, sizeof t) != QN_OK)
            return "<format failed>";
        return t.message;
    }
};

} // namespace kavtec::test

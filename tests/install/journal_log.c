/*
 * The event log from C, against the installed header and library: what
 * the viewer and the time applet rely on. Runs in a scratch machine folder
 * (the driver sets KAVTEC_MACHINE_DIR), so the default log is a new file.
 */
#include <kavtec/journal32.h>

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures;

static void check(int ok, const char *what)
{
    if (!ok) {
        ++failures;
        printf("FAIL %s\n", what);
    }
}

_Static_assert(offsetof(QNEventRecord, id) == 8, "record identifier at 8");
_Static_assert(offsetof(QNEventRecord, source) == 20, "record source at 20");
_Static_assert(offsetof(QNEventRecord, type) == 28, "record type at 28");
_Static_assert(sizeof(QNEventRecord) == 552, "record buffer of 552 bytes");
_Static_assert(offsetof(QNEventText, type) == 8, "text type at 8");
_Static_assert(offsetof(QNEventText, date) == 16 && offsetof(QNEventText, time) == 24 &&
                   offsetof(QNEventText, source) == 32 && offsetof(QNEventText, message) == 40,
               "text pointers at 8-byte steps from 16");
_Static_assert(sizeof(QNEventText) == 4096, "text buffer of 4096 bytes");
_Static_assert(offsetof(QNSourceRegistration, messageFile) == 12 && sizeof(QNSourceRegistration) == 272,
               "registration: three 32-bit fields and a 260-byte path");

static void ordinals(void)
{
    const struct {
        int n;
        void *f;
    } table[] = {
        {15, (void *)QNReportEvent}, {16, (void *)QNAnnounceSource}, {17, (void *)QNReleaseSource},
        {22, (void *)QNReadOldest},  {23, (void *)QNOpenLog},        {24, (void *)QNCloseLog},
        {25, (void *)QNReadNewer},   {26, (void *)QNReadOlder},      {27, (void *)QNReadNewest},
        {28, (void *)QNClearLog},    {30, (void *)QNGetSource},      {31, (void *)QNSetSource},
        {32, (void *)QNFormatRecord}, {33, (void *)QNGetLogState},   {34, (void *)QNReadRecord},
        {35, (void *)QNEnumSource},  {36, (void *)QNGetSetting},     {37, (void *)QNSetSetting},
        {38, (void *)QNCanClear},
    };
    for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i)
        check(qnJournalOrdinal(table[i].n) == table[i].f, "ordinal entry");
    check(qnJournalOrdinal(29) == NULL && qnJournalOrdinal(0) == NULL && qnJournalOrdinal(39) == NULL,
          "numbers without an entry give null");
}

/* Reports of the time applet reach the default log and read back with the
 * applet's message texts. */
static void reportAndFormat(void)
{
    QNReportEvent(45, 1000, QN_TYPE_INFORMATION, QN_ARG_TEXT, "ntp.example.org", QN_ARG_INT32, -1500, 0);
    QNReportEvent(45, 1005, QN_TYPE_ERROR, 0);
    QNReportEvent(45, 1009, QN_TYPE_WARNING, QN_ARG_TEXT, "Could not connect to Time server.", 0);

    QNHANDLE log = NULL;
    check(QNOpenLog(NULL, &log) == 0 && log != NULL, "open the default log");
    uint32_t state[3] = {9, 9, 9};
    check(QNGetLogState(log, state) == 0 && state[0] == 3 && state[1] == 1 && state[2] == 3,
          "state: three records, identifiers 1 to 3");

    QNEventRecord record;
    QNEventText text;
    check(QNReadNewest(log, &record, sizeof record) == 0 && record.id == 3 && record.event == 1009 &&
              record.type == QN_TYPE_WARNING && record.source == 45,
          "newest record");
    check(QNFormatRecord(log, &record, &text, sizeof text) == 0 && text.type == QN_TYPE_WARNING &&
              strcmp(text.message, "Clock was not set. Could not connect to Time server.\r\n") == 0 &&
              strcmp(text.source, "ChronoSet") == 0 && text.date[0] && text.time[0],
          "format: catalog text with its insert, the source's name, date and time");
    check(QNReadOlder(log, &record, sizeof record) == 0 && record.id == 2, "older");
    check(QNReadOlder(log, &record, sizeof record) == 0 && record.id == 1, "older again");
    check(QNFormatRecord(log, &record, &text, sizeof text) == 0 &&
              strcmp(text.message, "Clock set from 'ntp.example.org', corrected by -1500 msec.\r\n") == 0,
          "text and number inserts");
    check(QNReadOlder(log, &record, sizeof record) == QN_ERROR_NO_MORE_RECORDS, "nothing older than the oldest");
    check(QNReadOldest(log, &record, sizeof record) == 0 && record.id == 1, "oldest");
    check(QNReadNewer(log, &record, sizeof record) == 0 && record.id == 2, "newer");
    check(QNReadRecord(log, 3, &record, sizeof record) == 0 && record.event == 1009, "by identifier");
    check(QNReadNewer(log, &record, sizeof record) == QN_ERROR_NO_MORE_RECORDS, "nothing newer than the newest");
    check(QNReadRecord(log, 77, &record, sizeof record) == QN_ERROR_NOT_FOUND, "an identifier not in the log");
    check(QNReadNewest(log, &record, 100) == QN_ERROR_INSUFFICIENT_BUFFER, "a short record buffer");

    QNReportEvent(1234, 5, QN_TYPE_ERROR, QN_ARG_TEXT, "disk", QN_ARG_INT32, 7, 0);
    check(QNReadNewest(log, &record, sizeof record) == 0 && QNFormatRecord(log, &record, &text, sizeof text) == 0 &&
              strcmp(text.message, "Event 5 of source 1234 (no message text): 'disk', 7") == 0 &&
              strcmp(text.source, "1234") == 0,
          "an event without catalog text shows its number and arguments");

    check(QNCanClear(log) != 0, "the owner may clear");
    check(QNClearLog(log) == 0 && QNGetLogState(log, state) == 0 && state[0] == 0 && state[1] == 0 && state[2] == 0,
          "cleared log reads 0, 0");
    QNReportEvent(45, 1007, QN_TYPE_WARNING, 0);
    check(QNGetLogState(log, state) == 0 && state[1] == 5 && state[2] == 5, "identifiers go on after clearing");
    QNCloseLog(log);
    check(QNGetLogState(log, state) == QN_ERROR_INVALID_HANDLE, "a closed handle is refused");
}

static void settings(void)
{
    uint32_t value = 0, size = 0;
    check(QNGetSetting(QN_SETTING_BUFFER_SIZE, &value, 4, &size) == 0 && value == 524288 && size == 4,
          "default buffer size 512 KiB");
    check(QNGetSetting(QN_SETTING_LOGGED_TYPES, &value, 4, &size) == 0 && value == 7, "default logged types");
    const uint32_t bad[] = {0, 40000, 16384, 0x80000000u};
    for (size_t i = 0; i < 4; ++i)
        check(QNSetSetting(QN_SETTING_BUFFER_SIZE, &bad[i], 4) == QN_ERROR_INVALID_PARAMETER, "bad size refused");
    check(QNSetSetting(0x10001, &value, 4) == QN_ERROR_NOT_SUPPORTED, "unknown setting");

    QNHANDLE log = NULL;
    QNOpenLog(NULL, &log);
    uint32_t state[3], before[3];
    QNGetLogState(log, before);
    QNReportEvent(43, 37000, QN_TYPE_DEBUG, QN_ARG_TEXT, "/opt/x/NLR/lcs_DE.nlr", 0);
    QNGetLogState(log, state);
    check(state[2] == before[2], "debug events are not logged by default");
    value = QN_TYPE_ALL;
    check(QNSetSetting(QN_SETTING_LOGGED_TYPES, &value, 4) == 0, "log every type");
    QNReportEvent(43, 37000, QN_TYPE_DEBUG, QN_ARG_TEXT, "/opt/x/NLR/lcs_DE.nlr", 0);
    QNEventRecord record;
    QNEventText text;
    check(QNReadNewest(log, &record, sizeof record) == 0 && record.event == 37000 &&
              QNFormatRecord(log, &record, &text, sizeof text) == 0 &&
              strcmp(text.source, "Localization") == 0 && strstr(text.message, "/opt/x/NLR/lcs_DE.nlr") != NULL,
          "a diagnostic event with its catalog text");
    QNCloseLog(log);
}

static void sources(void)
{
    char name[QN_SOURCE_NAME_SIZE];
    check(QNEnumSource(0, name, sizeof name) == 0 && strcmp(name, "ChronoSet") == 0, "first source");
    check(QNEnumSource(1, name, sizeof name) == 0 && strcmp(name, "Localization") == 0, "second source");
    check(QNEnumSource(2, name, sizeof name) != 0, "two sources on a new log");

    QNSourceRegistration reg;
    memset(&reg, 0x55, sizeof reg);
    check(QNGetSource("NoSuchSource", QN_SOURCE_ALL, &reg) == 2, "an unknown name answers 2");
    check(QNGetSource("chronoset", QN_SOURCE_ALL, &reg) == 0 && reg.number == 45 && reg.logged && reg.viewed &&
              strstr(reg.messageFile, "source-45.qnc") != NULL,
          "ChronoSet: 45, logged, viewed, shipped catalog (names compare without case)");

    QNSourceRegistration off = reg;
    off.viewed = 0;
    off.logged = 0;
    check(QNSetSource("ChronoSet", QN_SOURCE_VIEWED, &off) == 0, "write the viewed flag only");
    check(QNGetSource("ChronoSet", QN_SOURCE_ALL, &reg) == 0 && reg.viewed == 0 && reg.logged == 1,
          "mask 4 touches only the viewed flag");
    check(QNSetSource("ChronoSet", QN_SOURCE_LOGGED, &off) == 0, "logging off for ChronoSet");
    QNHANDLE log = NULL;
    uint32_t before[3], after[3];
    QNOpenLog(NULL, &log);
    QNGetLogState(log, before);
    QNReportEvent(45, 1007, QN_TYPE_WARNING, 0);
    QNGetLogState(log, after);
    check(after[2] == before[2], "a source whose logged flag is off loses its reports");
    QNCloseLog(log);

    check(QNSetSource("Parameters", QN_SOURCE_ALL, &reg) == QN_ERROR_INVALID_PARAMETER, "Parameters is no source");
    memset(&reg, 0, sizeof reg);
    strcpy(reg.messageFile, "/opt/app/app.qnc");
    check(QNSetSource("MyApp", QN_SOURCE_MESSAGE_FILE, &reg) == 0, "register a new source");
    check(QNGetSource("MyApp", QN_SOURCE_ALL, &reg) == 0 && reg.number >= 1000 && reg.logged && reg.viewed &&
              strcmp(reg.messageFile, "/opt/app/app.qnc") == 0,
          "a new source gets a free number and both flags");
}

static void eviction(const char *dir)
{
    char path[512];
    snprintf(path, sizeof path, "%s/small.qel", dir);
    QNHANDLE log = NULL;
    check(QNOpenLog(path, &log) == 0, "open a log by path");
    uint32_t size = 32768;
    check(QNSetLogSetting(log, QN_SETTING_BUFFER_SIZE, &size, 4) == 0, "32 KiB bound");
    /* Each record: 40 header bytes + 3 + 100 text bytes = 143, counted as 144. */
    char text[101];
    memset(text, 'x', 100);
    text[100] = 0;
    QNEventArg arg = {QN_ARG_TEXT, 0, text};
    uint32_t state[3];
    for (int i = 0; i < 500; ++i)
        QNReportEventArgs(log, 45, 1003, QN_TYPE_WARNING, 1, &arg);
    check(QNGetLogState(log, state) == 0 && state[2] == 500 && state[0] == 32768 / 144 &&
              state[1] == 500 - 32768 / 144 + 1,
          "the bound keeps the newest records that fit; the oldest moves");
    size = 65536;
    QNSetLogSetting(log, QN_SETTING_BUFFER_SIZE, &size, 4);
    for (int i = 0; i < 100; ++i)
        QNReportEventArgs(log, 45, 1003, QN_TYPE_WARNING, 1, &arg);
    QNGetLogState(log, state);
    check(state[0] == 32768 / 144 + 100, "a larger bound keeps more");
    size = 32768;
    QNSetLogSetting(log, QN_SETTING_BUFFER_SIZE, &size, 4);
    QNGetLogState(log, state);
    check(state[0] == 32768 / 144 && state[2] == 600, "lowering the bound removes the oldest at once");
    QNCloseLog(log);
}

static void wrap(const char *dir)
{
    char path[512];
    snprintf(path, sizeof path, "%s/wrap.qel", dir);
    QNHANDLE log = NULL;
    QNOpenLog(path, &log);
    uint32_t next = 0xFFFFFFF0u;
    check(QNSetLogSetting(log, QN_SETTING_NEXT_ID, &next, 4) == 0, "start near the top");
    for (int i = 0; i < 40; ++i)
        QNReportEventArgs(log, 45, 1000 + (uint32_t)i, QN_TYPE_INFORMATION, 0, NULL);
    check(QNSetLogSetting(log, QN_SETTING_NEXT_ID, &next, 4) == QN_ERROR_ACCESS_DENIED,
          "the next identifier is set only on an empty log");
    uint32_t state[3];
    check(QNGetLogState(log, state) == 0 && state[0] == 40 && state[1] == 0xFFFFFFF0u && state[2] == 24,
          "16 identifiers to the top, then 1 to 24");
    QNEventRecord record;
    int steps = 0, ordered = 1;
    uint32_t expectEvent = 1039;
    for (int rc = QNReadNewest(log, &record, sizeof record); rc == 0; rc = QNReadOlder(log, &record, sizeof record)) {
        ordered &= record.event == expectEvent--;
        ++steps;
    }
    check(steps == 40 && ordered, "newest to oldest across the wrap");
    check(QNReadRecord(log, 0xFFFFFFFFu, &record, sizeof record) == 0 && record.event == 1015 &&
              QNReadNewer(log, &record, sizeof record) == 0 && record.id == 1 && record.event == 1016,
          "0xFFFFFFFF is followed by 1");
    check(QNReadRecord(log, 0, &record, sizeof record) == QN_ERROR_NOT_FOUND, "0 never names a record");
    QNCloseLog(log);
}

int main(void)
{
    const char *dir = getenv("KAVTEC_MACHINE_DIR");
    if (!dir) {
        printf("FAIL KAVTEC_MACHINE_DIR is not set\n");
        return 1;
    }
    ordinals();
    reportAndFormat();
    settings();
    sources();
    eviction(dir);
    wrap(dir);
    if (failures)
        printf("%d failures\n", failures);
    return failures ? 1 : 0;
}

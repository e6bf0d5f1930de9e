/*
 * journal32.h - the suite's event-log library (libjournal32.so).
 *
 * A log is one SQLite database file. The default log is
 * $KAVTEC_MACHINE_DIR/qnevent.qel (default /var/lib/kavtec/qnevent.qel); a
 * program shows it under the name "qnevent.qel". Any other path names a log
 * file of its own (tests point QNOpenLog at a scratch file).
 *
 * Binding: every entry is an ordinary named C function; qnJournalOrdinal(n)
 * returns the entry of ordinal n (the numbers in the comments below), or null
 * for a number without an entry, so that callers can bind by number.
 *
 * Results: 0 on success, otherwise one of the QN_ERROR_* codes, unless a
 * function says otherwise. QNErrorText gives a code's text.
 *
 * Threads and processes: every call may come from any thread. Several
 * processes may write and read one log at once; each record is written
 * whole in one transaction, and a writer killed at any point leaves a log
 * that opens and reads. Never carry a handle across fork(); the child opens
 * its own (QNReportEvent handles fork by itself).
 *
 * Storage choice: the database stays in rollback-journal mode, not WAL,
 * because a WAL database cannot be read by a user who may not write its
 * folder, and a viewer run by an ordinary user must read the root-written
 * default log. The journal is emptied (not removed) after each transaction,
 * and commits are not forced to the disk: a killed writer loses nothing, a
 * power cut may lose the last events.
 *
 * Writers: beside the log, FILE-lock holds the writers' turn and a queue of
 * reports shared by every writing process. A report is queued, and
 * whichever writer has the turn writes everything queued in one
 * transaction, so reports from several processes at once share
 * transactions. The database records which queued reports it holds, so
 * each is written exactly once, even when a writer dies anywhere. Readers
 * take short read transactions (a batch of records at a time) and never
 * hold writers up for long.
 *
 * Access: a process that may write the log file (and create its journal
 * beside it) writes; any other process opens the log read-only: reads work,
 * QNReportEvent drops its reports silently, and the calls that change the log
 * give QN_ERROR_ACCESS_DENIED.
 */
#ifndef KAVTEC_JOURNAL32_H
#define KAVTEC_JOURNAL32_H

#include <stddef.h>
#include <stdint.h>

#if defined(JOURNAL32_BUILD)
#define JOURNAL32_API __attribute__((visibility("default")))
#else
#define JOURNAL32_API
#endif
/* Every export promises not to throw: C++ callers see noexcept, C sees
 * nothing. */
#ifdef __cplusplus
#define JOURNAL32_NOEXCEPT noexcept
#else
#define JOURNAL32_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Codes ------------------------------------------------------------ */

#define QN_OK 0
#define QN_ERROR_NOT_FOUND 2          /* no such log file, source or record */
#define QN_ERROR_ACCESS_DENIED 5      /* this process may not write the log */
#define QN_ERROR_INVALID_HANDLE 6     /* null or closed handle */
#define QN_ERROR_OUT_OF_MEMORY 8
#define QN_ERROR_BAD_LOG 13           /* the file is damaged or not an event log */
#define QN_ERROR_READ_FAULT 30        /* the database could not be read */
#define QN_ERROR_WRITE_FAULT 29       /* the database could not be written */
#define QN_ERROR_NO_MORE_RECORDS 38   /* no record in that direction */
#define QN_ERROR_NOT_SUPPORTED 50     /* unknown setting number */
#define QN_ERROR_INVALID_PARAMETER 87
#define QN_ERROR_INSUFFICIENT_BUFFER 122
#define QN_ERROR_BUSY 170             /* other processes held the log too long */

/* ---- Event types and argument codes ------------------------------------ */

#define QN_TYPE_ERROR 0x0001u
#define QN_TYPE_WARNING 0x0002u
#define QN_TYPE_INFORMATION 0x0004u
#define QN_TYPE_DEBUG 0x8000u
#define QN_TYPE_ALL 0x8007u

#define QN_ARG_END 0      /* closes the argument list of QNReportEvent */
#define QN_ARG_TEXT 3     /* value: const char *, UTF-8, NUL-terminated */
#define QN_ARG_INT32 19   /* value: int32_t (passed as int) */

/* ---- Settings (QNGetSetting / QNSetSetting, 4-byte values) --------------- */

/* Bound of the log in bytes: a power of two from 32768 (32 KiB) up to
 * 1 GiB; the viewer's dialog offers 32768 << k for k = 0..5. A record counts
 * its QN_RECORD_HEADER_SIZE bytes plus its argument bytes, rounded up to 8.
 * When a new record does not fit, the oldest records are removed until it
 * does. Default 524288. */
#define QN_SETTING_BUFFER_SIZE 0x10000u
/* Mask of the event types kept; reports of other types are dropped.
 * Default QN_TYPE_ERROR | QN_TYPE_WARNING | QN_TYPE_INFORMATION (7). */
#define QN_SETTING_LOGGED_TYPES 0x10002u
/* The identifier the next record gets (1..0xFFFFFFFF). Reading it is always
 * allowed; setting it only while the log is empty (after QNClearLog or on a
 * new file), else QN_ERROR_ACCESS_DENIED. This is how a test starts a log
 * near the 2^32 wrap: clear it (or open a new file), set 0xFFFFFFF0 with
 * QNSetLogSetting, report. */
#define QN_SETTING_NEXT_ID 0x10010u

/* ---- Records ------------------------------------------------------------ */

#define QN_RECORD_SIZE 552        /* the record buffer callers pass */
#define QN_RECORD_HEADER_SIZE 40
#define QN_RECORD_DATA_SIZE 512   /* room for the encoded arguments */
#define QN_RECORD_MAGIC 0x31524e51u /* "QNR1" */
#define QN_MAX_ARGS 32            /* arguments kept per record */

#pragma pack(push, 1)

/*
 * Record buffer, as the read calls fill it (QN_RECORD_SIZE bytes; the
 * offsets the interface fixes are 8 identifier, 20 source, 28 type).
 *
 * Identifiers: the first record of a new log is 1; each record is the one
 * before plus one; after 0xFFFFFFFF comes 1 again. Identifier 0 never names
 * a record: QNGetLogState answers 0, 0 for an empty log, so a log holding a
 * single record is never mistaken for an empty one. Compare identifiers
 * with wrap-around (x is in [p, q] when p <= x <= q for p <= q, and when
 * x >= p or x <= q for q < p).
 *
 * data holds argCount arguments back to back, each one code byte, then
 * for QN_ARG_INT32 four bytes little-endian (two's complement), for
 * QN_ARG_TEXT a 16-bit little-endian byte count and that many bytes of
 * UTF-8 (no NUL). A report whose arguments do not fit is cut: texts are
 * shortened (at a character boundary, ending in "...") and arguments beyond
 * QN_MAX_ARGS are dropped.
 */
typedef struct QNEventRecord {
    uint32_t length;      /*  0: bytes of this record (header + dataSize) */
    uint32_t magic;       /*  4: QN_RECORD_MAGIC */
    uint32_t id;          /*  8: record identifier */
    uint32_t timeWritten; /* 12: UTC, seconds since 1970-01-01 (unsigned) */
    uint32_t event;       /* 16: event number */
    uint32_t source;      /* 20: source number */
    uint32_t processId;   /* 24: the reporting process */
    uint32_t type;        /* 28: QN_TYPE_* */
    uint32_t argCount;    /* 32: arguments in data */
    uint32_t dataSize;    /* 36: bytes of data used */
    uint8_t data[QN_RECORD_DATA_SIZE]; /* 40: the encoded arguments */
} QNEventRecord;

/*
 * Text buffer, as QNFormatRecord fills it (the caller passes 4096 bytes).
 * Type at offset 8 as the interface fixes. Pointers are native, so the four
 * text pointers lie at 8-byte steps from offset 16 (16 date, 24 time,
 * 32 source name, 40 message), not at 12..24 as in a 32-bit layout. They
 * point into strings of the same buffer and stay valid as long as the
 * buffer. All texts are UTF-8 and NUL-terminated.
 *   date:    the local date in the user's locale (LC_TIME, e.g. "12/20/2026")
 *   time:    the local time in the user's locale (e.g. "02:52:42 PM")
 *   source:  the registered name of the source, else its number as text
 *   message: the catalog text with %1..%n replaced by the arguments; an event
 *            without catalog text gets
 *            "Event 1000 of source 45 (no message text): 'a', 5"
 *            A message too long for the buffer is cut and ends in "...".
 */
typedef struct QNEventText {
    uint32_t length;   /*  0: bytes used in this buffer */
    uint32_t id;       /*  4: the record's identifier */
    uint32_t type;     /*  8: the record's type */
    uint32_t event;    /* 12: the record's event number */
    const char *date;    /* 16 */
    const char *time;    /* 24 */
    const char *source;  /* 32 */
    const char *message; /* 40 */
    char strings[4096 - 48]; /* 48: where the texts live */
} QNEventText;

#define QN_TEXT_SIZE ((uint32_t)sizeof(QNEventText)) /* 4096 */

/*
 * Registration of a source (QNGetSource / QNSetSource). Field mask bits:
 * QN_SOURCE_MESSAGE_FILE 1, QN_SOURCE_LOGGED 2, QN_SOURCE_VIEWED 4,
 * QN_SOURCE_NUMBER 8; QN_SOURCE_ALL 15.
 *
 * Message files are text catalogs (see below). QNFormatRecord looks for the
 * catalog of a source in this order: the registered path; the registered
 * path with its extension replaced by ".qnc" (a program may register its own
 * module, e.g. liblcs.so, and ship liblcs.qnc beside it); the catalog the
 * suite ships for that number, share/kavtec/messages/source-<number>.qnc
 * beside the library's folder (or in $KAVTEC_MESSAGE_DIR when set).
 */
typedef struct QNSourceRegistration {
    uint32_t number;          /* 0: source number */
    uint32_t logged;          /* 4: non-zero: reports of this source are kept */
    uint32_t viewed;          /* 8: non-zero: the viewer lists this source */
    char messageFile[260];    /* 12: catalog path, NUL-terminated */
} QNSourceRegistration;

#define QN_SOURCE_MESSAGE_FILE 1u
#define QN_SOURCE_LOGGED 2u
#define QN_SOURCE_VIEWED 4u
#define QN_SOURCE_NUMBER 8u
#define QN_SOURCE_ALL 15u
#define QN_SOURCE_NAME_SIZE 65    /* longest name 64 bytes */

/* Argument of QNReportEventArgs. */
typedef struct QNEventArg {
    uint32_t code;       /* QN_ARG_TEXT or QN_ARG_INT32 */
    int32_t number;      /* the value of a QN_ARG_INT32 */
    const char *text;    /* the value of a QN_ARG_TEXT (null counts as "") */
} QNEventArg;

#pragma pack(pop)

/*
 * Message catalog (one per source, UTF-8 text, installed in
 * share/kavtec/messages/):
 *
 *   QNC 1
 *   # comment lines and blank lines are skipped
 *   1000=Clock set from '%1', corrected by %2 msec.\r\n
 *
 * The first line names the format. Each entry is a decimal event number,
 * "=", and the text; \r \n \t \\ are escapes. In a text, %1..%99 insert the
 * arguments (a number in decimal), %% is one percent sign; an insert with no
 * such argument and a % at the end stay as they are written. A malformed
 * line is skipped; the rest of the file is used.
 */

/* Opaque handle of an open log. */
typedef struct QNLog *QNHANDLE;

/* Entry of ordinal n (15..38), or null. */
JOURNAL32_API void *qnJournalOrdinal(int n) JOURNAL32_NOEXCEPT;

/* The text of a QN_ERROR_* code (English, static storage, never null). */
JOURNAL32_API const char *QNErrorText(int32_t code) JOURNAL32_NOEXCEPT;

/* 15: Report an event to the default log: source number, event number, type
 * (QN_TYPE_*), then (code, value) pairs closed by QN_ARG_END. Always returns
 * 0 and never fails its caller; the report is dropped when this process may
 * not write the log, when its type or source is not logged, or when the
 * arguments are malformed (an unknown code ends the list). It waits at most
 * about a second for other writers; a report still waiting then stays
 * queued and is written by the next writer of the log (or the next process
 * that opens it for writing). */
JOURNAL32_API int32_t QNReportEvent(uint32_t source, uint32_t event, uint32_t type, ...) JOURNAL32_NOEXCEPT;
/* The same with an argument array, to the log of a handle (null: the
 * default log). Returns 0 when the report was taken (written, or dropped
 * because its type or its source is not logged), else a code:
 * QN_ERROR_ACCESS_DENIED; QN_ERROR_BUSY when it is still queued (the next
 * writer writes it); any other code when it was lost (neither written nor
 * queued). */
JOURNAL32_API int32_t QNReportEventArgs(QNHANDLE log, uint32_t source, uint32_t event, uint32_t type,
                                        uint32_t argCount, const QNEventArg *args) JOURNAL32_NOEXCEPT;

/* 16: Announce a registered source (after QNSetSource); 2 when the name is
 * not registered. 17: Release a source number (module unload); always 0. */
JOURNAL32_API int32_t QNAnnounceSource(const char *name) JOURNAL32_NOEXCEPT;
JOURNAL32_API int32_t QNReleaseSource(uint32_t source) JOURNAL32_NOEXCEPT;

/* 23: Open a log: path, or null or "" for the default log; *handle is not
 * null on success and null on failure. A missing file is created (with its
 * folder) when this process may; else QN_ERROR_NOT_FOUND. A file that is
 * not an event log gives QN_ERROR_BAD_LOG. 24: close (null is accepted). */
JOURNAL32_API int32_t QNOpenLog(const char *path, QNHANDLE *handle) JOURNAL32_NOEXCEPT;
JOURNAL32_API int32_t QNCloseLog(QNHANDLE handle) JOURNAL32_NOEXCEPT;
/* The file a handle reads (for titles); static until QNCloseLog. */
JOURNAL32_API const char *QNLogPath(QNHANDLE handle) JOURNAL32_NOEXCEPT;
/* The default log's path under the current environment, written into
 * buffer (NUL-terminated); QN_ERROR_INSUFFICIENT_BUFFER when it does not fit. */
JOURNAL32_API int32_t QNDefaultLogPath(char *buffer, uint32_t size) JOURNAL32_NOEXCEPT;

/* 33: state[0] a value callers keep but do not read (the count of records),
 * state[1] the oldest and state[2] the newest identifier, both 0 when the
 * log is empty. */
JOURNAL32_API int32_t QNGetLogState(QNHANDLE handle, uint32_t state[3]) JOURNAL32_NOEXCEPT;

/* 27, 22: the newest / oldest record into buffer (size >= QN_RECORD_SIZE).
 * 26, 25: buffer holds a record read before; replaced by the next older /
 * newer record. These answer QN_ERROR_NO_MORE_RECORDS when there is none.
 * Stepping from a record that was removed meanwhile continues with the
 * nearest record still there. 34: the record with that identifier,
 * QN_ERROR_NOT_FOUND when it is not (or no longer) in the log. */
JOURNAL32_API int32_t QNReadNewest(QNHANDLE handle, void *buffer, uint32_t size) JOURNAL32_NOEXCEPT;
JOURNAL32_API int32_t QNReadOldest(QNHANDLE handle, void *buffer, uint32_t size) JOURNAL32_NOEXCEPT;
JOURNAL32_API int32_t QNReadOlder(QNHANDLE handle, void *buffer, uint32_t size) JOURNAL32_NOEXCEPT;
JOURNAL32_API int32_t QNReadNewer(QNHANDLE handle, void *buffer, uint32_t size) JOURNAL32_NOEXCEPT;
JOURNAL32_API int32_t QNReadRecord(QNHANDLE handle, uint32_t id, void *buffer, uint32_t size) JOURNAL32_NOEXCEPT;

/* 32: Fill text (size >= QN_TEXT_SIZE, a QNEventText) from a record buffer.
 * A record buffer that is not well formed gives QN_ERROR_BAD_LOG. */
JOURNAL32_API int32_t QNFormatRecord(QNHANDLE handle, const void *record, void *text, uint32_t size) JOURNAL32_NOEXCEPT;

/* 28: Remove every record (identifiers go on from where they were).
 * 38: non-zero when this process may clear the log (it may write it). */
JOURNAL32_API int32_t QNClearLog(QNHANDLE handle) JOURNAL32_NOEXCEPT;
JOURNAL32_API int32_t QNCanClear(QNHANDLE handle) JOURNAL32_NOEXCEPT;

/* Sources and settings of the default log (the calls without a handle),
 * and of any log (the QN...Log... forms with a handle).
 * 35: the index-th registered name (in name order, without regard to case)
 * into name (size >= QN_SOURCE_NAME_SIZE); QN_ERROR_NO_MORE_RECORDS past the
 * end. The name "Parameters" is never a source.
 * 30: fields (mask) of the registration of name into reg; QN_ERROR_NOT_FOUND
 * (2) when the name is not registered.
 * 31: write the fields of mask from reg; a new name is registered (fields
 * not in the mask: logged and viewed set, no message file, the next free
 * number from 1000 on).
 * New logs hold the registrations "ChronoSet" (45) and "Localization" (43),
 * logged and viewed, with the suite's catalogs. */
JOURNAL32_API int32_t QNEnumSource(uint32_t index, char *name, uint32_t size) JOURNAL32_NOEXCEPT;
JOURNAL32_API int32_t QNGetSource(const char *name, uint32_t mask, QNSourceRegistration *reg) JOURNAL32_NOEXCEPT;
JOURNAL32_API int32_t QNSetSource(const char *name, uint32_t mask, const QNSourceRegistration *reg) JOURNAL32_NOEXCEPT;
JOURNAL32_API int32_t QNEnumLogSource(QNHANDLE handle, uint32_t index, char *name, uint32_t size) JOURNAL32_NOEXCEPT;
JOURNAL32_API int32_t QNGetLogSource(QNHANDLE handle, const char *name, uint32_t mask, QNSourceRegistration *reg) JOURNAL32_NOEXCEPT;
JOURNAL32_API int32_t QNSetLogSource(QNHANDLE handle, const char *name, uint32_t mask,
                                     const QNSourceRegistration *reg) JOURNAL32_NOEXCEPT;

/* 36: a setting (QN_SETTING_*) into buffer (size >= 4), *sizeOut = 4.
 * 37: write a setting from buffer (size 4). A value out of range gives
 * QN_ERROR_INVALID_PARAMETER, an unknown number QN_ERROR_NOT_SUPPORTED.
 * Lowering the buffer size removes the oldest records that no longer fit. */
JOURNAL32_API int32_t QNGetSetting(uint32_t setting, void *buffer, uint32_t size, uint32_t *sizeOut) JOURNAL32_NOEXCEPT;
JOURNAL32_API int32_t QNSetSetting(uint32_t setting, const void *buffer, uint32_t size) JOURNAL32_NOEXCEPT;
JOURNAL32_API int32_t QNGetLogSetting(QNHANDLE handle, uint32_t setting, void *buffer, uint32_t size,
                                      uint32_t *sizeOut) JOURNAL32_NOEXCEPT;
JOURNAL32_API int32_t QNSetLogSetting(QNHANDLE handle, uint32_t setting, const void *buffer, uint32_t size) JOURNAL32_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif

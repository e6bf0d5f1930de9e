// qnlog: the command line over the event log, for administrators and
// scripts: list (and follow) records, report an event, clear, show the
// sources, show and change the settings.
#include <kavtec/journal32.h>

#include "krb5/core/printable.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <getopt.h>
#include <sys/stat.h>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// These values travel up by plain return: a command function hands its result to main, which
// returns it as the exit status. Because success is 0, main can test the result of opening the log
// as a condition.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsageError = 2;

constexpr const char *kUsage =
    "Usage: qnlog [--log FILE] COMMAND [OPTIONS]\n"
    "\n"
    "The event log of the Kavtec suite.\n"
    "\n"
    "Commands:\n"
    "  list [--source N|NAME] [--type TYPE] [--since TIME] [-n N] [--oldest] [--follow]\n"
    "       [--format text|csv|json]\n"
    "                            print the records with their texts, newest first;\n"
    "                            --type may repeat or list types with commas;\n"
    "                            --since keeps records written at TIME or later;\n"
    "                            -n N (--lines=N) keeps the N newest of them;\n"
    "                            --oldest prints oldest first; --follow prints the\n"
    "                            records oldest first, then new ones as they come\n"
    "                            (until interrupted); --format csv (RFC 4180, a\n"
    "                            header row) or json (JSON Lines) for programs\n"
    "  report SOURCE EVENT TYPE [ARG...]\n"
    "                            write one event; an ARG that is a decimal number\n"
    "                            is stored as a number, any other as a text\n"
    "  clear                     remove every record\n"
    "  sources                   list the registered sources\n"
    "  settings [--size KB] [--types TYPES]\n"
    "                            show, or change, the log's size bound (32 to\n"
    "                            1048576 KiB, a power of two) and the logged types\n"
    "\n"
    "TYPE is error, warning, info, debug or a number (1, 2, 4, 0x8000); TYPES is\n"
    "a comma list of them, a mask such as 0x8007, or all. TIME is local time as\n"
    "YYYY-MM-DD, YYYY-MM-DD HH:MM[:SS] or YYYY-MM-DDTHH:MM[:SS], or an age such\n"
    "as 90s, 15m, 2h or 3d (that long ago). Options may come before or after the\n"
    "command; \"--\" ends them.\n"
    "\n"
    "Log: FILE, else the default log $KAVTEC_MACHINE_DIR/qnevent.qel (default\n"
    "/var/lib/kavtec/qnevent.qel).\n"
    "\n"
    "Exit status: 0 done, 1 failed (the reason goes to standard error), 2 bad usage.\n";

// Set only by the signal handlers that list installs for following. A volatile sig_atomic_t is
// what a handler may write while the interrupted loop reads it.
volatile std::sig_atomic_t interrupted = 0;

int usage(const std::string &problem)
{
    std::fprintf(stderr, "qnlog: %s\nTry 'qnlog --help' for more information.\n", problem.c_str());
    return kUsageError;
}

int failure(const std::string &message)
{
    std::fprintf(stderr, "qnlog: %s\n", message.c_str());
    return kFailed;
}

// The whole text must be one number that fits T, or nothing comes back. With uint32_t, "0x10"
// gives 16, while "12a", "-1", "4294967296" and the empty text are refused. A bare "0x" is too
// short for the prefix test, so it is read as decimal, stops at the x and fails too.
template <typename T>
std::optional<T> parseNumber(std::string_view s)
{
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    T value{};
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

struct TypeName {
    const char *name;
    uint32_t type;
};
// Order matters only for reading, where the first equal name wins. "info" and "information" give
// the same type; typeName prints its own capitalised names and does not use this table.
constexpr TypeName kTypes[] = {
    {"error", QN_TYPE_ERROR}, {"warning", QN_TYPE_WARNING}, {"info", QN_TYPE_INFORMATION},
    {"information", QN_TYPE_INFORMATION}, {"debug", QN_TYPE_DEBUG},
};

// A number is not checked against the known types, so report can pass on one that has no name
// here. Names are matched in lower case only.
std::optional<uint32_t> parseType(std::string_view s)
{
    for (const TypeName &t : kTypes)
        if (s == t.name)
            return t.type;
    return parseNumber<uint32_t>(s);
}

// "error,warning", "0x8007", "all".
std::optional<uint32_t> parseTypes(std::string_view s)
{
    // "all" counts only as the entire text. Inside a list, as in "error,all", it reaches
    // parseType, which does not know it, and the list is refused.
    if (s == "all")
        return QN_TYPE_ALL;
    uint32_t mask = 0;
    // Each round takes the text up to the next comma and drops it together with that comma: "1,4"
    // gives 1, then 4, so the mask is 5. An empty item as in "error,,info" fails, but a trailing
    // comma leaves nothing to parse and is accepted. An empty text yields mask 0, which callers
    // must judge for themselves.
    while (!s.empty()) {
        size_t comma = s.find(',');
        auto one = parseType(s.substr(0, comma));
        if (!one)
            return std::nullopt;
        mask |= *one;
        s.remove_prefix(comma == std::string_view::npos ? s.size() : comma + 1);
    }
    return mask;
}

std::string typeName(uint32_t type)
{
    switch (type) {
    case QN_TYPE_ERROR: return "Error";
    case QN_TYPE_WARNING: return "Warning";
    case QN_TYPE_INFORMATION: return "Info";
    case QN_TYPE_DEBUG: return "Debug";
    default: return std::to_string(type);
    }
}

// Bits outside the four known types are left out of the text, which is why settings prints the
// mask in hexadecimal beside it.
std::string typeList(uint32_t mask)
{
    std::string out;
    for (uint32_t t : {QN_TYPE_ERROR, QN_TYPE_WARNING, QN_TYPE_INFORMATION, QN_TYPE_DEBUG}) {
        if (mask & t) {
            if (!out.empty())
                out += ", ";
            out += typeName(t);
        }
    }
    return out.empty() ? "none" : out;
}

// Owns the log handle for the length of one command: main keeps the object on its stack, so the
// log is closed after the command function has returned. Call open once per object, since it
// overwrites the handle without closing an earlier one.
class Log {
public:
    ~Log() { QNCloseLog(handle_); }
    int open(const std::string &path)
    {
        int32_t rc = QNOpenLog(path.empty() ? nullptr : path.c_str(), &handle_);
        if (rc != QN_OK) {
            // Starts as an empty string so that the message below has something valid to print
            // even if the default path cannot be obtained.
            char fallback[4096] = "";
            QNDefaultLogPath(fallback, sizeof fallback);
            return failure("cannot open the event log " + (path.empty() ? std::string(fallback) : path) + ": " +
                           QNErrorText(rc));
        }
        return kOk;
    }
    QNHANDLE handle() const { return handle_; }
    std::string path() const { return QNLogPath(handle_); }

private:
    QNHANDLE handle_ = nullptr;
};

// --format: the lines for people, or records for other programs in the
// forms the event viewer exports: CSV (RFC 4180, a header row, CRLF) and
// JSON Lines.
enum class Format { Text, Csv, Json };

std::string csvField(const std::string &field)
{
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string out = "\"";
    for (char c : field)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

void printCsvHeader() { std::printf("Date,Time,Type,Source,Event,Data\r\n"); }

// A CSV field's lines with what a terminal would act on escaped, its line
// breaks kept.
std::string printableLines(const std::string &text)
{
    std::string out;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        out += kavtec::krb5::printableText(std::string_view(text).substr(start, end - start));
        if (end < text.size())
            out += text[end];
        start = end + 1;
    }
    return out;
}

void printRecord(QNHANDLE log, const QNEventRecord &r, Format format = Format::Text)
{
    QNEventText t;
    if (QNFormatRecord(log, &r, &t, sizeof t) != QN_OK) {
        if (format == Format::Json)
            std::printf("{\"id\":%u,\"message\":\"(record cannot be read)\"}\n", r.id);
        else if (format == Format::Csv)
            std::printf(",,,,,\"(record %u cannot be read)\"\r\n", r.id);
        else
            std::printf("%10u  (record cannot be read)\n", r.id);
        return;
    }
    // The line break that ends most catalog texts is no part of the record.
    std::string whole = t.message;
    while (!whole.empty() && (whole.back() == '\n' || whole.back() == '\r'))
        whole.pop_back();
    if (format == Format::Csv) {
        std::printf("%s,%s,%s,%s,%u,%s\r\n", csvField(printableLines(t.date)).c_str(),
                    csvField(printableLines(t.time)).c_str(), typeName(r.type).c_str(),
                    csvField(printableLines(t.source)).c_str(), r.event, csvField(printableLines(whole)).c_str());
        return;
    }
    if (format == Format::Json) {
        char utc[32];
        const time_t written = time_t(r.timeWritten);
        tm parts{};
        ::gmtime_r(&written, &parts);
        std::strftime(utc, sizeof utc, "%Y-%m-%dT%H:%M:%SZ", &parts);
        std::printf("{\"id\":%u,\"time\":\"%s\",\"date\":%s,\"localTime\":%s,\"type\":%s,\"source\":%s,"
                    "\"event\":%u,\"message\":%s}\n",
                    r.id, utc, jsonString(t.date).c_str(), jsonString(t.time).c_str(), jsonString(typeName(r.type)).c_str(),
                    jsonString(t.source).c_str(), r.event, jsonString(whole).c_str());
        return;
    }
    std::string message = t.message;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    // Further lines of a message are indented under its first. Within a
    // line, what an event's arguments brought (terminal controls, other
    // control characters, bidirectional overrides) is shown escaped.
    std::string text;
    for (size_t start = 0; start <= message.size();) {
        size_t end = message.find('\n', start);
        if (end == std::string::npos)
            end = message.size();
        size_t lineEnd = end > start && message[end - 1] == '\r' ? end - 1 : end;
        if (start > 0)
            text += "\n            ";
        text += kavtec::krb5::printableText(std::string_view(message).substr(start, lineEnd - start));
        start = end + 1;
    }
    std::printf("%10u  %s %s  %-7s  %-15s %6u  %s\n", r.id, t.date, t.time, typeName(r.type).c_str(),
                kavtec::krb5::printableText(t.source).c_str(), r.event, text.c_str());
}

struct ListOptions {
    std::optional<uint32_t> source;
    std::string sourceName; // a name to look up in the log, when given so
    uint32_t types = 0;     // 0: all
    std::optional<uint32_t> since; // UTC seconds since 1970
    std::optional<uint32_t> count; // the newest N that pass
    bool oldestFirst = false;
    bool follow = false;
    Format format = Format::Text;
};

bool passes(const ListOptions &o, const QNEventRecord &r)
{
    return (!o.source || r.source == *o.source) && (o.types == 0 || (r.type & o.types) != 0)
        && (!o.since || r.timeWritten >= *o.since);
}

// "2027-01-02", "2027-01-02 08:30", "2027-01-02T08:30:15" (local time), or
// an age: "90s", "15m", "2h", "3d".
std::optional<uint32_t> parseSince(const std::string &s)
{
    if (!s.empty() && std::strchr("smhd", s.back())) {
        auto n = parseNumber<uint32_t>(std::string_view(s).substr(0, s.size() - 1));
        if (!n)
            return std::nullopt;
        const uint64_t unit = s.back() == 's' ? 1 : s.back() == 'm' ? 60 : s.back() == 'h' ? 3600 : 86400;
        const uint64_t age = uint64_t(*n) * unit;
        const uint64_t now = uint64_t(::time(nullptr));
        return uint32_t(age >= now ? 0 : now - age);
    }
    for (const char *format : {"%Y-%m-%d %H:%M:%S", "%Y-%m-%dT%H:%M:%S", "%Y-%m-%d %H:%M", "%Y-%m-%dT%H:%M",
                               "%Y-%m-%d"}) {
        tm t{};
        t.tm_isdst = -1;
        const char *end = ::strptime(s.c_str(), format, &t);
        if (!end || *end)
            continue;
        // Records carry 32-bit times: earlier or later ones select all or none.
        time_t when = ::mktime(&t);
        if (when == time_t(-1) && t.tm_year < 70)
            return 0u;
        return when < 0 ? 0u : uint64_t(when) > UINT32_MAX ? UINT32_MAX : uint32_t(when);
    }
    return std::nullopt;
}

int list(QNHANDLE log, ListOptions o)
{
    if (!o.sourceName.empty()) {
        QNSourceRegistration reg{};
        if (QNGetLogSource(log, o.sourceName.c_str(), QN_SOURCE_NUMBER, &reg) != QN_OK)
            return usage("no source of that name is registered in this log: " + o.sourceName);
        o.source = reg.number;
    }
    QNEventRecord r;
    bool oldestFirst = o.oldestFirst || o.follow;
    int rc;
    // With a count, the oldest record to print is the count-th newest that
    // passes; printing oldest first starts there.
    uint32_t first = 0;
    if (o.count) {
        uint32_t seen = 0;
        for (rc = QNReadNewest(log, &r, sizeof r); rc == QN_OK && seen < *o.count; rc = QNReadOlder(log, &r, sizeof r))
            if (passes(o, r)) {
                ++seen;
                first = r.id;
            }
        if (rc != QN_OK && rc != QN_ERROR_NO_MORE_RECORDS)
            return failure(std::string("reading the log: ") + QNErrorText(rc));
    }
    uint32_t last = 0, printed = 0;
    if (oldestFirst && o.count && first != 0 && QNReadRecord(log, first, &r, sizeof r) == QN_OK)
        rc = QN_OK;
    else
        rc = oldestFirst ? QNReadOldest(log, &r, sizeof r) : QNReadNewest(log, &r, sizeof r);
    const bool none = o.count && *o.count == 0;
    if (o.format == Format::Csv)
        printCsvHeader();
    for (; rc == QN_OK; rc = oldestFirst ? QNReadNewer(log, &r, sizeof r) : QNReadOlder(log, &r, sizeof r)) {
        last = r.id;
        if (none || !passes(o, r))
            continue;
        if (!oldestFirst && o.count && printed == *o.count)
            break;
        printRecord(log, r, o.format);
        ++printed;
    }
    if (rc != QN_OK && rc != QN_ERROR_NO_MORE_RECORDS)
        return failure(std::string("reading the log: ") + QNErrorText(rc));
    if (!o.follow)
        return kOk;
    std::fflush(stdout);
    std::signal(SIGINT, [](int) { interrupted = 1; });
    std::signal(SIGTERM, [](int) { interrupted = 1; });
    while (!interrupted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        uint32_t state[3];
        if (QNGetLogState(log, state) != QN_OK || state[2] == last)
            continue;
        // Go on after the last record shown; when it is gone (cleared, or
        // overwritten), from the oldest there is.
        rc = last && QNReadRecord(log, last, &r, sizeof r) == QN_OK ? QNReadNewer(log, &r, sizeof r)
                                                                     : QNReadOldest(log, &r, sizeof r);
        for (; rc == QN_OK; rc = QNReadNewer(log, &r, sizeof r)) {
            if (passes(o, r))
                printRecord(log, r, o.format);
            last = r.id;
        }
        std::fflush(stdout);
    }
    return kOk;
}

int report(QNHANDLE log, const std::vector<std::string> &args)
{
    if (args.size() < 3)
        return usage("report needs SOURCE EVENT TYPE");
    auto source = parseNumber<uint32_t>(args[0]);
    auto event = parseNumber<uint32_t>(args[1]);
    auto type = parseType(args[2]);
    if (!source)
        return usage("not a source number: " + args[0]);
    if (!event)
        return usage("not an event number: " + args[1]);
    if (!type)
        return usage("not an event type: " + args[2]);
    std::vector<QNEventArg> values;
    for (size_t i = 3; i < args.size(); ++i) {
        const std::string &a = args[i];
        int32_t n = 0;
        const char *begin = a.c_str();
        auto [end, ec] = std::from_chars(begin, begin + a.size(), n, 10);
        bool number = !a.empty() && ec == std::errc() && end == begin + a.size() && (a[0] != '-' || a.size() > 1);
        values.push_back(number ? QNEventArg{QN_ARG_INT32, n, nullptr} : QNEventArg{QN_ARG_TEXT, 0, a.c_str()});
    }
    if (values.size() > QN_MAX_ARGS)
        std::fprintf(stderr, "qnlog: warning: only the first %d arguments are kept\n", QN_MAX_ARGS);

    uint32_t logged = 0, size = 0;
    if (QNGetLogSetting(log, QN_SETTING_LOGGED_TYPES, &logged, 4, &size) == QN_OK && (logged & *type) == 0)
        std::fprintf(stderr, "qnlog: warning: %s events are not logged (see 'qnlog settings --types')\n",
                     typeName(*type).c_str());
    char name[QN_SOURCE_NAME_SIZE];
    for (uint32_t i = 0; QNEnumLogSource(log, i, name, sizeof name) == QN_OK; ++i) {
        QNSourceRegistration reg{};
        if (QNGetLogSource(log, name, QN_SOURCE_ALL, &reg) == QN_OK && reg.number == *source && !reg.logged)
            std::fprintf(stderr, "qnlog: warning: logging is off for source %s (%u)\n", name, *source);
    }
    int32_t rc = QNReportEventArgs(log, *source, *event, *type, uint32_t(values.size()), values.data());
    if (rc == QN_ERROR_BUSY)
        return failure("the log is busy; the event is queued and will be written by the next writer");
    if (rc == QN_ERROR_ACCESS_DENIED)
        return failure("cannot write the event: " + std::string(QNErrorText(rc)));
    if (rc != QN_OK)
        return failure("the event was lost: it could neither be written nor queued (" + std::string(QNErrorText(rc))
                       + ")");
    return kOk;
}

int clear(QNHANDLE log)
{
    // The count has to be taken before clearing. It stays 0 if the state cannot be read, which
    // does not stop the clearing.
    uint32_t state[3] = {};
    QNGetLogState(log, state);
    int32_t rc = QNClearLog(log);
    if (rc != QN_OK)
        return failure("cannot clear the log: " + std::string(QNErrorText(rc)));
    std::printf("Cleared %u records.\n", state[0]);
    return kOk;
}

int sources(QNHANDLE log)
{
    std::printf("%-24s %8s  %-6s  %-6s  %s\n", "NAME", "NUMBER", "LOGGED", "VIEWED", "MESSAGE FILE");
    char name[QN_SOURCE_NAME_SIZE];
    int32_t rc;
    uint32_t i = 0;
    for (; (rc = QNEnumLogSource(log, i, name, sizeof name)) == QN_OK; ++i) {
        QNSourceRegistration reg{};
        // A source whose details cannot be read is skipped, and the loop still moves on because
        // the index advances in the for statement.
        if (QNGetLogSource(log, name, QN_SOURCE_ALL, &reg) != QN_OK)
            continue;
        std::printf("%-24s %8u  %-6s  %-6s  %s\n", name, reg.number, reg.logged ? "yes" : "no",
                    reg.viewed ? "yes" : "no", reg.messageFile);
    }
    if (rc != QN_ERROR_NO_MORE_RECORDS)
        return failure(std::string("reading the sources: ") + QNErrorText(rc));
    return kOk;
}

int settings(QNHANDLE log, std::optional<uint32_t> sizeKb, std::optional<uint32_t> types)
{
    if (sizeKb) {
        // Relies on main's limit of 1048576: that times 1024 is 1073741824, which fits 32 bits,
        // whereas 4194304 would wrap to 0.
        uint32_t bytes = *sizeKb * 1024u;
        int32_t rc = QNSetLogSetting(log, QN_SETTING_BUFFER_SIZE, &bytes, 4);
        if (rc == QN_ERROR_INVALID_PARAMETER)
            return usage("the size must be a power of two from 32 to 1048576 KiB");
        if (rc != QN_OK)
            return failure("cannot change the size: " + std::string(QNErrorText(rc)));
    }
    // Changes are applied one after the other, size first, so a refused type mask leaves a new
    // size in force.
    if (types) {
        int32_t rc = QNSetLogSetting(log, QN_SETTING_LOGGED_TYPES, &*types, 4);
        if (rc == QN_ERROR_INVALID_PARAMETER)
            return usage("the types must be among error, warning, info and debug (mask 0x8007)");
        if (rc != QN_OK)
            return failure("cannot change the logged types: " + std::string(QNErrorText(rc)));
    }
    // Everything is read back from the log after the changes, so the output shows what it now
    // holds. The first failed read skips the remaining ones and its code is reported.
    uint32_t bytes = 0, mask = 0, next = 0, size = 0;
    int32_t rc = QNGetLogSetting(log, QN_SETTING_BUFFER_SIZE, &bytes, 4, &size);
    if (rc == QN_OK)
        rc = QNGetLogSetting(log, QN_SETTING_LOGGED_TYPES, &mask, 4, &size);
    if (rc == QN_OK)
        rc = QNGetLogSetting(log, QN_SETTING_NEXT_ID, &next, 4, &size);
    if (rc != QN_OK)
        return failure("cannot read the settings: " + std::string(QNErrorText(rc)));
    uint32_t state[3] = {};
    QNGetLogState(log, state);
    std::printf("Log:             %s\n", QNLogPath(log));
    std::printf("Size bound:      %u KiB\n", bytes / 1024);
    std::printf("Logged types:    %s (0x%04x)\n", typeList(mask).c_str(), mask);
    std::printf("Records:         %u (identifiers %u to %u)\n", state[0], state[1], state[2]);
    std::printf("Next identifier: %u\n", next);
    return kOk;
}

// Options of every command; which command each belongs to is checked once
// the command is known.
enum Option { OPT_LOG = 256, OPT_SOURCE, OPT_TYPE, OPT_OLDEST, OPT_SINCE, OPT_SIZE, OPT_TYPES, OPT_FORMAT };

const option kOptions[] = {
    {"help", no_argument, nullptr, 'h'},       {"log", required_argument, nullptr, OPT_LOG},
    {"source", required_argument, nullptr, OPT_SOURCE}, {"type", required_argument, nullptr, OPT_TYPE},
    {"oldest", no_argument, nullptr, OPT_OLDEST}, {"follow", no_argument, nullptr, 'f'},
    {"since", required_argument, nullptr, OPT_SINCE}, {"lines", required_argument, nullptr, 'n'},
    {"size", required_argument, nullptr, OPT_SIZE}, {"types", required_argument, nullptr, OPT_TYPES},
    {"format", required_argument, nullptr, OPT_FORMAT},
    {nullptr, 0, nullptr, 0},
};

} // namespace

int main(int argc, char **argv)
{
    std::string logFile;
    std::vector<std::string> words;
    ListOptions listOptions;
    std::optional<uint32_t> sizeKb, types;
    bool listOnlyGiven = false;
    ::opterr = 0; // our own messages, in our own form
    // The arguments of "report" may look like options ("-1500"): options
    // end at "report"; every other command takes them anywhere.
    std::vector<char *> args(argv, argv + argc);
    for (int pass = 0; pass < 2; ++pass) {
        ::optind = 0;
        const char *shortOptions = pass == 0 ? "+:hfn:" : ":hfn:";
        int count = int(args.size());
        for (int c; (c = ::getopt_long(count, args.data(), shortOptions, kOptions, nullptr)) != -1;) {
            const std::string value = optarg ? optarg : "";
            switch (c) {
            case 'h':
                std::fputs(kUsage, stdout);
                return kOk;
            case OPT_LOG:
                if (value.empty())
                    return usage("--log needs a file");
                logFile = value;
                break;
            case OPT_SOURCE:
                listOnlyGiven = true;
                if (auto n = parseNumber<uint32_t>(value))
                    listOptions.source = n;
                else if (!value.empty() && value.size() < QN_SOURCE_NAME_SIZE)
                    listOptions.sourceName = value;
                else
                    return usage("--source needs a source number or name");
                break;
            case OPT_TYPE: {
                auto t = parseTypes(value);
                if (!t || *t == 0)
                    return usage("--type needs error, warning, info, debug or a number");
                listOptions.types |= *t;
                listOnlyGiven = true;
                break;
            }
            case OPT_OLDEST:
                listOptions.oldestFirst = listOnlyGiven = true;
                break;
            case OPT_FORMAT:
                if (value == "text")
                    listOptions.format = Format::Text;
                else if (value == "csv")
                    listOptions.format = Format::Csv;
                else if (value == "json")
                    listOptions.format = Format::Json;
                else
                    return usage("--format needs text, csv or json");
                listOnlyGiven = true;
                break;
            case 'f':
                listOptions.follow = listOnlyGiven = true;
                break;
            case OPT_SINCE:
                listOptions.since = parseSince(value);
                if (!listOptions.since)
                    return usage("--since needs a time (YYYY-MM-DD[ HH:MM[:SS]]) or an age (90s, 15m, 2h, 3d): "
                                 + value);
                listOnlyGiven = true;
                break;
            case 'n':
                listOptions.count = parseNumber<uint32_t>(value);
                if (!listOptions.count)
                    return usage("-n needs a number of records");
                listOnlyGiven = true;
                break;
            case OPT_SIZE: {
                auto n = parseNumber<uint32_t>(value);
                if (!n || *n > 1048576)
                    return usage("--size needs a size in KiB");
                sizeKb = n;
                break;
            }
            case OPT_TYPES: {
                auto t = parseTypes(value);
                if (!t)
                    return usage("--types needs a list of types or a mask");
                types = t;
                break;
            }
            case ':':
                return usage(std::string("option ") + args[size_t(::optind - 1)] + " needs a value");
            default:
                return usage("unknown option " + std::string(args[size_t(::optind - 1)]));
            }
        }
        if (pass == 0) {
            // args[optind] is the command (if any): report keeps the rest
            // as it stands; others go through the options once more.
            if (::optind >= count)
                break;
            if (std::string(args[size_t(::optind)]) == "report") {
                for (int i = ::optind; i < count; ++i)
                    words.push_back(args[size_t(i)]);
                break;
            }
            std::vector<char *> rest = {argv[0]};
            rest.insert(rest.end(), args.begin() + ::optind, args.end());
            args = rest;
            continue;
        }
        for (int i = ::optind; i < count; ++i)
            words.push_back(args[size_t(i)]);
    }
    if (words.empty())
        return usage("no command given");
    const std::string command = words[0];
    std::vector<std::string> rest(words.begin() + 1, words.end());
    if (listOnlyGiven && command != "list")
        return usage("--source, --type, --since, -n, --oldest, --follow and --format belong to list");
    if ((sizeKb || types) && command != "settings")
        return usage("--size and --types belong to settings");
    if (command != "report" && !rest.empty())
        return usage("unexpected argument " + rest[0]);
    if (command != "list" && command != "report" && command != "clear" && command != "sources" &&
        command != "settings")
        return usage("unknown command " + command);

    // Reading a log that is not there must not make one.
    struct stat st{};
    const bool readsOnly = command == "list" || command == "sources" || (command == "settings" && !sizeKb && !types);
    if (readsOnly && !logFile.empty() && ::stat(logFile.c_str(), &st) != 0 && errno == ENOENT)
        return failure("cannot open the event log " + logFile + ": " + std::strerror(ENOENT));

    Log log;
    if (int rc = log.open(logFile))
        return rc;
    if (command == "list")
        return list(log.handle(), listOptions);
    if (command == "report")
        return report(log.handle(), rest);
    if (command == "clear")
        return clear(log.handle());
    if (command == "sources")
        return sources(log.handle());
    return settings(log.handle(), sizeKb, types);
}

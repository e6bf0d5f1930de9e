// qnlog: the command line over the event log, for administrators and
// scripts: list (and follow) records, report an event, clear, show the
// sources, show and change the settings.
#include <kavtec/journal32.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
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
    "  list [--source N] [--type TYPE] [--oldest] [--follow]\n"
    "                            print the records with their texts, newest first;\n"
    "                            --type may repeat or list types with commas;\n"
    "                            --oldest prints oldest first; --follow prints the\n"
    "                            records oldest first, then new ones as they come\n"
    "                            (until interrupted)\n"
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
    "a comma list of them, a mask such as 0x8007, or all.\n"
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

void printRecord(QNHANDLE log, const QNEventRecord &r)
{
    QNEventText t;
    // A record that cannot be formatted still gets a line with its identifier, and the caller goes
    // on with the next one.
    if (QNFormatRecord(log, &r, &t, sizeof t) != QN_OK) {
        std::printf("%10u  (record cannot be read)\n", r.id);
        return;
    }
    std::string message = t.message;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    // Further lines of a message are indented under its first.
    std::string text;
    // The carriage return of a CR LF pair is dropped and each line feed is followed by the indent,
    // so "a\r\nb" prints as "a" with an indented "b" below. Trailing line ends were removed first;
    // otherwise the record would end in a blank, indented line.
    for (size_t i = 0; i < message.size(); ++i) {
        if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n')
            continue;
        text += message[i];
        if (message[i] == '\n')
            text += "            ";
    }
    std::printf("%10u  %s %s  %-7s  %-15s %6u  %s\n", r.id, t.date, t.time, typeName(r.type).c_str(), t.source,
                r.event, text.c_str());
}

struct ListOptions {
    // Optional rather than 0 for "no filter", so that a source numbered 0 can still be asked for.
    std::optional<uint32_t> source;
    uint32_t types = 0; // 0: all
    bool oldestFirst = false;
    bool follow = false;
};

bool passes(const ListOptions &o, const QNEventRecord &r)
{
    // Types are compared by bits: a filter of 3 lets types 1 and 2 through and holds back 4.
    return (!o.source || r.source == *o.source) && (o.types == 0 || (r.type & o.types) != 0);
}

int list(QNHANDLE log, const ListOptions &o)
{
    QNEventRecord r;
    // Following needs ascending order even without --oldest: last must end up as the newest
    // identifier, the point from which the polling goes on.
    bool oldestFirst = o.oldestFirst || o.follow;
    int rc = oldestFirst ? QNReadOldest(log, &r, sizeof r) : QNReadNewest(log, &r, sizeof r);
    uint32_t last = 0;
    // r is both the result and the position: the next read starts from the record it holds, so it
    // must not be altered between steps.
    for (; rc == QN_OK; rc = oldestFirst ? QNReadNewer(log, &r, sizeof r) : QNReadOlder(log, &r, sizeof r)) {
        if (passes(o, r))
            printRecord(log, r);
        // Filtered records count as well. If only printed ones did, a newest record that fails the
        // filter would make each later poll read again although nothing had been added.
        last = r.id;
    }
    // Running out of records is the normal end of the loop; other codes mean that the listing is
    // incomplete.
    if (rc != QN_ERROR_NO_MORE_RECORDS)
        return failure(std::string("reading the log: ") + QNErrorText(rc));
    if (!o.follow)
        return kOk;
    // Output to a pipe or file is held in a buffer, so it is flushed here and after each batch;
    // otherwise a reader would wait for new records until the buffer filled.
    std::fflush(stdout);
    // Until this point an interrupt ends the program in the default way. From here on it only sets
    // the flag, so the loop finishes its pass and the log is closed through the normal return.
    std::signal(SIGINT, [](int) { interrupted = 1; });
    std::signal(SIGTERM, [](int) { interrupted = 1; });
    while (!interrupted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        uint32_t state[3];
        // state[2] is the newest identifier; when it equals last there is nothing to read. A
        // failed state query is treated the same way and tried again after the next pause.
        if (QNGetLogState(log, state) != QN_OK || state[2] == last)
            continue;
        // Go on after the last record shown; when it is gone (cleared, or
        // overwritten), from the oldest there is.
        rc = last && QNReadRecord(log, last, &r, sizeof r) == QN_OK ? QNReadNewer(log, &r, sizeof r)
                                                                     : QNReadOldest(log, &r, sizeof r);
        // An error here ends only this pass. As last then still differs from the newest
        // identifier, the next poll picks up after the last record read.
        for (; rc == QN_OK; rc = QNReadNewer(log, &r, sizeof r)) {
            if (passes(o, r))
                printRecord(log, r);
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
        // Must stay a reference: the text arguments below keep a pointer into this string, and
        // args has to outlive the call that writes the event.
        const std::string &a = args[i];
        int32_t n = 0;
        const char *begin = a.c_str();
        auto [end, ec] = std::from_chars(begin, begin + a.size(), n, 10);
        // Only a complete decimal that fits 32 signed bits becomes a number: "-5" and "007" do,
        // while "+5", "0x10", "2147483648" and the empty text are stored as text.
        bool number = !a.empty() && ec == std::errc() && end == begin + a.size() && (a[0] != '-' || a.size() > 1);
        values.push_back(number ? QNEventArg{QN_ARG_INT32, n, nullptr} : QNEventArg{QN_ARG_TEXT, 0, a.c_str()});
    }
    if (values.size() > QN_MAX_ARGS)
        std::fprintf(stderr, "qnlog: warning: only the first %d arguments are kept\n", QN_MAX_ARGS);

    uint32_t logged = 0, size = 0;
    // This and the source check below only warn; the event is still handed to the log. Type 0
    // shares no bit with any mask, so it draws the warning whenever the setting can be read.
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
    // Busy gives status 1 like other errors, yet the event is already queued, so running the
    // command again would add a second one.
    if (rc == QN_ERROR_BUSY)
        return failure("the log is busy; the event is queued and will be written by the next writer");
    if (rc != QN_OK)
        return failure("cannot write the event: " + std::string(QNErrorText(rc)));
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

} // namespace

int main(int argc, char **argv)
{
    std::string logFile;
    std::vector<std::string> words;
    ListOptions listOptions;
    std::optional<uint32_t> sizeKb, types;
    bool listTypesGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i past the value, so the outer loop does not see it as a word. The next argument
        // is taken whatever it looks like: "--log --oldest" names a file "--oldest".
        auto value = [&](const char *) -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return kOk;
        }
        if (a == "--") {
            for (++i; i < argc; ++i)
                words.push_back(argv[i]);
            break;
        }
        if (a == "--log") {
            auto v = value("--log");
            if (!v || v->empty())
                return usage("--log needs a file");
            logFile = *v;
            continue;
        }
        // Has to come before the other options are tested, so that "report 5 7 error -3" keeps
        // "-3" as an argument. --help, --log and "--" are handled above and keep their meaning
        // even after report; such texts can be passed as arguments after "--".
        if (a.size() > 1 && a[0] == '-' && !words.empty() && words[0] == "report") {
            words.push_back(a); // arguments of an event may look like options
            continue;
        }
        if (a == "--source") {
            auto v = value("--source");
            auto n = v ? parseNumber<uint32_t>(*v) : std::nullopt;
            if (!n)
                return usage("--source needs a source number");
            listOptions.source = n;
        } else if (a == "--type") {
            auto v = value("--type");
            auto t = v ? parseTypes(*v) : std::nullopt;
            // Mask 0 is refused because ListOptions reads 0 as all types. Repeated options add up:
            // error and then info gives 5.
            if (!t || *t == 0)
                return usage("--type needs error, warning, info, debug or a number");
            listOptions.types |= *t;
            listTypesGiven = true;
        } else if (a == "--oldest") {
            listOptions.oldestFirst = true;
        } else if (a == "--follow" || a == "-f") {
            listOptions.follow = true;
        } else if (a == "--size") {
            auto v = value("--size");
            auto n = v ? parseNumber<uint32_t>(*v) : std::nullopt;
            // Only the upper limit is checked here, to keep the later conversion to bytes in
            // range; the log itself judges the power of two and the minimum.
            if (!n || *n > 1048576)
                return usage("--size needs a size in KiB");
            sizeKb = n;
        } else if (a == "--types") {
            auto v = value("--types");
            auto t = v ? parseTypes(*v) : std::nullopt;
            if (!t)
                return usage("--types needs a list of types or a mask");
            types = t;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage("unknown option " + a);
        } else {
            words.push_back(a);
        }
    }
    if (words.empty())
        return usage("no command given");
    const std::string command = words[0];
    std::vector<std::string> rest(words.begin() + 1, words.end());
    // Options are accepted in any position, even before the command, so whether they belong to it
    // can be judged only once all words are known. These checks come before the log is opened, so
    // a usage error found here does not touch it.
    bool listOnly = listOptions.source || listTypesGiven || listOptions.oldestFirst || listOptions.follow;
    if (listOnly && command != "list")
        return usage("--source, --type, --oldest and --follow belong to list");
    if ((sizeKb || types) && command != "settings")
        return usage("--size and --types belong to settings");
    if (command != "report" && !rest.empty())
        return usage("unexpected argument " + rest[0]);
    if (command != "list" && command != "report" && command != "clear" && command != "sources" &&
        command != "settings")
        return usage("unknown command " + command);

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
    // Only settings can get here, since unknown commands were turned away before the log was
    // opened. A new command needs an entry in that check as well as a branch above this line.
    return settings(log.handle(), sizeKb, types);
}

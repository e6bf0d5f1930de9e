// qnlog, the real program, on a scratch log.
#include "journal/journal_fixture.h"

#include <algorithm>
#include <fcntl.h>
#include <poll.h>

using namespace kavtec::test;

namespace {

struct Outcome {
    // The program's exit code, or -1 if it did not end by exiting.
    int status;
    std::string out, err;
};

// Each test gets a scratch log of its own, and all the run() calls within a test share it, so
// records written by one command are seen by the next.
class Qnlog : public JournalTest {
protected:
    // Runs qnlog with args (and --log on the scratch log) and collects its output.
    Outcome run(const std::vector<std::string> &args, bool withLog = true)
    {
        std::string command = std::string(KAVTEC_BINARY_DIR) + "/platform/qnlog/qnlog";
        // Tests that pass their own --log turn this off, so the command line names one log only.
        if (withLog)
            command += " --log '" + logPath() + "'";
        // Single quotes keep spaces, double quotes and control bytes from the shell. An argument
        // must not contain a single quote itself, as that would end the quoting.
        for (const std::string &a : args)
            command += " '" + a + "'";
        std::string errFile = root() + "/stderr";
        // popen gives one pipe, which carries standard output. Standard error goes to a file that
        // each run overwrites, so neither stream can block the other.
        command += " 2>'" + errFile + "'";
        Outcome r;
        FILE *p = ::popen(command.c_str(), "r");
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            r.out.append(buffer, n);
        // pclose waits for the command to end, so the error file is complete when it is read
        // below.
        int status = ::pclose(p);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        FILE *e = std::fopen(errFile.c_str(), "r");
        // If the file could not be opened, err stays empty.
        while (e && (n = std::fread(buffer, 1, sizeof buffer, e)) > 0)
            r.err.append(buffer, n);
        if (e)
            std::fclose(e);
        return r;
    }
};

TEST_F(Qnlog, CommandsWorkAndFailClearly)
{
    // The rows run in order on one log and depend on each other. The first three reports write
    // records, while the debug event and the refused commands add none, which is why the last row
    // clears exactly 3. A new row that reports successfully changes that number.
    struct Case {
        std::vector<std::string> args;
        int status;
        // This text and the next are looked for as substrings, so a row gives only the telling
        // part of the output.
        const char *out; // expected in standard output (or "" for none)
        const char *err; // expected in standard error
    } cases[] = {
        {{"report", "45", "1000", "info", "time.example", "-1500"}, 0, "", ""},
        {{"report", "45", "1009", "2", "Could not connect to Time server."}, 0, "", ""},
        {{"report", "45", "1002", "error", "--not-an-option"}, 0, "", ""},
        {{"report", "45", "7", "debug"}, 0, "", "Debug events are not logged"},
        {{"list"}, 0, "Clock set from 'time.example', corrected by -1500 msec.", ""},
        {{"list", "--type", "warning"}, 0, "Clock was not set. Could not connect to Time server.", ""},
        {{"list", "--source", "43"}, 0, "", ""},
        {{"sources"}, 0, "ChronoSet                      45  yes     yes", ""},
        {{"settings", "--size", "64", "--types", "error,warning"}, 0, "Logged types:    Error, Warning (0x0003)", ""},
        {{"settings"}, 0, "Size bound:      64 KiB", ""},
        {{"report", "45", "1000", "fatal"}, 2, "", "not an event type: fatal"},
        {{"report", "forty", "1000", "1"}, 2, "", "not a source number"},
        {{"report", "45"}, 2, "", "report needs SOURCE EVENT TYPE"},
        {{"settings", "--size", "48"}, 2, "", "power of two"},
        {{"list", "--size", "64"}, 2, "", "belong to settings"},
        {{"frobnicate"}, 2, "", "unknown command frobnicate"},
        {{"clear"}, 0, "Cleared 3 records.", ""},
    };
    for (const Case &c : cases) {
        Outcome r = run(c.args);
        // Names the row in a failure message by its command and first argument, such as "report
        // 45".
        std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << what << "\n" << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << what << "\n" << r.err;
    }

    Outcome listed = run({"list"});
    EXPECT_EQ(listed.out, "") << "cleared";

    // The text argument that looked like an option was kept as a text, and
    // the number as a number.
    QNHANDLE log = open(logPath());
    // The second argument is a text where the first row above gave a number; the message must take
    // it as it stands.
    QNEventArg args[2] = {{QN_ARG_TEXT, 0, "srv"}, {QN_ARG_TEXT, 0, "12x"}};
    QNReportEventArgs(log, 45, 1000, QN_TYPE_ERROR, 2, args);
    QNCloseLog(log);
    EXPECT_NE(run({"list"}).out.find("Clock set from 'srv', corrected by 12x msec."), std::string::npos);

    std::string foreign = root() + "/foreign.qel";
    FILE *f = std::fopen(foreign.c_str(), "w");
    std::fputs("not a log\n", f);
    std::fclose(f);
    // Exit status 1 means the log could not be used; the rows above show 2 for a command line that
    // is wrong.
    Outcome bad = run({"--log", foreign, "list"}, false);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("not an event log"), std::string::npos) << bad.err;
}

TEST_F(Qnlog, FollowShowsNewRecordsAsTheyCome)
{
    QNHANDLE log = open(logPath());
    // Written before the program starts, so seeing it proves the follower is running and has
    // listed what was there. Only then is the later record a test of following.
    QNReportEventArgs(log, 45, 1007, QN_TYPE_WARNING, 0, nullptr);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    std::string program = std::string(KAVTEC_BINARY_DIR) + "/platform/qnlog/qnlog";
    std::string path = logPath();
    // run() waits for the program to end, which --follow does not do by itself, so this test
    // starts the program directly and reads its pipe.
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::execl(program.c_str(), "qnlog", "--log", path.c_str(), "list", "--follow", nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    // Output is gathered across reads, so a text split between two of them is still found.
    std::string seen;
    auto readUntil = [&](const char *text) {
        // At most 100 waits of 100 ms, about 10 seconds in all. If the program has ended, poll
        // returns at once and read gives nothing, so the tries run out quickly.
        for (int i = 0; i < 100 && seen.find(text) == std::string::npos; ++i) {
            pollfd p = {out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) == 1) {
                char buffer[1024];
                ssize_t n = ::read(out[0], buffer, sizeof buffer);
                if (n > 0)
                    seen.append(buffer, size_t(n));
            }
        }
        return seen.find(text) != std::string::npos;
    };
    EXPECT_TRUE(readUntil("NTP time could not be used.")) << seen;
    QNEventArg server = {QN_ARG_TEXT, 0, "late.example"};
    // Reported from this process while the program follows the same log from another.
    QNReportEventArgs(log, 45, 1006, QN_TYPE_WARNING, 1, &server);
    EXPECT_TRUE(readUntil("NTP packets not received from 'late.example'.")) << seen;
    ::kill(child, SIGTERM);
    // SIGTERM has to end the program in an orderly way with status 0; dying from the signal would
    // fail here.
    EXPECT_EQ(reap(child), 0);
    ::close(out[0]);
    QNCloseLog(log);
}

// What an event's arguments carry is shown, never obeyed: escape
// sequences and bidirectional overrides come out escaped.
TEST_F(Qnlog, ListEscapesWhatArgumentsCarry)
{
    ASSERT_EQ(run({"report", "45", "1003", "warning", "evil\x1b]0;owned\x07\x1b[2J.example"}).status, 0);
    // The literal is split because a hex escape takes in as many hex digits as follow, and the "e"
    // of "exe" is one.
    ASSERT_EQ(run({"report", "45", "1004", "warning", "gpj.\xe2\x80\xae" "exe.example"}).status, 0);
    Outcome r = run({"list"});
    EXPECT_EQ(r.status, 0);
    // No raw escape byte may appear anywhere in the output, not only in the message checked next.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Could not resolve 'evil\\x1b]0;owned\\x07\\x1b[2J.example'"), std::string::npos) << r.out;
    // The override is one character of three UTF-8 bytes, and each byte is escaped separately.
    EXPECT_NE(r.out.find("Could not connect to 'gpj.\\xe2\\x80\\xaeexe.example'"), std::string::npos) << r.out;
}

TEST_F(Qnlog, ListSelectsBySourceNameTimeAndCount)
{
    // Three warnings from source 45 and, below, one error from source 43: a row without a filter
    // counts 4, one for either ChronoSet or warnings counts 3.
    for (const char *name : {"one.example", "two.example", "three.example"})
        ASSERT_EQ(run({"report", "45", "1006", "warning", name}).status, 0);
    ASSERT_EQ(run({"report", "43", "1", "error"}).status, 0);
    // Counts records by line ends, which works because the list prints one line for each.
    auto lines = [](const std::string &out) { return size_t(std::count(out.begin(), out.end(), '\n')); };
    struct Case {
        std::vector<std::string> args;
        int status;
        size_t records;
        // The newest record comes first unless --oldest is given. A count picks the newest records
        // before the order is applied: "-n2 --oldest" takes two and three and starts with
        // two.example, not one.example.
        const char *first; // in the first line, or ""
    } cases[] = {
        {{"list", "--source", "ChronoSet"}, 0, 3, "three.example"},
        {{"list", "--source=chronoset", "--oldest"}, 0, 3, "one.example"},
        {{"list", "--source", "45", "-n", "2"}, 0, 2, "three.example"},
        {{"list", "-n2", "--oldest", "--source=45"}, 0, 2, "two.example"},
        {{"list", "--lines=1"}, 0, 1, ""},
        {{"list", "-n", "0"}, 0, 0, ""},
        {{"list", "--since", "1h"}, 0, 4, ""},
        {{"list", "--since=2000-01-01"}, 0, 4, ""},
        {{"list", "--since", "2999-01-01 00:00"}, 0, 0, ""},
        {{"--type=warning", "list"}, 0, 3, ""},
        {{"list", "--", "extra"}, 2, 0, ""},
        {{"list", "--source", "NoSuchSource"}, 2, 0, ""},
        {{"list", "--since", "yesterday-ish"}, 2, 0, ""},
        {{"list", "-n", "many"}, 2, 0, ""},
        {{"list", "--lines"}, 2, 0, ""},
        {{"settings", "-n", "1"}, 2, 0, ""},
    };
    for (const Case &c : cases) {
        Outcome r = run(c.args);
        std::string what;
        for (const auto &a : c.args)
            what += a + " ";
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
        // A refused command must explain itself under the program's name; its record count is not
        // looked at.
        if (c.status != 0) {
            EXPECT_NE(r.err.find("qnlog: "), std::string::npos) << what;
            continue;
        }
        EXPECT_EQ(lines(r.out), c.records) << what << "\n" << r.out;
        EXPECT_NE(r.out.substr(0, r.out.find('\n')).find(c.first), std::string::npos) << what << "\n" << r.out;
    }
}

TEST_F(Qnlog, ReadingAMissingLogCreatesNothing)
{
    const std::string missing = root() + "/missing.qel";
    for (const char *command : {"list", "sources", "settings"}) {
        // The path is attached with "=" here and given as a separate argument in the report below,
        // so both spellings of --log are used.
        Outcome r = run({"--log=" + missing, command}, false);
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << command << ": " << r.err;
        // Checked after each command, so a failure names the one that created the file.
        EXPECT_NE(::access(missing.c_str(), F_OK), 0) << command;
    }
    // Writing to it is what makes one.
    EXPECT_EQ(run({"--log", missing, "report", "45", "1007", "warning"}, false).status, 0);
    EXPECT_EQ(::access(missing.c_str(), F_OK), 0);
}

} // namespace

// --format: CSV by RFC 4180 with a header row, and one JSON object a line,
// the fields the event viewer exports.
TEST_F(Qnlog, ListsRecordsAsCsvAndJsonLines)
{
    // The comma and the double quotes in this text are what CSV and JSON each have to quote in
    // their own way.
    ASSERT_EQ(run({"report", "45", "1000", "info", "a \"quoted\", host", "-1500"}).status, 0);
    ASSERT_EQ(run({"report", "45", "1003", "warning", "line\x1b[2J"}).status, 0);
    const Outcome csv = run({"list", "--format", "csv", "--oldest"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    // rfind with position 0 tests only the very start, so the header has to come first.
    EXPECT_EQ(csv.out.rfind("Date,Time,Type,Source,Event,Data\r\n", 0), 0u) << csv.out;
    // The comma forces the field into quotes, and each quote inside it is doubled: "quoted"
    // becomes ""quoted"".
    EXPECT_NE(csv.out.find(",Info,ChronoSet,1000,\"Clock set from 'a \"\"quoted\"\", host', corrected by -1500 msec."),
              std::string::npos)
        << csv.out;
    EXPECT_EQ(csv.out.find('\x1b'), std::string::npos); // nothing a terminal would act on
    // One header and two records. A line break kept inside a message would raise the count.
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 3) << csv.out;

    const Outcome json = run({"list", "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 2);
    // Without --oldest the newest record comes first, so this line is event 1003, the second one
    // reported.
    const std::string first = json.out.substr(0, json.out.find('\n'));
    EXPECT_EQ(first.rfind("{\"id\":", 0), 0u) << first;
    EXPECT_NE(first.find("\"type\":\"Warning\""), std::string::npos) << first;
    EXPECT_NE(first.find("\"event\":1003"), std::string::npos) << first;
    EXPECT_NE(first.find("line\\u001b[2J"), std::string::npos) << first;
    EXPECT_NE(json.out.find("\"message\":\"Clock set from 'a \\\"quoted\\\", host', corrected by -1500 msec."),
              std::string::npos)
        << json.out;

    // An unknown format is a usage error, and so is --format with a command other than list.
    EXPECT_EQ(run({"list", "--format", "xml"}).status, 2);
    EXPECT_EQ(run({"sources", "--format", "csv"}).status, 2);
}

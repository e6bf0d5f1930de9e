// qnlog, the real program, on a scratch log.
#include "journal/journal_fixture.h"

#include <fcntl.h>
#include <poll.h>

using namespace kavtec::test;

namespace {

// status is the program's exit code, or -1 when it ended in another way, such as by a signal.
struct Outcome {
    int status;
    std::string out, err;
};

class Qnlog : public JournalTest {
protected:
    // Runs qnlog with args (and --log on the scratch log) and collects its output.
    Outcome run(const std::vector<std::string> &args, bool withLog = true)
    {
        // The command goes through a shell, so the log path and the arguments stand in single
        // quotes. Spaces and leading dashes get through unchanged, but an argument must not
        // contain a single quote itself.
        std::string command = std::string(KAVTEC_BINARY_DIR) + "/platform/qnlog/qnlog";
        if (withLog)
            command += " --log '" + logPath() + "'";
        for (const std::string &a : args)
            command += " '" + a + "'";
        // popen hands back standard output alone, so standard error takes the way round a file.
        std::string errFile = root() + "/stderr";
        command += " 2>'" + errFile + "'";
        Outcome r;
        FILE *p = ::popen(command.c_str(), "r");
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            r.out.append(buffer, n);
        // pclose waits for the program to end. Reading the error file before this could miss what
        // is written last.
        int status = ::pclose(p);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        FILE *e = std::fopen(errFile.c_str(), "r");
        while (e && (n = std::fread(buffer, 1, sizeof buffer, e)) > 0)
            r.err.append(buffer, n);
        if (e)
            std::fclose(e);
        return r;
    }
};

TEST_F(Qnlog, CommandsWorkAndFailClearly)
{
    // The cases build on each other and must keep their order. The first three reports store a
    // record each and the debug one stores none, which is why the final clear counts 3. The plain
    // settings case reads back the 64 KiB bound set by the case before it.
    struct Case {
        std::vector<std::string> args;
        int status;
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
        std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
        // An empty expected text is found at position 0 of any string, so such a case leaves that
        // stream unchecked.
        EXPECT_NE(r.out.find(c.out), std::string::npos) << what << "\n" << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << what << "\n" << r.err;
    }

    Outcome listed = run({"list"});
    EXPECT_EQ(listed.out, "") << "cleared";

    // The text argument that looked like an option was kept as a text, and
    // the number as a number.
    QNHANDLE log = open(logPath());
    // The log is empty after the clear, so the line found below must come from this record. "12x"
    // is passed as a text where the message speaks of a number, and it has to appear exactly as
    // given.
    QNEventArg args[2] = {{QN_ARG_TEXT, 0, "srv"}, {QN_ARG_TEXT, 0, "12x"}};
    QNReportEventArgs(log, 45, 1000, QN_TYPE_ERROR, 2, args);
    QNCloseLog(log);
    EXPECT_NE(run({"list"}).out.find("Clock set from 'srv', corrected by 12x msec."), std::string::npos);

    // A file that isn't a log ends with status 1, while the usage errors above end with 2. The
    // call turns off withLog because it names its own log ahead of the command.
    std::string foreign = root() + "/foreign.qel";
    FILE *f = std::fopen(foreign.c_str(), "w");
    std::fputs("not a log\n", f);
    std::fclose(f);
    Outcome bad = run({"--log", foreign, "list"}, false);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("not an event log"), std::string::npos) << bad.err;
}

TEST_F(Qnlog, FollowShowsNewRecordsAsTheyCome)
{
    QNHANDLE log = open(logPath());
    // Written before the program starts. Once this record shows up, the program is known to be
    // running and listing, so the record reported later can reach the output through --follow
    // alone.
    QNReportEventArgs(log, 45, 1007, QN_TYPE_WARNING, 0, nullptr);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    std::string program = std::string(KAVTEC_BINARY_DIR) + "/platform/qnlog/qnlog";
    std::string path = logPath();
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::execl(program.c_str(), "qnlog", "--log", path.c_str(), "list", "--follow", nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    std::string seen;
    // Waits up to 100 times 100 ms, about ten seconds, for the text. What was read stays in seen
    // across calls, so a text split over two reads is still found.
    auto readUntil = [&](const char *text) {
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
    QNReportEventArgs(log, 45, 1006, QN_TYPE_WARNING, 1, &server);
    EXPECT_TRUE(readUntil("NTP packets not received from 'late.example'.")) << seen;
    ::kill(child, SIGTERM);
    // The program runs until it is told to stop, and SIGTERM has to count as a normal end.
    EXPECT_EQ(reap(child), 0);
    ::close(out[0]);
    QNCloseLog(log);
}

} // namespace

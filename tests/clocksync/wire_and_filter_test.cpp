// The wire formats, the sample filter and the choice of a peer, on
// constructed inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "clocksync/engine/messages.h"
#include "clocksync/engine/ntp_exchange.h"
#include "clocksync/engine/server_address.h"
#include "clocksync/engine/time_packets.h"
#include "platform/clock/file_time.h"

using namespace kavtec;
using namespace kavtec::lcs;

TEST(Wire, EraOriginAndMillisecondRoundTrip)
{
    EXPECT_EQ(ntpEraOrigin(), 94354848000000000);
    clk::CalendarTime t{2026, 12, 20, 15, 4, 59, 987};
    const int64_t ft = clk::fromCalendar(t);
    uint8_t wire[8];
    toNtpTimestamp(ft, wire);
    EXPECT_EQ(fromNtpTimestamp(wire, ft), ft); // whole milliseconds survive exactly
    clk::CalendarTime back = clk::toCalendar(ft);
    EXPECT_EQ(back.year, 2026);
    EXPECT_EQ(back.millisecond, 987);
    EXPECT_EQ(back.dayOfWeek, 0); // a Sunday
    // Every millisecond of a second survives, including 999 (fraction 999 * 4294967).
    for (int ms = 0; ms < 1000; ++ms) {
        toNtpTimestamp(ft - 987 * 10'000 + ms * 10'000, wire);
        ASSERT_EQ(fromNtpTimestamp(wire, ft), ft - 987 * 10'000 + ms * 10'000) << ms;
    }
}

TEST(Wire, RequestBytes)
{
    auto r = buildNtpRequest(ntpEraOrigin() + 10'000'000 + 5'000'000);
    const uint8_t head[16] = {0x0B, 0, 4, 0xFA, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(r.data(), head, 16));
    for (int i = 16; i < 40; ++i)
        EXPECT_EQ(r[size_t(i)], 0) << i;
    const uint8_t transmit[8] = {0, 0, 0, 1, 0x7F, 0xFF, 0xFF, 0x6C}; // 1.5 s: 500 * 4294967
    EXPECT_EQ(0, std::memcmp(&r[40], transmit, 8));
}

TEST(Wire, ReplyFilter)
{
    struct Case {
        const char *what;
        size_t size;
        uint8_t first, stratum;
        bool accepted;
    } cases[] = {
        {"version 1 server", 48, 0x0C, 3, true},
        {"stratum 0 passes", 48, 0x0C, 0, true},
        {"stratum 15 passes", 48, 0x0C, 15, true},
        {"leap 3 is read, not refused here", 48, 0xCC, 2, true},
        {"stratum 16", 48, 0x0C, 16, false},
        {"version 3", 48, 0x1C, 2, false},
        {"mode 3 (client)", 48, 0x0B, 2, false},
        {"mode 5", 48, 0x0D, 2, false},
        {"short", 47, 0x0C, 2, false},
        {"long", 49, 0x0C, 2, false},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> d(c.size, 0);
        d[0] = c.first;
        d[1] = c.stratum;
        d[3] = 0xEC;
        auto reply = readNtpReply(d, ntpEraOrigin());
        EXPECT_EQ(reply.has_value(), c.accepted) << c.what;
        if (reply) {
            EXPECT_EQ(reply->leapIndicator, c.first >> 6) << c.what;
            EXPECT_EQ(reply->precision, -20);
        }
    }
}

TEST(Wire, TimeReply)
{
    const uint8_t floor[4] = {0x96, 0x79, 0x24, 0x80};
    const uint8_t after[4] = {0x96, 0x79, 0x24, 0x81};
    const uint8_t shortAnswer[2] = {0xEE, 0xD2};
    const int64_t now = clk::fromCalendar({2027, 1, 2, 8, 0, 0, 0});
    EXPECT_EQ(readTimeReply(floor, now).status, TimeReplyStatus::TooEarly);
    EXPECT_EQ(readTimeReply(after, now).status, TimeReplyStatus::Ok);
    EXPECT_EQ(readTimeReply(after, now).seconds, 0x96792481u);
    EXPECT_EQ(readTimeReply(shortAnswer, now).status, TimeReplyStatus::WrongLength);
    EXPECT_EQ(readTimeReply({}, now).status, TimeReplyStatus::WrongLength);
}

// 32-bit seconds since 1900 wrap on 2036-02-07 06:28:16 UTC: a timestamp
// is read in the era nearest the local clock, so one second after the wrap
// is 2036 to a clock of 2036 (not 1900), and a clock that restarted in
// 1990 still reads a 2027 answer as 2027.
TEST(Wire, EraNearestTheLocalClock)
{
    struct Case {
        const char *what;
        clk::CalendarTime local;
        clk::CalendarTime sent; // what the server's clock says
    } cases[] = {
        {"after the wrap", {2036, 2, 7, 6, 27, 0, 0}, {2036, 2, 7, 6, 28, 17, 0}},
        {"before the wrap, seen after it", {2036, 2, 7, 6, 30, 0, 0}, {2036, 2, 7, 6, 28, 15, 0}},
        {"years after the wrap", {2040, 6, 1, 0, 0, 0, 0}, {2040, 6, 1, 0, 0, 5, 250}},
        {"today", {2027, 1, 2, 8, 0, 0, 0}, {2027, 1, 2, 8, 0, 1, 0}},
        {"a local clock reset to 1990", {1990, 1, 1, 0, 0, 0, 0}, {2027, 1, 2, 8, 0, 1, 0}},
    };
    for (const auto &c : cases) {
        const int64_t local = clk::fromCalendar(c.local);
        const int64_t sent = clk::fromCalendar(c.sent);
        uint8_t wire[8];
        toNtpTimestamp(sent, wire);
        EXPECT_EQ(fromNtpTimestamp(wire, local), sent) << c.what;
        uint8_t seconds[4] = {wire[0], wire[1], wire[2], wire[3]};
        TimeReply time = readTimeReply(seconds, local);
        EXPECT_EQ(time.status, TimeReplyStatus::Ok) << c.what;
        EXPECT_EQ(time.time, sent - (sent % clk::kTicksPerSecond)) << c.what;
    }
}

// The bits below the millisecond carry the noise: the millisecond reads
// back unchanged, and the raw timestamp differs with the noise.
TEST(Wire, TransmitNoiseStaysBelowTheMillisecond)
{
    const int64_t t = clk::fromCalendar({2027, 1, 2, 8, 0, 0, 999});
    for (uint32_t noise : {0u, 1u, 4'294'966u, 4'294'967u, 0xFFFFFFFFu}) {
        auto request = buildNtpRequest(t, noise);
        EXPECT_EQ(fromNtpTimestamp(&request[40], t), t) << noise;
        EXPECT_EQ(rawTimestamp(&request[40]) - rawTimestamp(&buildNtpRequest(t)[40]), noise % 4'294'967u);
    }
}

TEST(Wire, KissOfDeath)
{
    struct Case {
        uint8_t stratum;
        const char code[5];
        bool kiss;
    } cases[] = {{0, "DENY", true}, {0, "RATE", true}, {0, "\0\0\0\0", false}, {2, "DENY", false}, {0, "de1Y", false}};
    for (const auto &c : cases) {
        std::vector<uint8_t> d(48, 0);
        d[0] = 0x0C;
        d[1] = c.stratum;
        std::memcpy(&d[12], c.code, 4);
        auto reply = readNtpReply(d, ntpEraOrigin());
        ASSERT_TRUE(reply);
        EXPECT_EQ(isKissOfDeath(*reply), c.kiss) << c.code;
    }
}

TEST(ServerNames, PortsAndDottedNames)
{
    EXPECT_EQ(splitServerName("time.example:1123").host, "time.example");
    EXPECT_EQ(splitServerName("time.example:1123").port, 1123);
    EXPECT_EQ(splitServerName("10.0.0.1").port, 0);
    EXPECT_EQ(splitServerName("host:0").host, "host:0"); // not a port
    EXPECT_EQ(splitServerName("host:99999").port, 0);
    EXPECT_EQ(resolveIpv4("127.0.0.1").size(), 1u);
    EXPECT_TRUE(resolveIpv4("1.2.3.4.5").empty()); // digits and dots: no lookup
    EXPECT_TRUE(resolveIpv4("999.1.1.1").empty());
    EXPECT_FALSE(resolveIpv4("localhost").empty());
}

namespace {

NtpPeer peerWith(std::initializer_list<std::pair<int64_t, int64_t>> samples)
{
    NtpPeer p;
    for (auto [delay, offset] : samples)
        recordSample(p, delay, offset);
    return p;
}

NtpPeer candidate(uint8_t stratum, int64_t delay, int64_t offset, int64_t dispersion = 0)
{
    NtpPeer p;
    p.validReplies = 5;
    p.stratum = stratum;
    p.precision = -20;
    p.filterDelay = delay;
    p.filterOffset = offset;
    p.filterDispersion = dispersion;
    p.t3 = p.referenceTime = 1'000'000'000;
    return p;
}

} // namespace

TEST(ClockFilter, BestDelayWinsEmptyAndNegativeGoLast)
{
    NtpPeer p = peerWith({{0, 0}, {-50, 999}, {400'000, 30}, {200'000, 10}, {300'000, 20}});
    ClockFilter(p);
    EXPECT_EQ(p.filterDelay, 200'000);
    EXPECT_EQ(p.filterOffset, 10);
    // Sorted: 200k/10, 300k/20, 400k/30, -50/999 (unsigned: last), empty.
    EXPECT_EQ(p.filterDispersion, (10 >> 1) + (20 >> 2) + (989 >> 3) + (kMaxDispersion >> 4));

    NtpPeer none = peerWith({{0, 0}, {0, 0}});
    ClockFilter(none);
    EXPECT_EQ(none.filterDelay, 0);
    EXPECT_EQ(none.filterDispersion, kMaxDispersion);

    // Only the first five positions count.
    NtpPeer late = peerWith({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {200'000, 7}});
    ClockFilter(late);
    EXPECT_EQ(late.filterDelay, 0);
}

TEST(SelectPeer, Candidates)
{
    struct Case {
        const char *what;
        NtpPeer a, b;
        int chosen;
    };
    NtpPeer leap = candidate(2, 200'000, 0);
    leap.leapIndicator = 3;
    NtpPeer oldReference = candidate(2, 200'000, 0);
    oldReference.referenceTime = oldReference.t3 - 864'000'000'000;
    NtpPeer silent;
    NtpPeer noDelay = candidate(2, 0, 0);
    Case cases[] = {
        {"lower stratum whatever the dispersion", candidate(3, 200'000, 0, 0), candidate(2, 900'000, 0, 500'000), 1},
        {"same stratum: smaller dispersion", candidate(2, 300'000, 0, 900), candidate(2, 200'000, 0, 100), 1},
        // The exchange pass puts an equal later candidate first.
        {"same stratum and delay", candidate(2, 200'000, 0, 100), candidate(2, 200'000, 0, 900), 1},
        {"leap indicator 3 is never chosen", leap, silent, -1},
        {"reference time 24 h from transmit", oldReference, silent, -1},
        {"no delay measured", noDelay, silent, -1},
        {"the other is usable", leap, candidate(4, 200'000, 0), 1},
        {"none replied", silent, silent, -1},
        // Far apart offsets: the one with the larger select dispersion (on
        // ties the later) is dropped; the first stays.
        {"disagreeing peers", candidate(2, 200'000, 0), candidate(2, 300'000, 50'000'000), 0},
    };
    for (const auto &c : cases) {
        NtpPeer peers[2] = {c.a, c.b};
        EXPECT_EQ(SelectPeer(peers), c.chosen) << c.what;
    }
}

// The string table and the message table are data; the event log's shipped
// catalog of source 45 must say what the applet's message table says.
TEST(Texts, StringTableAndCatalogAgree)
{
    for (unsigned id = 2000; id <= 2028; ++id)
        EXPECT_NE(builtInString(id), nullptr) << id;
    EXPECT_EQ(loadString(2029), "FAILURE: LoadString(0, 2029)");
    std::ifstream catalog(std::string(KAVTEC_SOURCE_DIR) + "/share/kavtec/messages/source-45.qnc");
    std::string line;
    int entries = 0;
    while (std::getline(catalog, line)) {
        size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos)
            continue;
        uint32_t id = uint32_t(std::stoul(line.substr(0, eq)));
        std::string text = line.substr(eq + 1);
        for (size_t at; (at = text.find("\\r\\n")) != std::string::npos;)
            text.replace(at, 4, "\r\n");
        ASSERT_NE(eventMessage(id), nullptr) << id;
        EXPECT_EQ(text, eventMessage(id)) << id;
        ++entries;
    }
    EXPECT_EQ(entries, 13);
}

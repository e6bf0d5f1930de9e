// A ticket-granting ticket that ended a minute ago, well within the clock
// skew: no new exchange uses it, and kvk klist -s says the cache holds no
// valid ticket.
#include "lab.h"
#include "peers/relay/udp_relay.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace kavtec::test;

namespace {

// Rewrites every credential of the context's cache with the end time end
// (the tickets themselves are untouched: the KDC would still take them).
void endEveryCredentialAt(Ctx *ctx, int32_t end)
{
    Cache c(ctx);
    ASSERT_NE(c.cache, nullptr);
    std::vector<Creds> all;
    K5CCCursor cursor = 0;
    ASSERT_EQ(k5ccStartSeqGet(c.cache, &cursor), 0);
    for (Creds cr{}; k5ccNextCred(c.cache, &cursor, &cr) == 0; cr = Creds{})
        all.push_back(cr);
    k5ccEndSeqGet(c.cache, &cursor);
    ASSERT_FALSE(all.empty());
    ASSERT_EQ(k5ccInitialize(ctx, c.cache), 0);
    for (Creds &cr : all) {
        cr.times.endtime = end;
        EXPECT_EQ(k5ccStoreCred(c.cache, &cr), 0);
        k5FreeCredContents(&cr);
    }
}

int klistStatus()
{
    return runProgram({binaryDir() + "/tools/kvk/kvk", "klist", "-s"});
}

TEST(EndedTicket, ATicketThatEndedWithinTheSkewIsNotUsed)
{
    // The KDC behind a relay that counts what is sent to it.
    UdpRelay relay(Lab::get().realm("TEST.REALM").port());
    Lab::get().configureKdcs({"127.0.0.1:" + std::to_string(relay.port())});
    Context c("alice", "TEST.REALM", "default.cch");
    ASSERT_EQ(c.status, 0);
    ASSERT_EQ(kinit(c.ctx, KdcRealm::password()), 0);
    EXPECT_EQ(klistStatus(), 0);

    endEveryCredentialAt(c.ctx, int32_t(std::time(nullptr)) - 60);
    EXPECT_EQ(klistStatus(), 1) << "the only ticket-granting ticket has ended";
    const int sent = relay.requests();
    EXPECT_NE(getTicket(c.ctx, "TEST.REALM", {"host", "localhost"}), 0);
    EXPECT_EQ(relay.requests(), sent) << "an ended ticket-granting ticket was sent to the KDC";
}

} // namespace

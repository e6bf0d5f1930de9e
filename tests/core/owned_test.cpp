// The owners of kvkrb5_owned.h release each record once: a move hands it
// over, out() gives back what was held before the next call fills it. A
// record released twice is reported by the guarded allocator's message
// hook (the plain build), a record never released by the leak checker (the
// sanitized build).
#include <kavtec/kvkrb5_owned.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

int reports = 0;
void countReport(const char *, const char *) { ++reports; }

class LibraryOwners : public ::testing::Test {
protected:
    void SetUp() override
    {
        reports = 0;
        previous_ = kvSetMessageHook(countReport);
    }
    void TearDown() override
    {
        kvSetMessageHook(previous_);
        EXPECT_EQ(reports, 0) << "a block was released twice or was not the allocator's";
    }

    static kavtec::LibPrincipal principal(const char *name)
    {
        kavtec::LibPrincipal p;
        EXPECT_EQ(k5BuildPrincipal(p.out(), 10, "TEST.REALM", name, nullptr), 0);
        return p;
    }

private:
    kvMessageHook previous_ = nullptr;
};

TEST_F(LibraryOwners, OutGivesBackWhatWasHeldBeforeTheNextCallFillsIt)
{
    const kavtec::LibPrincipal alice = principal("alice"), bob = principal("bob");
    kavtec::LibString text;
    ASSERT_EQ(k5UnparseName(alice.get(), text.out()), 0);
    EXPECT_EQ(text.str(), "alice@TEST.REALM");
    ASSERT_EQ(k5UnparseName(bob.get(), text.out()), 0);
    EXPECT_EQ(text.str(), "bob@TEST.REALM");
    EXPECT_EQ(kavtec::LibString().str(), "");
}

TEST_F(LibraryOwners, AMoveHandsTheRecordOverAndLeavesTheSourceEmpty)
{
    kavtec::LibPrincipal first = principal("alice");
    kavtec::LibPrincipal second = std::move(first);
    EXPECT_FALSE(first);
    first = principal("bob");
    second = std::move(first); // releases alice, takes bob
    EXPECT_FALSE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(second->components[0].data), 3), "bob");

    Principal *handed = second.release();
    EXPECT_FALSE(second);
    k5FreePrincipal(handed);
}

TEST_F(LibraryOwners, CredentialContentsMovedIntoAListAreReleasedOnce)
{
    std::vector<kavtec::LibCredContents> kept;
    for (const char *name : {"alice", "bob", "carol"}) {
        kavtec::LibCredContents c;
        c->client = principal(name).release();
        c->server = principal("krbtgt").release();
        kept.push_back(std::move(c));
        EXPECT_EQ(c->client, nullptr);
    }
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(std::memcmp(kept[2]->client->components[0].data, "carol", 5), 0);
    kept[0].reset();
    EXPECT_EQ(kept[0]->client, nullptr);
    kept.erase(kept.begin()); // moves the others down
}

} // namespace

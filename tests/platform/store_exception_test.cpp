// An exception thrown in a transaction's body leaves through the store's own
// frames (in the platform library) and reaches the caller, as it does in the
// suite's programs and libraries: this program is linked the way they are,
// with the C++ library inside it, so the throw, the store's clean-ups and the
// catch run in different objects.
#include "platform/registry/registry.h"
#include "platform_fixture.h"

#include <new>
#include <stdexcept>

using namespace kavtec::reg;
using kavtec::test::PlatformTest;

namespace {

class StoreException : public PlatformTest {};

TEST_F(StoreException, BodyThatThrowsReachesTheCallerAndWritesNothing)
{
    std::unique_ptr<Store> store;
    ASSERT_EQ(Store::open(Scope::User, store), Status::Ok);
    ASSERT_EQ(store->setString("Software\\K", "kept", "1"), Status::Ok);

    // Both kinds the suite's callers see: an allocation failure and any other.
    for (int kind = 0; kind < 2; ++kind) {
        bool caught = false;
        try {
            store->transaction([&](Store &st) -> Status {
                EXPECT_EQ(st.setString("Software\\K", "lost", "2"), Status::Ok);
                EXPECT_EQ(st.deleteValue("Software\\K", "kept"), Status::Ok);
                if (kind == 0)
                    throw std::bad_alloc();
                throw std::runtime_error("body");
            });
        } catch (const std::bad_alloc &) {
            caught = kind == 0;
        } catch (const std::runtime_error &e) {
            caught = kind == 1 && std::string(e.what()) == "body";
        }
        EXPECT_TRUE(caught) << "kind " << kind;
    }

    // Rolled back, and the store still works; a second connection (as
    // another process would) sees only what was committed and may write.
    EXPECT_EQ(store->transaction([](Store &st) { return st.setDword("Software\\K", "n", 7); }), Status::Ok);
    std::unique_ptr<Store> other;
    ASSERT_EQ(Store::open(Scope::User, other), Status::Ok);
    {
        ReadSnapshot snapshot(*other);
        std::string text;
        EXPECT_EQ(other->getString("Software\\K", "kept", text), Status::Ok);
        EXPECT_EQ(text, "1");
        EXPECT_EQ(other->getString("Software\\K", "lost", text), Status::NotFound);
        uint32_t n = 0;
        EXPECT_EQ(other->getDword("Software\\K", "n", n), Status::Ok);
        EXPECT_EQ(n, 7u);
    }
    EXPECT_EQ(other->setString("Software\\K", "other", "3"), Status::Ok);
}

} // namespace

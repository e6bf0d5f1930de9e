// The guarded allocator: block layout, fills, and the three checks with
// their messages through the hook (and the default one-line report).

#include <kavtec/kvcrypto.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

struct Message {
    std::string text, caption;
};
std::vector<Message> messages;

void recordMessage(const char *text, const char *caption) { messages.push_back({text, caption}); }

class Allocator : public ::testing::Test {
protected:
    void SetUp() override {
        messages.clear();
        previous_ = kvSetMessageHook(recordMessage);
    }
    void TearDown() override { kvSetMessageHook(previous_); }
    kvMessageHook previous_ = nullptr;
};

const uint8_t *blockOf(const void *p) { return static_cast<const uint8_t *>(p) - 6; }

bool allAre(const uint8_t *p, std::size_t n, uint8_t value) {
    return std::all_of(p, p + n, [value](uint8_t b) { return b == value; });
}

TEST_F(Allocator, BlockLayout) {
    for (uint32_t n : {0u, 1u, 5u, 300u}) {
        auto *p = static_cast<uint8_t *>(kvMalloc(n));
        ASSERT_NE(p, nullptr);
        const uint8_t *b = blockOf(p);
        EXPECT_EQ(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24, static_cast<int>(n));
        EXPECT_EQ(b[4], 0x01);
        EXPECT_EQ(b[5], 0x73);
        EXPECT_TRUE(allAre(p, n, 'M'));
        EXPECT_EQ(p[n], 0x65);
        EXPECT_EQ(p[n + 1], 0x65);
        kvFree(p);
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(Allocator, ZeroSizeBlocksAreDistinct) {
    void *a = kvMalloc(0), *b = kvMalloc(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    kvFree(a);
    kvFree(b);
    kvFree(nullptr);
    EXPECT_TRUE(messages.empty());
}

TEST_F(Allocator, ReallocGrowsWithRFillAndShrinksWithNewTrailer) {
    auto *p = static_cast<uint8_t *>(kvMalloc(4));
    std::copy_n("abcd", 4, p);
    p = static_cast<uint8_t *>(kvRealloc(p, 10));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(p), 4), "abcd");
    EXPECT_TRUE(allAre(p + 4, 6, 'R'));
    EXPECT_EQ(blockOf(p)[0], 10);
    EXPECT_EQ(p[10], 0x65);
    EXPECT_EQ(p[11], 0x65);
    p = static_cast<uint8_t *>(kvRealloc(p, 2));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(blockOf(p)[0], 2);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(p), 2), "ab");
    EXPECT_EQ(p[2], 0x65);
    EXPECT_EQ(p[3], 0x65);
    kvFree(p);
    auto *fresh = static_cast<uint8_t *>(kvRealloc(nullptr, 3));  // null behaves as kvMalloc
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(allAre(fresh, 3, 'M'));
    kvFree(fresh);
    EXPECT_TRUE(messages.empty());
}

// Each damage is found by its own check; the block is left as it was, so
// that repairing it makes it releasable again.
TEST_F(Allocator, DamagedBlocksAreReportedAndKept) {
    struct Damage {
        const char *what;
        int offset;  // from the data pointer
        const char *text;
    };
    const Damage damages[] = {{"first marker", -2, "Memory Compromized"},
                              {"s marker", -1, "Memory Compromized (KV_S)"},
                              {"first trailer byte", 8, "Memory Compromized (KV_E)"},
                              {"second trailer byte", 9, "Memory Compromized (KV_E)"}};
    for (const Damage &d : damages)
        for (const char *caption : {"kvFree", "kvRealloc"}) {
            SCOPED_TRACE(std::string(d.what) + " via " + caption);
            messages.clear();
            auto *p = static_cast<uint8_t *>(kvMalloc(8));
            const uint8_t saved = p[d.offset];
            p[d.offset] = 0x00;
            if (std::string(caption) == "kvFree")
                kvFree(p);
            else
                EXPECT_EQ(kvRealloc(p, 100), p);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, d.text);
            EXPECT_EQ(messages[0].caption, caption);
            EXPECT_EQ(blockOf(p)[0], 8) << "the block was not resized";
            EXPECT_TRUE(allAre(p, 8, 'M')) << "the data was not touched";
            p[d.offset] = saved;
            kvFree(p);
            EXPECT_EQ(messages.size(), 1u);
        }
}

TEST_F(Allocator, PointerIntoABlockIsNotReleased) {
    auto *p = static_cast<uint8_t *>(kvMalloc(16));
    kvFree(p + 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Memory Compromized");
    kvFree(p);
    EXPECT_EQ(messages.size(), 1u);
}

TEST(AllocatorDefaultHook, WritesOneLineToStderr) {
    auto *p = static_cast<uint8_t *>(kvMalloc(3));
    p[3] = 0;
    ::testing::internal::CaptureStderr();
    kvFree(p);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "kvFree: Memory Compromized (KV_E)\n");
    p[3] = 0x65;
    kvFree(p);
}

// The size of the heap block is computed in full width: a request or a resize
// near 4 GiB under a 1 GiB address-space limit fails cleanly instead of
// wrapping around to a tiny block that the fill would overrun.
#if defined(KAVTEC_SANITIZE_ADDRESS)
TEST(AllocatorLimits, HugeRequestDoesNotWrap) {
    GTEST_SKIP() << "an address-space limit cannot be set under the address sanitizer";
}
#else
[[noreturn]] void allocateHugeUnderLimit() {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = rlim_t{1} << 30;
    setrlimit(RLIMIT_AS, &limit);
    for (uint32_t n : {0xFFFFFFFFu, 0xFFFFFFF8u, 0xFFFFFFF9u})
        if (kvMalloc(n) != nullptr) _exit(1);
    // A failed resize gives null and leaves the old block as it was.
    auto *p = static_cast<uint8_t *>(kvMalloc(4));
    if (p == nullptr || kvRealloc(p, 0xFFFFFFF9u) != nullptr) _exit(2);
    if (blockOf(p)[0] != 4 || !allAre(p, 4, 'M') || p[4] != 0x65 || p[5] != 0x65) _exit(3);
    kvFree(p);
    _exit(0);
}

TEST(AllocatorLimits, HugeRequestDoesNotWrap) {
    EXPECT_EXIT(allocateHugeUnderLimit(), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace

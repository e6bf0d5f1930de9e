// Message catalogs and inserts.
#include "platform/journal32/catalog.h"
#include "platform/journal32/record_codec.h"

#include <gtest/gtest.h>

using namespace kavtec::journal;

namespace {

TEST(Catalog, ReadsEntriesEscapesAndSkipsWhatIsMalformed)
{
    auto c = Catalog::parse("\xEF\xBB\xBFQNC 1\r\n"
                            "# comment\n"
                            "\n"
                            "1000=Clock set from '%1'.\\r\\n\r\n"
                            "  17 = tab\\there, backslash \\\\ \n"
                            "x=not a number\n"
                            "99999999999=too big\n"
                            "no equals sign\n"
                            "5=\n");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->size(), 3u);
    ASSERT_TRUE(c->find(1000));
    EXPECT_EQ(*c->find(1000), "Clock set from '%1'.\r\n");
    EXPECT_EQ(*c->find(17), " tab\there, backslash \\");
    EXPECT_EQ(*c->find(5), "");
    EXPECT_FALSE(Catalog::parse("1000=no header\n"));
    EXPECT_FALSE(Catalog::parse(""));
}

TEST(Catalog, InsertsTakeArgumentsAndLeaveWhatHasNone)
{
    const std::string text = "abc";
    std::vector<Argument> args = {{QN_ARG_TEXT, 0, text}, {QN_ARG_INT32, -1500, {}}};
    std::vector<Argument> twelve(12, Argument{QN_ARG_INT32, 3, {}});
    twelve[11].number = 12;
    struct Case {
        const char *pattern;
        const std::vector<Argument> *args;
        const char *expected;
    } cases[] = {
        {"%1 by %2 msec", &args, "abc by -1500 msec"},
        {"%9 with two", &args, "%9 with two"},
        {"ends in %", &args, "ends in %"},
        {"100%% sure", &args, "100% sure"},
        {"%0 and %x", &args, "%0 and %x"},
        {"%12!", &twelve, "12!"},
        {"%13", &twelve, "%13"},
        {"%1%1%1", &args, "abcabcabc"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(expandInserts(c.pattern, *c.args, 4000), c.expected) << c.pattern;
    EXPECT_EQ(expandInserts("%1%1%1%1", args, 8), "abcab...") << "cut to the limit";
}

TEST(Catalog, FallbackShowsNumberAndArguments)
{
    const std::string text = "x";
    std::vector<Argument> args = {{QN_ARG_TEXT, 0, text}, {QN_ARG_INT32, 5, {}}};
    EXPECT_EQ(fallbackMessage(45, 1234, args, 4000), "Event 1234 of source 45 (no message text): 'x', 5");
    EXPECT_EQ(fallbackMessage(3, 4, {}, 4000), "Event 4 of source 3 (no message text)");
}

TEST(RecordCodec, ArgumentsRoundTripAndMalformedDataIsRefused)
{
    QNEventArg in[3] = {{QN_ARG_TEXT, 0, "h\xC3\xA9llo"}, {QN_ARG_INT32, INT32_MIN, nullptr}, {QN_ARG_TEXT, 0, nullptr}};
    EncodedArguments e = encodeArguments(in);
    ASSERT_EQ(e.count, 3u);
    std::vector<Argument> out;
    ASSERT_TRUE(decodeArguments(e.bytes, e.count, out));
    EXPECT_EQ(out[0].text, "h\xC3\xA9llo");
    EXPECT_EQ(out[1].number, INT32_MIN);
    EXPECT_EQ(out[2].text, "");
    EXPECT_FALSE(decodeArguments(e.bytes, 4, out)) << "more arguments than bytes";
    EXPECT_FALSE(decodeArguments(e.bytes, 2, out)) << "bytes left over";
    std::vector<uint8_t> cut(e.bytes.begin(), e.bytes.end() - 1);
    EXPECT_FALSE(decodeArguments(cut, 3, out));
    std::vector<uint8_t> unknown = {7, 0, 0, 0, 0};
    EXPECT_FALSE(decodeArguments(unknown, 1, out));

    // An unknown code ends the list.
    QNEventArg odd[2] = {{QN_ARG_INT32, 1, nullptr}, {4, 0, nullptr}};
    EXPECT_EQ(encodeArguments(odd).count, 1u);
}

TEST(RecordCodec, TextsShareTheRoomFairly)
{
    std::string longText(2000, 'a'), shortText(20, 'b');
    QNEventArg in[3] = {{QN_ARG_TEXT, 0, longText.c_str()}, {QN_ARG_TEXT, 0, shortText.c_str()},
                        {QN_ARG_TEXT, 0, longText.c_str()}};
    EncodedArguments e = encodeArguments(in);
    ASSERT_EQ(e.count, 3u);
    EXPECT_LE(e.bytes.size(), size_t(QN_RECORD_DATA_SIZE));
    std::vector<Argument> out;
    ASSERT_TRUE(decodeArguments(e.bytes, e.count, out));
    EXPECT_EQ(out[1].text, shortText) << "a short text is kept whole";
    EXPECT_EQ(out[0].text.size(), out[2].text.size());
    EXPECT_GT(out[0].text.size(), 200u);
    EXPECT_EQ(out[0].text.substr(out[0].text.size() - 3), "...");
}

} // namespace

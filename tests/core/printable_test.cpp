// Texts from the network, made safe to show.
#include <gtest/gtest.h>

#include "krb5/core/printable.h"

#include <kavtec/kvkrb5.h>

using kavtec::krb5::printableText;

TEST(PrintableText, EscapesControlsAndReorderingMarks)
{
    struct Case {
        const char *what;
        std::string in, out;
    } cases[] = {
        {"plain", "Password changed.", "Password changed."},
        {"letters", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac"},
        {"escape sequence", "a\x1b[2Jb", "a\\x1b[2Jb"},
        {"C1 control", "\xc2\x9b" "31m", "\\xc2\\x9b31m"},
        {"right-to-left override", "file\xe2\x80\xaetxt.exe", "file\\xe2\\x80\\xaetxt.exe"},
        {"left-to-right embedding", "\xe2\x80\xaa" "x", "\\xe2\\x80\\xaax"},
        {"first strong isolate", "\xe2\x81\xa8" "x", "\\xe2\\x81\\xa8x"},
        {"pop directional isolate", "\xe2\x81\xa9", "\\xe2\\x81\\xa9"},
        {"right-to-left mark", "\xe2\x80\x8f", "\\xe2\\x80\\x8f"},
        {"arabic letter mark", "\xd8\x9c", "\\xd8\\x9c"},
        {"a neighbour that stays", "\xe2\x80\x94", "\xe2\x80\x94"}, // em dash, U+2014
        {"broken sequence", "\xe2\x80", "\\xe2\\x80"},
        {"a NUL inside", std::string("a\0b", 3), "a\\x00b"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(printableText(c.in), c.out) << c.what;
        // Programs reach the same escaping through the export.
        char *shown = nullptr;
        ASSERT_EQ(k5PrintableText(c.in.data(), uint32_t(c.in.size()), &shown), 0) << c.what;
        EXPECT_EQ(std::string(shown), c.out) << c.what;
        k5Free(shown);
    }
}

TEST(PrintableText, TheExportRefusesMissingArguments)
{
    char *shown = reinterpret_cast<char *>(1);
    EXPECT_EQ(k5PrintableText("x", 1, nullptr), 113);
    EXPECT_EQ(k5PrintableText(nullptr, 1, &shown), 113);
    EXPECT_EQ(shown, nullptr);
    ASSERT_EQ(k5PrintableText(nullptr, 0, &shown), 0);
    EXPECT_STREQ(shown, "");
    k5Free(shown);
}

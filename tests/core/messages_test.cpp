// What a caller is shown for a code: its own text, or the text of its
// range's fallback (the socket range, or the general failure).
#include "krb5/core/messages.h"

#include <gtest/gtest.h>

#include <string>

using namespace kavtec::krb5;

namespace {

TEST(Messages, NamedFallbacksAndTexts) {
    const std::string general = "General failure, not able to complete operation";
    const std::string session = "WINSOCK: Unable to complete session";
    struct Case {
        int32_t code;
        std::string shown;
    } cases[] = {
        {237, general}, // needs an authentication context; has no text of its own
        {999, general},
        {-5, general},
        {9999, general}, // below the socket range
        {27, general},
        {10070, session},
        {12000, general}, // outside the socket range
        {11999, session},
        {24, "KDC: Preauthentication failed"},
        {31, "KDC: Decrypt integrity check failed. Password entered incorrectly or using wrong case."},
        {101, "Out of memory"},
        {120, "Illegal principal name format"},
        {230, "Lumetra Kavtec has not been configured properly"},
        {232, "Can't supprt memory credential caches"},
        {238, "Difference between expected and actual KDC reply time is too great"},
        {1002, "Lumetra Kavtec"},
        {1007, "%ldw"},
        {1012, "wdhms"},
        {10061, "WINSOCK: Connection refused"},
        {11004, "WINSOCK: Session disconnected or down; no valid data available"},
    };
    for (const Case &c : cases) EXPECT_EQ(messageFor(c.code), c.shown) << c.code;
    for (int32_t gap : {28, 29, 30, 43, 51, 59, 109, 122, 210, 219, 237, 1003, 1005})
        EXPECT_EQ(messageText(gap), nullptr) << gap;
}

} // namespace

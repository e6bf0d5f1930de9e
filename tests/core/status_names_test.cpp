// The public header of status codes and the library's message table are two
// views of one numbering: every name there carries the text the table gives
// its number (or says it has none), and every entry of the table is named.
#include "krb5/core/messages.h"

#include <kavtec/kvkrb5.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>

using namespace kavtec::krb5;

namespace {

struct Named {
    std::string name;
    bool hasText = false;
    std::string text;
};

// The codes of the installed header, by number.
std::map<int32_t, Named> headerCodes()
{
    std::ifstream in(KAVTEC_SOURCE_DIR "/include/kavtec/kvkrb5_status.h");
    EXPECT_TRUE(in) << "the status header is missing";
    const std::regex define(R"(^#define (K5_[A-Z0-9_]+) (-?[0-9]+)(?: /\* (.*) \*/)?$)");
    std::map<int32_t, Named> codes;
    std::map<std::string, int32_t> names;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("#define K5_", 0) != 0)
            continue;
        std::smatch m;
        if (!std::regex_match(line, m, define)) {
            ADD_FAILURE() << "a code line not of the form '#define K5_NAME number /* \"text\" */': " << line;
            continue;
        }
        const int32_t code = std::stoi(m[2]);
        const std::string comment = m[3];
        Named named{m[1], comment.size() >= 2 && comment.front() == '"' && comment.back() == '"', {}};
        if (named.hasText)
            named.text = comment.substr(1, comment.size() - 2);
        EXPECT_TRUE(names.emplace(named.name, code).second) << named.name << " is defined twice";
        const auto [at, fresh] = codes.emplace(code, named);
        EXPECT_TRUE(fresh) << code << " is named both " << at->second.name << " and " << named.name;
    }
    return codes;
}

TEST(StatusNames, EveryNamedCodeCarriesTheTextOfTheTable)
{
    const auto codes = headerCodes();
    ASSERT_GT(codes.size(), 200u);
    for (const auto &[code, named] : codes) {
        const char *text = messageText(code);
        if (named.hasText) {
            ASSERT_NE(text, nullptr) << named.name << " (" << code << ") has no entry in the message table";
            EXPECT_EQ(named.text, text) << named.name << " (" << code << ")";
        } else {
            EXPECT_EQ(text, nullptr) << named.name << " (" << code << ") has a text in the table: quote it";
        }
    }
}

TEST(StatusNames, EveryEntryOfTheTableHasItsName)
{
    const auto codes = headerCodes();
    for (const Message &m : messageTable())
        EXPECT_TRUE(codes.count(m.code)) << m.code << " (\"" << m.text << "\") has no name in kvkrb5_status.h";
}

// The names the library's callers compare against most, pinned to the
// numbers users see.
TEST(StatusNames, TheNumbersCallersKnow)
{
    static_assert(K5_OK == 0);
    static_assert(K5_E_NO_MEMORY == 101 && K5_E_GENERAL_FAILURE == 103 && K5_E_CANCELED == 104);
    static_assert(K5_E_BAD_CONTEXT_VERSION == 106 && K5_E_REALM_NOT_CONFIGURED == 162);
    static_assert(K5_E_CC_OPEN == 183 && K5_E_NOT_CONFIGURED == 230 && K5_E_PASSWORD_REQUIRED == 234);
    static_assert(K5_KDC_ERR_PREAUTH_FAILED == 24 && K5_SOCK_ECONNREFUSED == 10061);
    EXPECT_EQ(messageFor(K5_E_NO_AUTH_CONTEXT), messageFor(K5_E_GENERAL_FAILURE));
}

} // namespace

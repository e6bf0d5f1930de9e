// The encoder: primitive forms, length octets, buffer growth and the rules
// for optional fields.
#include "der_test_util.h"

#include <gtest/gtest.h>

#include <climits>

using namespace kavtec::krb5::der;
using kavtec::test::Octets;
using kavtec::test::contextTags;
using kavtec::test::Encoded;
using kavtec::test::hex;
using kavtec::test::StackPrincipal;

namespace {

Octets encodeEtype(int32_t etype, std::vector<uint8_t> cipher = {0xAA}) {
    EncryptedData e{etype, 0, static_cast<int32_t>(cipher.size()), cipher.data()};
    Encoded out;
    EXPECT_EQ(encodeEncryptedData(e, &out.buffer), 0);
    return out.bytes();
}

bool contains(const Octets &haystack, const Octets &needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

} // namespace

TEST(Encode, IntegersUseTheShortestTwosComplementForm) {
    const struct {
        int32_t value;
        const char *bytes;
    } cases[] = {
        {0, "02 01 00"},          {127, "02 01 7F"},          {128, "02 02 00 80"},
        {-1, "02 01 FF"},         {-128, "02 01 80"},         {-129, "02 02 FF 7F"},
        {255, "02 02 00 FF"},     {256, "02 02 01 00"},       {0x7FFFFF, "02 03 7F FF FF"}, {0x800000, "02 04 00 80 00 00"},
        {INT32_MAX, "02 04 7F FF FF FF"}, {INT32_MIN, "02 04 80 00 00 00"},
        {static_cast<int32_t>(0x80000001u), "02 04 80 00 00 01"}, // an unsigned nonce of 2^31 + 1
    };
    for (const auto &c : cases) {
        const Octets integer = hex(c.bytes);
        Octets expected = hex("30 00 A0 00");
        expected.insert(expected.end(), integer.begin(), integer.end());
        const Octets tail = hex("A2 03 04 01 AA");
        expected.insert(expected.end(), tail.begin(), tail.end());
        expected[1] = static_cast<uint8_t>(expected.size() - 2);
        expected[3] = static_cast<uint8_t>(integer.size());
        EXPECT_EQ(encodeEtype(c.value), expected) << c.value;

        EncryptedData *back = nullptr;
        ASSERT_EQ(decodeEncryptedData(expected, &back), 0);
        EXPECT_EQ(back->etype, c.value);
        freeEncryptedData(back);
    }
}

TEST(Encode, LengthOctetsAtTheirBoundaries) {
    const struct {
        size_t size;
        const char *prefix;
    } cases[] = {
        {127, "30 81 89 A0 03 02 01 01 A2 81 81 04 7F"},
        {128, "30 81 8B A0 03 02 01 01 A2 81 83 04 81 80"},
        {300, "30 82 01 39 A0 03 02 01 01 A2 82 01 30 04 82 01 2C"},
        {70000, "30 83 01 11 7F A0 03 02 01 01 A2 83 01 11 75 04 83 01 11 70"},
    };
    for (const auto &c : cases) {
        const Octets out = encodeEtype(1, std::vector<uint8_t>(c.size, 0x5A));
        const Octets prefix = hex(c.prefix);
        ASSERT_GE(out.size(), prefix.size());
        EXPECT_EQ(Octets(out.begin(), out.begin() + static_cast<long>(prefix.size())), prefix) << c.size;
        EXPECT_EQ(out.size(), prefix.size() + c.size);
    }
}

TEST(Encode, BufferGrowsInSteps512AndReportsTheExactLength) {
    std::vector<uint8_t> cipher(1000, 0x11);
    EncryptedData e{1, 2, 1000, cipher.data()};
    Encoded out;
    ASSERT_EQ(encodeEncryptedData(e, &out.buffer), 0);
    EXPECT_EQ(out.buffer->length, 4 + 5 + 5 + 4 + 1000 + 4);
    // The guarded block keeps its size in the four bytes before its markers.
    uint32_t capacity;
    std::memcpy(&capacity, out.buffer->data - 6, 4);
    EXPECT_EQ(capacity, 1024u);
}

TEST(Encode, FlagsAreThirtyTwoBitStrings) {
    StackPrincipal client("R", {"a"});
    KdcReq req{};
    req.msg_type = 10;
    req.client = &client.p;
    req.kdc_options = 1 << (31 - 27); // renewable-ok
    Encoded out;
    ASSERT_EQ(encodeKdcReqBody(req, &out.buffer), 0);
    const Octets body = out.bytes();
    EXPECT_EQ(Octets(body.begin() + 2, body.begin() + 11), hex("A0 07 03 05 00 00 00 00 10"));
}

TEST(Encode, KerberosTimeIsSeventeenOctetsOfGmt) {
    const struct {
        int32_t time;
        const char *text;
    } cases[] = {
        {0, "19700101000000Z"},
        {1797745971, "20261220055251Z"},
        {951782400, "20000229000000Z"}, // a leap day
        {INT32_MAX, "20380119031407Z"},
        {-5, "19700101000000Z"},        // before 1970 is written as its start
    };
    for (const auto &c : cases) {
        Encoded out;
        ASSERT_EQ(encodePaEncTsEnc(c.time, 0, &out.buffer), 0);
        EXPECT_EQ(out.bytes(), hex(std::string("30 13 A0 11 18 0F '") + c.text + "'")) << c.time;
    }
    Encoded with_usec;
    ASSERT_EQ(encodePaEncTsEnc(0, 999999, &with_usec.buffer), 0);
    EXPECT_EQ(contextTags(with_usec.bytes()), (std::vector<int>{0, 1}));
}

TEST(Encode, TimesDoNotDependOnTheTimeZone) {
    // Winter and summer, and the hours next to the daylight-saving changes
    // of each zone, where a round trip through the local calendar is off by
    // the adjustment.
    const struct {
        int32_t time;
        const char *text;
    } cases[] = {
        {1797745971, "20261220055251Z"}, {1784000000, "20260714033320Z"},
        {1774747800, "20260329013000Z"}, // Europe: half an hour after clocks go forward
        {1774751400, "20260329023000Z"}, {1792891800, "20261025013000Z"}, // and in the hour they go back
        {1772955000, "20260308073000Z"}, {1793514600, "20261101063000Z"}, // the same in EST5EDT
        {1775318400, "20260404160000Z"}, // Lord Howe, an hour after its half-hour change
        {1800, "19700101003000Z"},
    };
    const char *saved = getenv("TZ");
    const std::string old = saved ? saved : "";
    for (const char *zone : {"UTC0", "EST5EDT", "Europe/Berlin", "Australia/Lord_Howe"}) {
        setenv("TZ", zone, 1);
        tzset();
        for (const auto &c : cases) {
            Encoded out;
            ASSERT_EQ(encodePaEncTsEnc(c.time, 0, &out.buffer), 0);
            EXPECT_EQ(out.bytes(), hex(std::string("30 13 A0 11 18 0F '") + c.text + "'")) << zone << " " << c.time;
            ApRepEncPart *back = nullptr;
            ASSERT_EQ(decodeEncApRepPart(hex(std::string("7B 1A 30 18 A0 11 18 0F '") + c.text + "' A1 03 02 01 00"), &back), 0);
            EXPECT_EQ(back->ctime, c.time) << zone << " " << c.text;
            k5FreeApRepEncPart(back);
        }
    }
    if (saved) setenv("TZ", old.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST(Encode, AuthenticatorOmitsAbsentOptionalFields) {
    StackPrincipal client("TEST.REALM", {"alice"});
    Authenticator bare{};
    bare.client = &client.p;
    bare.cusec = 12;
    bare.ctime = 1797745971;
    Encoded out;
    ASSERT_EQ(encodeAuthenticator(bare, &out.buffer), 0);
    EXPECT_EQ(out.bytes()[0], 0x62);
    EXPECT_EQ(contextTags(out.bytes()), (std::vector<int>{0, 1, 2, 4, 5}));

    uint8_t sum[4] = {1, 2, 3, 4}, key_bytes[8] = {};
    Checksum checksum{7, 4, sum};
    Keyblock subkey{1, 8, key_bytes};
    AuthDataEntry ad{1, 4, sum};
    AuthDataEntry *ads[] = {&ad, nullptr};
    Authenticator full = bare;
    full.checksum = &checksum;
    full.subkey = &subkey;
    full.seq_number = -7;
    full.authorization_data = ads;
    Encoded all;
    ASSERT_EQ(encodeAuthenticator(full, &all.buffer), 0);
    EXPECT_EQ(contextTags(all.bytes()), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));

    AuthDataEntry *empty[] = {nullptr};
    full.authorization_data = empty; // an empty list counts as absent
    Encoded no_ad;
    ASSERT_EQ(encodeAuthenticator(full, &no_ad.buffer), 0);
    EXPECT_EQ(contextTags(no_ad.bytes()), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(Encode, KdcReqBodyFields) {
    StackPrincipal client("CLIENT.REALM", {"alice"});
    StackPrincipal server("SERVER.REALM", {"krbtgt", "SERVER.REALM"}, 2);
    int32_t etypes[] = {1, 3};
    KdcReq req{};
    req.msg_type = 10;
    req.client = &client.p;
    req.till = 100;
    req.nonce = static_cast<int32_t>(0x80000001u);
    req.etype_count = 2;
    req.etypes = etypes;

    Encoded client_only;
    ASSERT_EQ(encodeKdcReqBody(req, &client_only.buffer), 0);
    EXPECT_EQ(contextTags(client_only.bytes()), (std::vector<int>{0, 1, 2, 5, 7, 8}));
    EXPECT_TRUE(contains(client_only.bytes(), hex("A2 0E 1B 0C 'CLIENT.REALM'"))) << "realm from the client";
    EXPECT_TRUE(contains(client_only.bytes(), hex("A7 06 02 04 80 00 00 01")));
    EXPECT_TRUE(contains(client_only.bytes(), hex("A8 08 30 06 02 01 01 02 01 03")));

    Address *no_addresses[] = {nullptr};
    Ticket second{};
    Ticket *tickets[] = {&second, nullptr};
    uint8_t sealed[8] = {};
    req.server = &server.p;
    req.from = 50;
    req.rtime = 200;
    req.addresses = no_addresses;
    req.authorization_data = {1, 0, 8, sealed};
    req.second_ticket = tickets;
    Encoded full;
    ASSERT_EQ(encodeKdcReqBody(req, &full.buffer), 0);
    EXPECT_EQ(contextTags(full.bytes()), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_TRUE(contains(full.bytes(), hex("A2 0E 1B 0C 'SERVER.REALM'"))) << "realm from the server";
    EXPECT_TRUE(contains(full.bytes(), hex("A9 02 30 00"))) << "an empty address list is an empty SEQUENCE";

    req.etype_count = 0;
    req.client = nullptr;
    req.addresses = nullptr;
    Encoded no_client;
    ASSERT_EQ(encodeKdcReqBody(req, &no_client.buffer), 0);
    EXPECT_EQ(contextTags(no_client.bytes()), (std::vector<int>{0, 2, 3, 4, 5, 6, 7, 8, 10, 11}));
    EXPECT_TRUE(contains(no_client.bytes(), hex("A8 02 30 00")));

    req.server = nullptr;
    Encoded none;
    EXPECT_EQ(encodeKdcReqBody(req, &none.buffer), 101);
    EXPECT_EQ(none.buffer, nullptr);
    EXPECT_EQ(encodeAsReq(req, &none.buffer), 101);
    EXPECT_EQ(none.buffer, nullptr);
}

TEST(Encode, KdcRequestsCarryTheirApplicationTagAndPadata) {
    StackPrincipal client("R", {"a"});
    uint8_t value[2] = {1, 2};
    PAData pa{2, 2, value};
    PAData *padata[] = {&pa, nullptr};
    KdcReq req{};
    req.client = &client.p;
    for (const auto &[msg_type, tag] : {std::pair{10, 0x6A}, std::pair{12, 0x6C}}) {
        req.msg_type = static_cast<uint8_t>(msg_type);
        req.padata = nullptr;
        Encoded plain, with_padata;
        ASSERT_EQ((msg_type == 10 ? encodeAsReq : encodeTgsReq)(req, &plain.buffer), 0);
        EXPECT_EQ(plain.bytes()[0], tag);
        EXPECT_EQ(contextTags(plain.bytes()), (std::vector<int>{1, 2, 4}));
        Octets versions = hex("A1 03 02 01 05 A2 03 02 01");
        versions.push_back(static_cast<uint8_t>(msg_type));
        EXPECT_TRUE(contains(plain.bytes(), versions));
        req.padata = padata;
        ASSERT_EQ((msg_type == 10 ? encodeAsReq : encodeTgsReq)(req, &with_padata.buffer), 0);
        EXPECT_EQ(contextTags(with_padata.bytes()), (std::vector<int>{1, 2, 3, 4}));
        EXPECT_TRUE(contains(with_padata.bytes(), hex("A3 0F 30 0D 30 0B A1 03 02 01 02 A2 04 04 02 01 02")));
    }
}

TEST(Encode, KrbPrivHasNoFieldTwo) {
    uint8_t cipher[16] = {};
    EncryptedData enc{1, 0, 16, cipher};
    Encoded out;
    ASSERT_EQ(encodeKrbPriv(enc, &out.buffer), 0);
    EXPECT_EQ(out.bytes()[0], 0x75);
    EXPECT_EQ(contextTags(out.bytes()), (std::vector<int>{0, 1, 3}));
}

TEST(Encode, KrbErrorOptionalFields) {
    StackPrincipal server("R", {"krbtgt", "R"});
    StackPrincipal client("R", {"alice"});
    KrbError e{};
    e.stime = 1;
    e.error = 25;
    e.server = &server.p;
    Encoded minimal;
    ASSERT_EQ(encodeKrbError(e, &minimal.buffer), 0);
    EXPECT_EQ(contextTags(minimal.bytes()), (std::vector<int>{0, 1, 4, 5, 6, 9, 10}));

    uint8_t data[3] = {'a', 'b', 'c'};
    e.ctime = 5;
    e.cusec = 6;
    e.client = &client.p;
    e.text = {3, data};
    e.e_data = {3, data};
    Encoded full;
    ASSERT_EQ(encodeKrbError(e, &full.buffer), 0);
    EXPECT_EQ(contextTags(full.bytes()), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_TRUE(contains(full.bytes(), hex("AB 05 1B 03 'abc' AC 05 04 03 'abc'")));
}

TEST(Encode, NullOutputIsRefused) {
    EncryptedData e{};
    EXPECT_NE(encodeEncryptedData(e, nullptr), 0);
}

// Sequence numbers are unsigned 32-bit on the wire. From 2^31 on they keep
// all four octets: a peer that reads the octets as unsigned gets the number
// back only then (0xFF8D8A73 shortened to 8D 8A 73 reads as 0x8D8A73). The
// 5-octet unsigned form other peers send is read too.
TEST(Encode, SequenceNumbersFromTwoToTheThirtyOneKeepFourOctets) {
    const struct {
        uint32_t value;
        const char *field; // the [3] seq-number field of an EncAPRepPart
    } cases[] = {
        {1, "A3 03 02 01 01"},
        {0x7FFFFFFF, "A3 06 02 04 7F FF FF FF"},
        {0x80000000, "A3 06 02 04 80 00 00 00"},
        {0xFF8D8A73, "A3 06 02 04 FF 8D 8A 73"},
        {0xFFFFFFFF, "A3 06 02 04 FF FF FF FF"},
    };
    for (const auto &c : cases) {
        ApRepEncPart part{1797745971, 12, nullptr, static_cast<int32_t>(c.value)};
        Encoded out;
        ASSERT_EQ(encodeEncApRepPart(part, &out.buffer), 0);
        EXPECT_TRUE(contains(out.bytes(), hex(c.field))) << std::hex << c.value;
        ApRepEncPart *back = nullptr;
        ASSERT_EQ(decodeEncApRepPart(out.bytes(), &back), 0);
        EXPECT_EQ(static_cast<uint32_t>(back->seq_number), c.value);
        k5FreeApRepEncPart(back);
    }

    const struct {
        const char *integer; // replaces the 4-octet integer of 0x80000000
        int32_t status;
        uint32_t value;
    } forms[] = {
        {"02 05 00 FF 8D 8A 73", 0, 0xFF8D8A73},   // unsigned DER form
        {"02 05 00 80 00 00 00", 0, 0x80000000},
        {"02 03 8D 8A 73", 0, 0xFF8D8A73},         // shortest signed form
        {"02 05 00 7F FF FF FF", 204, 0},          // a sign octet that is not needed
        {"02 05 01 00 00 00 00", 204, 0},          // wider than 32 bits
    };
    ApRepEncPart part{1797745971, 12, nullptr, static_cast<int32_t>(0x80000000u)};
    Encoded out;
    ASSERT_EQ(encodeEncApRepPart(part, &out.buffer), 0);
    const Octets original = out.bytes();
    const Octets old = hex("02 04 80 00 00 00");
    const auto at = std::search(original.begin(), original.end(), old.begin(), old.end()) - original.begin();
    for (const auto &f : forms) {
        Octets form = hex(f.integer), message = original;
        message.erase(message.begin() + at, message.begin() + at + old.size());
        message.insert(message.begin() + at, form.begin(), form.end());
        // Every enclosing length grows by the difference.
        const int grow = static_cast<int>(form.size()) - static_cast<int>(old.size());
        for (size_t i : {size_t{1}, size_t{3}}) message[i] = static_cast<uint8_t>(message[i] + grow);
        message[at - 1] = static_cast<uint8_t>(message[at - 1] + grow);
        ApRepEncPart *back = nullptr;
        EXPECT_EQ(decodeEncApRepPart(message, &back), f.status) << f.integer;
        if (back) {
            EXPECT_EQ(static_cast<uint32_t>(back->seq_number), f.value) << f.integer;
        }
        k5FreeApRepEncPart(back);
    }
}

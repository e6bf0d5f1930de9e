// Forms captured from the real KDC and password server beside the basic
// exchange (tests/peers/capture): a canonicalized reply whose encrypted
// part carries encrypted-pa-data, and the password server's KRB-ERROR.
#include "der_test_util.h"

#include <gtest/gtest.h>

using namespace kavtec::krb5::der;
using kavtec::test::Octets;
using kavtec::test::componentOf;
using kavtec::test::fixture;
using kavtec::test::realmOf;
using kavtec::test::text;

// The KDC answered kinit --canonicalize with encrypted-pa-data [12] after
// the addresses' place; everything before it is read, the field itself is
// passed over, and the part must still end where its length says.
TEST(CapturedForms, EncryptedPadataInTheReplyPartIsReadPast) {
    const Octets in = fixture("enc-as-rep-part-canonical.der");
    EncKdcRepPart *part = nullptr;
    ASSERT_EQ(decodeEncAsRepPart(in, &part), 0);
    EXPECT_EQ(part->nonce, 0x7fa4dd4c);
    EXPECT_EQ(part->flags, 0x40610000) << "forwardable, initial, pre-authent and enc-pa-rep";
    EXPECT_EQ(realmOf(part->server), "TEST.REALM");
    ASSERT_EQ(part->server->count, 2);
    EXPECT_EQ(componentOf(part->server, 0), "krbtgt");
    EXPECT_EQ(part->caddrs, nullptr);
    ASSERT_NE(part->session, nullptr);
    EXPECT_EQ(part->session->keytype, 3);
    k5FreeEncKdcRepPart(part);

    Octets trailing = in;
    trailing.insert(trailing.end(), {0x04, 0x00}); // after [12], inside the sequence
    trailing[2] = uint8_t(trailing[2] + 2);            // the application tag's length
    trailing[5] = uint8_t(trailing[5] + 2);            // the sequence's length
    EncKdcRepPart *bad = reinterpret_cast<EncKdcRepPart *>(1);
    EXPECT_NE(decodeEncAsRepPart(trailing, &bad), 0) << "bytes after the field, inside the sequence";

    KdcRep *rep = nullptr;
    ASSERT_EQ(decodeAsRep(fixture("as-rep-canonical.der"), &rep), 0);
    EXPECT_EQ(componentOf(rep->client, 0), "carol");
    k5FreeKdcRep(rep);
}

// The password server's answer to a request it could not read: a KRB-ERROR
// whose e-data is a kpasswd result (3, authentication error) and its text.
TEST(CapturedForms, PasswordServerErrorCarriesAResult) {
    KrbError *error = nullptr;
    ASSERT_EQ(decodeKrbError(fixture("kpasswd-krb-error.der"), &error), 0);
    EXPECT_EQ(error->error, 60) << "generic error";
    ASSERT_EQ(error->e_data.length, 24);
    EXPECT_EQ(error->e_data.data[0], 0);
    EXPECT_EQ(error->e_data.data[1], 3);
    EXPECT_EQ(text(error->e_data.data + 2, 21), "Authentication failed");
    k5FreeError(error);
}

// A domain controller's AS-REP (taken from its TCP stream): a ticket of
// more than a kilobyte, which carries the account's groups.
TEST(CapturedForms, DomainControllerAsRepDecodesAndReencodesExactly) {
    const Octets in = fixture("ad-as-rep-aes.der");
    KdcRep *rep = nullptr;
    ASSERT_EQ(decodeAsRep(in, &rep), 0);
    EXPECT_EQ(realmOf(rep->client), "AD.TEST");
    EXPECT_EQ(componentOf(rep->client, 0), "Administrator");
    EXPECT_EQ(rep->enc_part.etype, 18);
    ASSERT_NE(rep->ticket, nullptr);
    EXPECT_GT(rep->ticket->enc_part.length, 1000);
    kavtec::test::Encoded whole;
    ASSERT_EQ(encodeAsRep(*rep, &whole.buffer), 0);
    EXPECT_EQ(whole.bytes(), in);
    k5FreeKdcRep(rep);
}

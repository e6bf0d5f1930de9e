// Application messages per second in process: k5MkReqExtended + k5RdRep and
// k5MkPriv + k5RdPriv, beside krb5_mk_req_extended + krb5_rd_rep and
// krb5_mk_priv + krb5_rd_priv of the peer's library, on the same
// credentials, session key (des-cbc-md5) and message sizes in the same run.
// Ratio = our rate / the peer's (> 1: faster).
//
//   apreq_bench [seconds per figure, default 2]
#include "peers/kdc/kdc_realm.h"

#include "krb5/asn1/der.h"
#include "krb5/startup/startup.h"
#include "krb5/proto/seal.h"

#include <kavtec/kvkrb5.h>

extern "C" {
#include "bench/apreq/peer_app.h"
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace kavtec;
using clock_type = std::chrono::steady_clock;

namespace {

const uint8_t kSessionKey[8] = {0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1};

double rate(double seconds, const std::function<int()> &op)
{
    for (int i = 0; i < 50; ++i)
        if (int rc = op(); rc != 0) {
            std::fprintf(stderr, "operation failed: %d\n", rc);
            std::exit(1);
        }
    long n = 0;
    const auto start = clock_type::now();
    double elapsed = 0;
    do {
        for (int i = 0; i < 200; ++i, ++n)
            if (op() != 0)
                std::exit(1);
        elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
    } while (elapsed < seconds);
    return double(n) / elapsed;
}

void row(const std::string &what, double ours, double peer, size_t ourBytes, size_t peerBytes)
{
    std::printf("%-36s %10.0f/s %10.0f/s %6.2f   (%zu vs %zu bytes)\n", what.c_str(), ours, peer, ours / peer, ourBytes,
                peerBytes);
}

// A service ticket as a KDC would send it (its sealed part is never opened
// by a client).
std::vector<uint8_t> ticketBytes()
{
    Ticket t{};
    k5BuildPrincipal(&t.server, 10, "TEST.REALM", "host", "localhost", nullptr);
    std::vector<uint8_t> cipher(232, 0x5a);
    t.enc_part = EncryptedData{18, 2, int32_t(cipher.size()), cipher.data()};
    Buffer *out = nullptr;
    krb5::der::encodeTicket(t, &out);
    std::vector<uint8_t> bytes(out->data, out->data + out->length);
    k5FreeBuffer(out);
    k5FreePrincipal(t.server);
    return bytes;
}

// An AP-REP answering an authenticator of that time, sealed with key.
std::vector<uint8_t> apRepFor(int32_t ctime, int32_t cusec, Keyblock *key)
{
    ApRepEncPart part{ctime, cusec, nullptr, 0};
    Buffer *plain = nullptr;
    krb5::der::encodeEncApRepPart(part, &plain);
    ApRep rep{};
    krb5::proto::seal(krb5::der::bytesOf(*plain), key->keytype, key, nullptr, rep.enc_part, krb5::proto::kUsageApRep);
    Buffer *out = nullptr;
    krb5::der::encodeApRep(rep, &out);
    std::vector<uint8_t> bytes(out->data, out->data + out->length);
    k5FreeBuffer(out);
    k5FreeBuffer(plain);
    kvFree(rep.enc_part.ciphertext);
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    test::PrivateEnvironment env;
    test::TempDir dir("kv-apreq-bench");
    test::ConfigSeed seed;
    seed.defaultRealm = "TEST.REALM";
    seed.realms = {{"TEST.REALM", {"127.0.0.1:1"}}};
    seed.cacheName = "bench.cch";
    test::seedConfig(seed, dir.path());
    if (krb5::processAttach(krb5::defaultLifecycleSteps()) != 0)
        return 1;
    std::ofstream(dir / "krb5.conf") << "[libdefaults]\n\tdefault_realm = TEST.REALM\n\tallow_weak_crypto = true\n";

    const std::vector<uint8_t> ticket = ticketBytes();
    Creds creds{};
    k5BuildPrincipal(&creds.client, 10, "TEST.REALM", "alice", nullptr);
    k5BuildPrincipal(&creds.server, 10, "TEST.REALM", "host", "localhost", nullptr);
    creds.keyblock = Keyblock{3, 8, const_cast<uint8_t *>(kSessionKey)};
    creds.times.authtime = k5osGetLocalTime(nullptr);
    creds.times.endtime = creds.times.authtime + 36000;
    creds.ticket = Buffer{int32_t(ticket.size()), const_cast<uint8_t *>(ticket.data())};
    if (peer_app_open((dir / "krb5.conf").c_str(), "alice@TEST.REALM", ticket.data(), ticket.size(), 3, kSessionKey, 8) != 0) {
        std::fprintf(stderr, "the peer library did not start\n");
        return 1;
    }
    Ctx *ctx = nullptr;
    if (k5CtxInit(0, "alice", "TEST.REALM", "bench.cch", 2, &ctx) != 0)
        return 1;

    size_t ourReq = 0, peerReq = 0;
    Buffer out{};
    if (k5MkReqExtended(ctx, K5_AP_OPTS_MUTUAL_REQUIRED, nullptr, &creds, &out) != 0)
        return 1;
    ourReq = size_t(out.length);
    k5Free(out.data);
    Keyblock key = creds.keyblock;
    std::vector<uint8_t> ours = apRepFor(creds.times.authtime, 1234, &key);
    Buffer ourRep{int32_t(ours.size()), ours.data()};
    int32_t ctime = 0, cusec = 0;
    if (peer_reply_time(&ctime, &cusec) != 0)
        return 1;
    std::vector<uint8_t> theirs = apRepFor(ctime, cusec, &key);
    peer_set_ap_rep(theirs.data(), theirs.size());
    if (peer_rd_rep() != 0 || peer_mk_req(&peerReq) != 0) {
        std::fprintf(stderr, "the peer refused the AP exchange\n");
        return 1;
    }

    std::printf("%-36s %12s %12s %6s\n", "operation", "ours", "peer", "ratio");
    const double a = rate(seconds, [&] {
        Buffer req{};
        int rc = k5MkReqExtended(ctx, K5_AP_OPTS_MUTUAL_REQUIRED, nullptr, &creds, &req);
        k5Free(req.data);
        ApRepEncPart *part = nullptr;
        if (rc == 0)
            rc = k5RdRep(&ourRep, &creds.keyblock, &part);
        k5FreeApRepEncPart(part);
        return rc;
    });
    const double b = rate(seconds, [&] {
        size_t n = 0;
        int rc = peer_mk_req(&n);
        return rc ? rc : peer_rd_rep();
    });
    row("AP-REQ + AP-REP", a, b, ourReq, peerReq);

    uint8_t loopback[4] = {127, 0, 0, 1};
    Address local{2, 4, loopback};
    for (size_t size : {64u, 1024u, 8192u}) {
        std::vector<uint8_t> data(size, 0x42);
        Buffer user{int32_t(size), data.data()};
        size_t ourPriv = 0, peerPriv = 0;
        const double c = rate(seconds, [&] {
            Buffer sealed{}, opened{};
            int rc = k5MkPriv(K5_PRIV_VERSION, &user, 3, &creds.keyblock, &local, nullptr, 0, K5_PRIV_NO_TIMESTAMP,
                              nullptr, nullptr, &sealed);
            ourPriv = size_t(sealed.length);
            if (rc == 0)
                rc = k5RdPriv(K5_PRIV_VERSION, &sealed, &creds.keyblock, nullptr, nullptr, 0, K5_PRIV_NO_TIMESTAMP,
                              nullptr, nullptr, &opened);
            k5Free(sealed.data);
            k5Free(opened.data);
            return rc;
        });
        const double d = rate(seconds, [&] { return peer_priv_round(data.data(), size, &peerPriv); });
        row("KRB-PRIV seal + open, " + std::to_string(size) + " B", c, d, ourPriv, peerPriv);
    }

    creds.keyblock = Keyblock{};
    creds.ticket = Buffer{};
    k5FreeCredContents(&creds);
    k5CtxFree(ctx);
    peer_app_close();
    krb5::processDetach(krb5::defaultLifecycleSteps());
    return 0;
}

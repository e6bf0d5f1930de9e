// Times the crypto library against OpenSSL 3 in the same run and prints each
// figure as a ratio (OpenSSL time / our time: above 1 means we are faster),
// the median of the trials' ratios and their range.
//
// Each case runs both sides in alternating trials after a calibration to
// about 20 ms per trial. Before timing, each pair is checked to produce the
// same bytes. Both sides do the same work per message: the DES key schedule
// is made once beforehand on both sides (OpenSSL's own DES_key_schedule) and
// only the chaining vector is reset per message; digests are one call per
// message; the CRC is zlib's CRC-32 with the start and end adjusted so that
// it gives the Kerberos CRC's value.

#include <kavtec/kvcrypto.h>

#include <openssl/des.h>
#include <openssl/md4.h>
#include <openssl/md5.h>
#include <openssl/rand.h>
#ifdef KAVTEC_BENCH_ZLIB
#include <zlib.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

volatile uint8_t sink;

double secondsPerOp(const std::function<void()> &op, long iterations) {
    const auto start = Clock::now();
    for (long i = 0; i < iterations; ++i) op();
    return std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(iterations);
}

long calibrate(const std::function<void()> &op) {
    long n = 16;
    for (;;) {
        const double t = secondsPerOp(op, n) * static_cast<double>(n);
        if (t > 0.02) return n;
        n *= t < 0.002 ? 10 : 2;
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Pair {
    double ours, theirs;             // median seconds per operation
    double ratio, lowest, highest;   // their time / ours: median and range over the trials
};

Pair race(const std::function<void()> &ours, const std::function<void()> &theirs, int trials = 9) {
    const long nOurs = calibrate(ours), nTheirs = calibrate(theirs);
    std::vector<double> a, b, r;
    for (int t = 0; t < trials; ++t) {
        a.push_back(secondsPerOp(ours, nOurs));
        b.push_back(secondsPerOp(theirs, nTheirs));
        r.push_back(b.back() / a.back());
    }
    const auto [lo, hi] = std::minmax_element(r.begin(), r.end());
    return {median(a), median(b), median(r), *lo, *hi};
}

void report(const char *what, std::size_t bytes, const char *peer, Pair p) {
    const double mbOurs = static_cast<double>(bytes) / p.ours / 1e6, mbTheirs = static_cast<double>(bytes) / p.theirs / 1e6;
    if (bytes != 0)
        std::printf("%-22s %6zu B  ours %9.1f MB/s  %-8s %9.1f MB/s  ratio %5.2f (%.2f-%.2f)\n", what, bytes, mbOurs,
                    peer, mbTheirs, p.ratio, p.lowest, p.highest);
    else
        std::printf("%-22s          ours %9.3f us    %-8s %9.3f us    ratio %5.2f (%.2f-%.2f)\n", what, p.ours * 1e6,
                    peer, p.theirs * 1e6, p.ratio, p.lowest, p.highest);
}

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "crypto_bench: %s\n", what);
    std::exit(1);
}

const uint8_t kKey[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
const uint8_t kIv[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xab, 0xcd, 0xef};

void benchDesCbc(std::size_t size, const std::vector<uint8_t> &data) {
    kvDesKeySchedule schedule;
    kvDesKeySched(kKey, &schedule);
    DES_key_schedule theirSchedule;
    DES_set_key_unchecked(reinterpret_cast<const_DES_cblock *>(const_cast<uint8_t *>(kKey)), &theirSchedule);
    std::vector<uint8_t> out(size), ref(size), plain(size);

    uint8_t chain[8];
    std::memcpy(chain, kIv, 8);
    kvDesCbcEncrypt(&schedule, static_cast<uint32_t>(size), data.data(), chain, out.data());
    DES_cblock iv;
    std::memcpy(iv, kIv, 8);
    DES_ncbc_encrypt(data.data(), ref.data(), static_cast<long>(size), &theirSchedule, &iv, DES_ENCRYPT);
    if (std::memcmp(out.data(), ref.data(), size) != 0) fail("DES-CBC outputs differ");

    const Pair p = race(
        [&] {
            uint8_t c[8];
            std::memcpy(c, kIv, 8);
            kvDesCbcEncrypt(&schedule, static_cast<uint32_t>(size), data.data(), c, out.data());
            sink = out[0];
        },
        [&] {
            DES_cblock v;
            std::memcpy(v, kIv, 8);
            DES_ncbc_encrypt(data.data(), ref.data(), static_cast<long>(size), &theirSchedule, &v, DES_ENCRYPT);
            sink = ref[0];
        });
    report("DES-CBC encrypt", size, "OpenSSL", p);

    const Pair d = race(
        [&] {
            uint8_t c[8];
            std::memcpy(c, kIv, 8);
            kvDesCbcDecrypt(&schedule, static_cast<uint32_t>(size), ref.data(), c, out.data());
            sink = out[0];
        },
        [&] {
            DES_cblock v;
            std::memcpy(v, kIv, 8);
            DES_ncbc_encrypt(ref.data(), plain.data(), static_cast<long>(size), &theirSchedule, &v, DES_DECRYPT);
            sink = plain[0];
        });
    if (std::memcmp(out.data(), data.data(), size) != 0 || std::memcmp(plain.data(), data.data(), size) != 0)
        fail("DES-CBC decryption differs");
    report("DES-CBC decrypt", size, "OpenSSL", d);
}

void benchDigest(const char *name, void (*ours)(uint32_t, const void *, uint8_t *),
                 unsigned char *(*theirs)(const unsigned char *, size_t, unsigned char *), std::size_t size,
                 const std::vector<uint8_t> &data) {
    uint8_t a[16], b[16];
    ours(static_cast<uint32_t>(size), data.data(), a);
    theirs(data.data(), size, b);
    if (std::memcmp(a, b, 16) != 0) fail("digest outputs differ");
    const Pair p = race(
        [&] {
            ours(static_cast<uint32_t>(size), data.data(), a);
            sink = a[0];
        },
        [&] {
            theirs(data.data(), size, b);
            sink = b[0];
        });
    report(name, size, "OpenSSL", p);
}

void benchCrc(std::size_t size, const std::vector<uint8_t> &data) {
    auto ours = [&] {
        Checksum ck{};
        kvCalcChecksum(1, static_cast<uint32_t>(size), data.data(), 0, nullptr, &ck);
        sink = ck.contents[0];
        kvFree(ck.contents);
    };
#ifdef KAVTEC_BENCH_ZLIB
    // zlib's CRC-32 inverts the register before and after; started from
    // all ones and inverted at the end it is the Kerberos CRC.
    auto kerberosByZlib = [&] { return crc32(0xFFFFFFFFul, data.data(), static_cast<uInt>(size)) ^ 0xFFFFFFFFul; };
    {
        Checksum ck{};
        kvCalcChecksum(1, static_cast<uint32_t>(size), data.data(), 0, nullptr, &ck);
        const uLong want = kerberosByZlib();
        const uint8_t le[4] = {static_cast<uint8_t>(want), static_cast<uint8_t>(want >> 8),
                               static_cast<uint8_t>(want >> 16), static_cast<uint8_t>(want >> 24)};
        const bool same = ck.length == 4 && std::memcmp(ck.contents, le, 4) == 0;
        kvFree(ck.contents);
        if (!same) fail("CRC outputs differ");
    }
    const Pair p = race(ours, [&] { sink = static_cast<uint8_t>(kerberosByZlib()); });
    report("CRC-32 (Kerberos)", size, "zlib", p);
#else
    const long n = calibrate(ours);
    const double t = secondsPerOp(ours, n);
    std::printf("%-22s %6zu B  ours %9.1f MB/s  (no zlib to compare)\n", "CRC-32 (Kerberos)", size,
                static_cast<double>(size) / t / 1e6);
#endif
}

// One sealed and opened 200-byte message with des-cbc-md5, the key set up
// beforehand on both sides: confounder, MD5 over the padded buffer, DES-CBC
// with the key as vector; then decryption and the digest check.
void benchSealOpen() {
    constexpr uint32_t kMessage = 200, kSealed = 224;
    std::vector<uint8_t> message(kMessage, 0x42);
    Keyblock *key = nullptr;
    kvKeyblockAlloc(&key, 8);
    key->keytype = 1;
    std::memcpy(key->contents, kKey, 8);
    EncryptBlock eb{};
    kvUseEtype(3, &eb);
    kvProcessKey(&eb, key);
    if (kvEncryptSize(&eb, kMessage) != kSealed) fail("unexpected sealed size");
    std::vector<uint8_t> sealed(kSealed), opened(kSealed);

    DES_key_schedule theirSchedule;
    DES_set_key_unchecked(reinterpret_cast<const_DES_cblock *>(const_cast<uint8_t *>(kKey)), &theirSchedule);
    std::vector<uint8_t> buf(kSealed), ct(kSealed), pt(kSealed);

    auto ours = [&] {
        if (kvEncrypt(&eb, kMessage, message.data(), sealed.data(), nullptr) != 0) fail("seal failed");
        if (kvDecrypt(&eb, kSealed, sealed.data(), opened.data(), nullptr) != 0) fail("open failed");
        sink = opened[0];
    };
    auto theirs = [&] {
        uint8_t digest[16], check[16];
        DES_cblock v;
        std::memset(buf.data(), 0, kSealed);
        RAND_bytes(buf.data(), 8);
        std::memcpy(buf.data() + 24, message.data(), kMessage);
        MD5(buf.data(), kSealed, digest);
        std::memcpy(buf.data() + 8, digest, 16);
        std::memcpy(v, kKey, 8);
        DES_ncbc_encrypt(buf.data(), ct.data(), kSealed, &theirSchedule, &v, DES_ENCRYPT);

        std::memcpy(v, kKey, 8);
        DES_ncbc_encrypt(ct.data(), pt.data(), kSealed, &theirSchedule, &v, DES_DECRYPT);
        std::memcpy(check, pt.data() + 8, 16);
        std::memset(pt.data() + 8, 0, 16);
        MD5(pt.data(), kSealed, digest);
        if (std::memcmp(check, digest, 16) != 0) fail("OpenSSL open failed");
        std::memmove(pt.data(), pt.data() + 24, kMessage);
        sink = pt[0];
    };
    // Both sides must agree: our sealed message opens with the OpenSSL steps.
    ours();
    {
        DES_cblock v;
        std::memcpy(v, kKey, 8);
        DES_ncbc_encrypt(sealed.data(), pt.data(), kSealed, &theirSchedule, &v, DES_DECRYPT);
        if (std::memcmp(pt.data() + 24, message.data(), kMessage) != 0) fail("sealed messages differ in layout");
    }
    report("seal+open des-cbc-md5", 0, "OpenSSL", race(ours, theirs));

    kvFinishKey(&eb);
    kvKeyblockFree(key);
}

}  // namespace

int main() {
    std::printf("ratio = OpenSSL time / our time (above 1: we are faster), median (range) of the trials\n");
    std::vector<uint8_t> data(8192);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 17);
    for (std::size_t size : {16, 256, 8192}) benchDesCbc(size, data);
    for (std::size_t size : {16, 256, 8192}) benchDigest("MD4", kvMD4, MD4, size, data);
    for (std::size_t size : {16, 256, 8192}) benchDigest("MD5", kvMD5, MD5, size, data);
    for (std::size_t size : {16, 256, 8192}) benchCrc(size, data);
    benchSealOpen();
    return 0;
}

// AES-256-CTS-HMAC-SHA1-96 of this library beside the peer's Kerberos
// library in the same run: seal and open of 16 B, 256 B and 8 KiB for one
// key usage, and the PBKDF2 string-to-key (4096 rounds). Each figure is the
// peer's time over ours (above 1: we are faster), the median of alternating
// trials and their range. Both sides keep their key between messages (ours
// in an EncryptBlock, theirs in a krb5_crypto); each side first opens what
// the other sealed, so that both do the same work.
#include "peer_crypto.h"

#include <kavtec/kvcrypto.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsPerOp(const std::function<void()> &op, long n)
{
    const auto start = Clock::now();
    for (long i = 0; i < n; ++i)
        op();
    return std::chrono::duration<double>(Clock::now() - start).count() / double(n);
}

long calibrate(const std::function<void()> &op)
{
    long n = 4;
    for (;;) {
        const double t = secondsPerOp(op, n) * double(n);
        if (t > 0.02)
            return n;
        n *= t < 0.002 ? 10 : 2;
    }
}

void race(const char *what, const std::function<void()> &ours, const std::function<void()> &theirs)
{
    const long a = calibrate(ours), b = calibrate(theirs);
    std::vector<double> r, to, tt;
    for (int i = 0; i < 9; ++i) {
        to.push_back(secondsPerOp(ours, a));
        tt.push_back(secondsPerOp(theirs, b));
        r.push_back(tt.back() / to.back());
    }
    std::sort(r.begin(), r.end());
    std::sort(to.begin(), to.end());
    std::sort(tt.begin(), tt.end());
    std::printf("%-30s ours %9.2f us  peer %9.2f us  ratio %5.2f (%.2f-%.2f)\n", what, to[4] * 1e6, tt[4] * 1e6,
                r[4], r.front(), r.back());
}

} // namespace

int main()
{
    uint8_t raw[32];
    for (int i = 0; i < 32; ++i)
        raw[i] = uint8_t(i * 37 + 11);
    Keyblock key{18, 32, raw};
    EncryptBlock eb{};
    if (kvUseEtype(18, &eb) != 0 || kvProcessKey(&eb, &key) != 0 || peer_key(18, raw, 32) != 0) {
        std::fprintf(stderr, "aes_bench: cannot set up the keys\n");
        return 1;
    }
    constexpr int kUsage = 13;
    for (size_t size : {size_t(16), size_t(256), size_t(8192)}) {
        std::vector<uint8_t> plain(size, 0x5A), sealed(size + 64), opened(size + 64), theirs(size + 64);
        size_t theirsLength = theirs.size();
        // Each side opens the other's message: the same bytes on the wire.
        if (kvEncryptUsage(&eb, kUsage, uint32_t(size), plain.data(), sealed.data(), nullptr) != 0 ||
            peer_encrypt(kUsage, plain.data(), size, theirs.data(), &theirsLength) != 0 ||
            kvDecryptUsage(&eb, kUsage, uint32_t(theirsLength), theirs.data(), opened.data(), nullptr) != 0 ||
            std::memcmp(opened.data(), plain.data(), size) != 0) {
            std::fprintf(stderr, "aes_bench: the two sides disagree at %zu bytes\n", size);
            return 1;
        }
        const uint32_t sealedLength = kvEncryptSize(&eb, uint32_t(size));
        std::string label = "seal " + std::to_string(size) + " B";
        race(label.c_str(),
             [&] { kvEncryptUsage(&eb, kUsage, uint32_t(size), plain.data(), sealed.data(), nullptr); },
             [&] {
                 size_t n = theirs.size();
                 peer_encrypt(kUsage, plain.data(), size, theirs.data(), &n);
             });
        kvEncryptUsage(&eb, kUsage, uint32_t(size), plain.data(), sealed.data(), nullptr);
        std::vector<uint8_t> fixed(sealed.begin(), sealed.begin() + sealedLength);
        size_t check = opened.size();
        if (kvDecryptUsage(&eb, kUsage, sealedLength, fixed.data(), opened.data(), nullptr) != 0 ||
            peer_decrypt(kUsage, fixed.data(), fixed.size(), opened.data(), &check) != 0 || check != size) {
            std::fprintf(stderr, "aes_bench: a sealed message does not open on both sides\n");
            return 1;
        }
        label = "open " + std::to_string(size) + " B";
        race(label.c_str(),
             [&] { kvDecryptUsage(&eb, kUsage, sealedLength, fixed.data(), opened.data(), nullptr); },
             [&] {
                 size_t n = opened.size();
                 peer_decrypt(kUsage, fixed.data(), fixed.size(), opened.data(), &n);
             });
    }
    kvFinishKey(&eb);

    const std::string password = "a pass phrase", salt = "EXAMPLE.COMalice";
    race("string-to-key (4096 rounds)",
         [&] {
             Keyblock *k = nullptr;
             kvKeyblockAlloc(&k, 0);
             kvStringToKey(18, k, uint32_t(password.size()), password.data(), uint32_t(salt.size()), salt.data());
             kvKeyblockFree(k);
         },
         [&] {
             uint8_t out[32];
             size_t n = sizeof out;
             peer_string_to_key(18, password.c_str(), salt.c_str(), out, &n);
         });
    peer_done();
    return 0;
}

// aes256- and aes128-cts-hmac-sha1-96 of this library beside the peer's
// Kerberos library and beside the physical limit (OpenSSL 3's EVP
// AES-CBC-CTS and HMAC-SHA1 doing the same per-message work) in the same
// run: seal and open of 16 B, 256 B and 8 KiB for one key usage, and the
// PBKDF2 string-to-key (4096 rounds) beside the peer's and Nettle's own
// PBKDF2 (its limit). Each figure is the other side's time over ours (above
// 1: we are faster), the median of alternating trials and their range. All
// sides keep their keys between messages (ours in an EncryptBlock, the
// peer's in a krb5_crypto, the limit's in EVP contexts); each side first
// opens what the others sealed, so that all do the same work.
//
// Then whole processes, from start to exit, in turns (--processes N, 200 by
// default): the first use of AES (a key from a password, one seal of 100
// bytes, one checksum) through this library and through OpenSSL's EVP, a
// program that uses only DES through this library, and an empty program
// with and without Nettle linked; medians of wall and CPU time.
#include "evp_limit.h"
#include "peer_crypto.h"

#include <kavtec/kvcrypto.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Ours against each other side in turn, trial by trial.
void race(const std::string &what, const std::function<void()> &ours,
          std::initializer_list<std::pair<const char *, std::function<void()>>> others)
{
    const long a = calibrate(ours);
    std::vector<long> counts;
    for (const auto &o : others)
        counts.push_back(calibrate(o.second));
    std::vector<double> to;
    std::vector<std::vector<double>> t(others.size()), r(others.size());
    for (int i = 0; i < 9; ++i) {
        to.push_back(secondsPerOp(ours, a));
        std::size_t k = 0;
        for (const auto &o : others) {
            t[k].push_back(secondsPerOp(o.second, counts[k]));
            r[k].push_back(t[k].back() / to.back());
            ++k;
        }
    }
    std::printf("%-28s ours %9.2f us", what.c_str(), median(to) * 1e6);
    std::size_t k = 0;
    for (const auto &o : others) {
        std::printf("  %s %9.2f us %5.2f (%.2f-%.2f)", o.first, median(t[k]) * 1e6, median(r[k]),
                    *std::min_element(r[k].begin(), r[k].end()), *std::max_element(r[k].begin(), r[k].end()));
        ++k;
    }
    std::printf("\n");
}

std::string here()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string s(path, n > 0 ? std::size_t(n) : 0);
    return s.substr(0, s.rfind('/') + 1);
}

// Wall and CPU (user + system) microseconds of one run of program.
std::pair<double, double> runOnce(const std::string &program)
{
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "aes_bench: %s failed\n", program.c_str());
        std::exit(1);
    }
    const double wall = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    auto us = [](timeval t) { return double(t.tv_sec) * 1e6 + double(t.tv_usec); };
    return {wall, us(usage.ru_utime) + us(usage.ru_stime)};
}

void processes(int runs)
{
    const std::string dir = here();
    const std::pair<const char *, const char *> programs[] = {
        {"empty program", "first_use_empty"},
        {"empty program, Nettle linked", "first_use_empty_nettle"},
        {"DES only, this library", "first_use_des"},
        {"first AES use, this library", "first_use_kvcrypto"},
        {"first AES use, OpenSSL EVP", "first_use_evp"},
    };
    const std::size_t n = std::size(programs);
    std::vector<std::vector<double>> wall(n), cpu(n);
    for (int i = 0; i < runs; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t k = (std::size_t(i) + j) % n; // the order rotates run by run
            const auto [w, c] = runOnce(dir + programs[k].second);
            wall[k].push_back(w);
            cpu[k].push_back(c);
        }
    std::printf("\nwhole processes, %d runs each in turns: median wall, median CPU (user + system), and each over "
                "the empty program's\n",
                runs);
    const double emptyWall = median(wall[0]), emptyCpu = median(cpu[0]);
    for (std::size_t k = 0; k < n; ++k) {
        const double w = median(wall[k]), c = median(cpu[k]);
        std::printf("%-30s wall %7.0f us (+%5.0f)  cpu %7.0f us (+%5.0f)\n", programs[k].first, w, w - emptyWall, c,
                    c - emptyCpu);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::string(argv[1]) == "--processes") {
        processes(argc >= 3 ? std::atoi(argv[2]) : 200);
        return 0;
    }
    constexpr int kUsage = 13;
    for (const auto &[etype, length] : {std::pair{18, 32u}, std::pair{17, 16u}}) {
        uint8_t raw[32];
        for (uint32_t i = 0; i < 32; ++i)
            raw[i] = uint8_t(i * 37 + 11);
        Keyblock key{etype, length, raw};
        EncryptBlock eb{};
        if (kvUseEtype(etype, &eb) != 0 || kvProcessKey(&eb, &key) != 0 || peer_key(etype, raw, length) != 0) {
            std::fprintf(stderr, "aes_bench: cannot set up the keys\n");
            return 1;
        }
        EvpLimit limit(raw, length, kUsage);
        const std::string name = etype == 18 ? "aes256 " : "aes128 ";
        for (size_t size : {size_t(16), size_t(256), size_t(8192)}) {
            std::vector<uint8_t> plain(size, 0x5A), sealed(size + 64), opened(size + 64), theirs(size + 64),
                limits(size + 28);
            size_t theirsLength = theirs.size();
            // Each side opens the others' messages: the same bytes on the wire.
            limit.seal(plain.data(), size, limits.data());
            if (kvEncryptUsage(&eb, kUsage, uint32_t(size), plain.data(), sealed.data(), nullptr) != 0 ||
                peer_encrypt(kUsage, plain.data(), size, theirs.data(), &theirsLength) != 0 ||
                kvDecryptUsage(&eb, kUsage, uint32_t(theirsLength), theirs.data(), opened.data(), nullptr) != 0 ||
                std::memcmp(opened.data(), plain.data(), size) != 0 ||
                kvDecryptUsage(&eb, kUsage, uint32_t(limits.size()), limits.data(), opened.data(), nullptr) != 0 ||
                std::memcmp(opened.data(), plain.data(), size) != 0 ||
                !limit.open(sealed.data(), size + 28, opened.data()) ||
                std::memcmp(opened.data(), plain.data(), size) != 0) {
                std::fprintf(stderr, "aes_bench: the sides disagree at %zu bytes\n", size);
                return 1;
            }
            const uint32_t sealedLength = kvEncryptSize(&eb, uint32_t(size));
            race(name + "seal " + std::to_string(size) + " B",
                 [&] { kvEncryptUsage(&eb, kUsage, uint32_t(size), plain.data(), sealed.data(), nullptr); },
                 {{"peer", [&] {
                       size_t n = theirs.size();
                       peer_encrypt(kUsage, plain.data(), size, theirs.data(), &n);
                   }},
                  {"limit", [&] { limit.seal(plain.data(), size, limits.data()); }}});
            kvEncryptUsage(&eb, kUsage, uint32_t(size), plain.data(), sealed.data(), nullptr);
            const std::vector<uint8_t> fixed(sealed.begin(), sealed.begin() + sealedLength);
            size_t check = opened.size();
            if (peer_decrypt(kUsage, fixed.data(), fixed.size(), opened.data(), &check) != 0 || check != size) {
                std::fprintf(stderr, "aes_bench: a sealed message does not open on both sides\n");
                return 1;
            }
            race(name + "open " + std::to_string(size) + " B",
                 [&] { kvDecryptUsage(&eb, kUsage, sealedLength, fixed.data(), opened.data(), nullptr); },
                 {{"peer", [&] {
                       size_t n = opened.size();
                       peer_decrypt(kUsage, fixed.data(), fixed.size(), opened.data(), &n);
                   }},
                  {"limit", [&] { limit.open(fixed.data(), fixed.size(), opened.data()); }}});
        }
        kvFinishKey(&eb);
    }

    const std::string password = "a pass phrase", salt = "EXAMPLE.COMalice";
    race("string-to-key (4096 rounds)",
         [&] {
             Keyblock *k = nullptr;
             kvKeyblockAlloc(&k, 0);
             kvStringToKey(18, k, uint32_t(password.size()), password.data(), uint32_t(salt.size()), salt.data());
             kvKeyblockFree(k);
         },
         {{"peer", [&] {
               uint8_t out[32];
               size_t n = sizeof out;
               peer_string_to_key(18, password.c_str(), salt.c_str(), out, &n);
           }},
          {"limit", [&] {
               uint8_t out[32];
               nettlePbkdf2(password.data(), password.size(), salt.data(), salt.size(), 4096, out, sizeof out);
           }}});
    peer_done();
    std::printf("ratio = the other side's time / ours (above 1: ours is faster), median (range) of 9 trials\n");
    return 0;
}

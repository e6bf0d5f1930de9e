// Opening rc4-hmac messages under a fixed key. The first input byte picks
// the key usage, the rest is the message: opened as it came (a message
// shorter than checksum and confounder is refused, a wrong checksum leaves
// out wiped), then sealed and opened again, which must give it back, and
// with one byte changed, which must fail.
#include <kavtec/kvcrypto.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kRc4Hmac = 23;
constexpr uint32_t kOverhead = 24; // checksum and confounder
constexpr int32_t kUsages[] = {0, 1, 2, 3, 7, 8, 9, 11, 12, 13};
uint8_t gKeyBytes[16] = {0x8a, 0x11, 0x02, 0x93, 0x34, 0xc5, 0x56, 0xe7, 0x78, 0x09, 0x9a, 0x2b, 0xbc, 0x4d, 0xde, 0x6f};
Keyblock gKey{kRc4Hmac, 16, gKeyBytes}; // the block keeps a pointer to it

EncryptBlock &block()
{
    static EncryptBlock eb = [] {
        EncryptBlock b{};
        if (kvUseEtype(kRc4Hmac, &b) != 0 || kvProcessKey(&b, &gKey) != 0)
            abort();
        return b;
    }();
    return eb;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 1 << 16)
        return 0;
    EncryptBlock &eb = block();
    const int32_t usage = kUsages[data[0] % (sizeof kUsages / sizeof kUsages[0])];
    const uint32_t n = uint32_t(size - 1);
    const uint8_t *message = data + 1;

    std::vector<uint8_t> out(n);
    const int32_t rc = kvDecryptUsage(&eb, usage, n, message, out.data(), nullptr);
    if (n < kOverhead && rc == 0)
        abort();
    if (rc != 0)
        for (uint8_t b : out)
            if (b != 0)
                abort();

    std::vector<uint8_t> sealed(kvEncryptSize(&eb, n));
    if (sealed.size() != n + kOverhead || kvEncryptUsage(&eb, usage, n, message, sealed.data(), nullptr) != 0)
        abort();
    std::vector<uint8_t> opened(sealed.size());
    if (kvDecryptUsage(&eb, usage, uint32_t(sealed.size()), sealed.data(), opened.data(), nullptr) != 0 ||
        (n > 0 && std::memcmp(opened.data(), message, n) != 0))
        abort();
    sealed[data[0] % sealed.size()] ^= 0x01;
    if (kvDecryptUsage(&eb, usage, uint32_t(sealed.size()), sealed.data(), opened.data(), nullptr) == 0)
        abort();
    return 0;
}

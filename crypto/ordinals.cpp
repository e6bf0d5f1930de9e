// Binding by number: kvCryptoOrdinal(n) returns the entry of ordinal n, the
// way the Kerberos library reaches this one. Ordinal 3 has no entry.

#include <kavtec/kvcrypto.h>

namespace {

// Casts any function pointer to the untyped entry the table holds.
template <typename F>
void *entry(F *f) {
    return reinterpret_cast<void *>(f);
}

void *const kOrdinals[50] = {
    nullptr,                          // 0
    nullptr,                          // 1
    entry(kvCryptoVersion),           // 2
    nullptr,                          // 3
    entry(kvMalloc),                  // 4
    entry(kvRealloc),                 // 5
    entry(kvFree),                    // 6
    entry(kvMD5),                     // 7
    entry(kvMD4),                     // 8
    entry(kvMD5Init),                 // 9
    entry(kvMD5Update),               // 10
    entry(kvMD5Final),                // 11
    entry(kvMD4Init),                 // 12
    entry(kvMD4Update),               // 13
    entry(kvMD4Final),                // 14
    entry(kvDesKeySched),             // 15
    entry(kvDesIsWeakKey),            // 16
    entry(kvDesEncryptBlock),         // 17
    entry(kvDesDecryptBlock),         // 18
    entry(kvDesEcbEncrypt),           // 19
    entry(kvDesEcbDecrypt),           // 20
    entry(kvDesCbcEncrypt),           // 21
    entry(kvDesCbcDecrypt),           // 22
    entry(kvKeyblockAlloc),           // 23
    entry(kvKeyblockFree),            // 24
    entry(kvKeyblockCopyContents),    // 25
    entry(kvKeyblockCopy),            // 26
    entry(kvChecksumFree),            // 27
    entry(kvValidEtype),              // 28
    entry(kvUseEtype),                // 29
    entry(kvEncryptSize),             // 30
    entry(kvEncrypt),                 // 31
    entry(kvDecrypt),                 // 32
    entry(kvProcessKey),              // 33
    entry(kvFinishKey),               // 34
    entry(kvInitRandomKey),           // 35
    entry(kvRandomKey),               // 36
    entry(kvFinishRandomKey),         // 37
    entry(kvStringToKey),             // 38
    entry(kvEtypeBlockLength),        // 39
    entry(kvEtypeKeyLength),          // 40
    entry(kvEtypeKeyType),            // 41
    entry(kvEtypeProtoKeyType),       // 42
    entry(kvValidCksumtype),          // 43
    entry(kvCalcChecksum),            // 44
    entry(kvCksumtypeQuery45),        // 45
    entry(kvCksumtypeQuery46),        // 46
    entry(kvCksumtypeQuery47),        // 47
    entry(kvRandomBytes),             // 48
    entry(kvChecksumCopy),            // 49
};

}  // namespace

extern "C" KVCRYPTO_API void *kvCryptoOrdinal(int n) noexcept {
    if (n < 2 || n > 49) return nullptr;
    return kOrdinals[n];
}

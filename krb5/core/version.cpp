// k5LibVersion: the library's version text, given only when the crypto
// library it needs is present in a suitable version.
#include "krb5/core/lifecycle.h"
#include "krb5/core/export_guard.h"

#include <kavtec/kvkrb5.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr char libraryVersion[] = "6.00";
constexpr int minimumCryptoMajor = 6;

// Opens the crypto library this one is linked with, by the path the loader
// found it at, and reads its version text's major number.
bool cryptoLibraryIsUsable() {
    const std::string path = kavtec::krb5::cryptoLibraryPath();
    void *handle = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return false;
    bool usable = false;
    using VersionFn = uint32_t (*)(uint32_t, char *);
    if (auto version = reinterpret_cast<VersionFn>(dlsym(handle, "kvCryptoVersion"))) {
        char text[50] = {};
        version(sizeof text, text);
        text[sizeof text - 1] = '\0';
        // The text up to its first "." is the major number.
        usable = std::atoi(text) >= minimumCryptoMajor;
    }
    dlclose(handle);
    return usable;
}

} // namespace

extern "C" KVKRB5_API int32_t k5LibVersion(uint32_t size, char *buffer) noexcept {
    return kavtec::krb5::guardedValue<int32_t>(0, [&]() -> int32_t {
        if (!cryptoLibraryIsUsable() || buffer == nullptr) return 0;
        // A size of 0 leaves no room even for a terminator: nothing is written.
        if (size == 0) return 0;
        const uint32_t length = sizeof libraryVersion - 1;
        if (length < size) {
            std::memcpy(buffer, libraryVersion, length + 1);
            return static_cast<int32_t>(length);
        }
        std::memcpy(buffer, libraryVersion, size - 1);
        buffer[size - 1] = '\0';
        return static_cast<int32_t>(size - 1);
    });
}

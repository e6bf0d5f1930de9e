// The library's own start-up steps: the reference that pins the crypto
// library and the presence semaphore.
#include "krb5/core/lifecycle.h"

#include "platform/ipc/ipc.h"
#include "platform/modules/loaded_library.h"

#include <kavtec/kvkrb5_status.h>

#include <dlfcn.h>

#include <new>

namespace kavtec::krb5 {
namespace {

constexpr char presenceName[] = "CORVANE_KVKRB5_BY_TOV";

// Raw pointers, never destroyed by static destructors: detach may run after them.
void *cryptoHandle = nullptr;
ipc::Presence *presence = nullptr;

} // namespace

int32_t loadCryptoLibrary() {
    const std::string path = cryptoLibraryPath();
    cryptoHandle = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return cryptoHandle != nullptr ? 0 : K5_E_GENERAL_FAILURE;
}

void releaseCryptoLibrary() {
    if (cryptoHandle != nullptr) dlclose(cryptoHandle);
    cryptoHandle = nullptr;
}

int32_t createPresence() {
    try {
        presence = new ipc::Presence(presenceName);
    } catch (...) {
        presence = nullptr;
        return K5_E_NO_MEMORY;
    }
    if (!presence->valid()) {
        delete presence;
        presence = nullptr;
        return K5_E_GENERAL_FAILURE;
    }
    return 0;
}

void closePresence() {
    delete presence;
    presence = nullptr;
}

std::string cryptoLibraryPath() { return modules::loadedLibraryPath("libkvcrypto.so"); }

} // namespace kavtec::krb5

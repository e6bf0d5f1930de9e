// Process attach and detach of the Kerberos library: the two sequences and
// the state they leave. The steps come from the caller: the library's
// start-up table (krb5/startup) names each part's function explicitly, so a
// part left out of a link fails the link. The sequences run from the shared
// library's constructor and destructor (krb5/entry); tests that link the
// static library start nothing unless they call processAttach themselves.
// The attach runs from the library's constructor, possibly before other
// translation units' namespace-scope objects are built, and at process exit
// the detach runs after C++ static destructors: state that the steps touch
// should be plain data or function-local and never destroyed
// (static auto *x = new T).
//
// Attach, in order: remember the module; load the crypto library; netStartup;
// configLoadAtAttach; notifyAttach; create the presence semaphore
// "CORVANE_KVKRB5_BY_TOV". Detach, in order: netCleanup; configUnload;
// shmCachesDetach; notifyDetach; close the presence semaphore; release the
// crypto library.
#pragma once

#include <cstdint>
#include <string>

namespace kavtec::krb5 {

// The absolute path at which the loader found the crypto library this one
// is linked with; empty when it cannot tell. Loading by it never makes the
// loader search (and never finds a copy in the current folder).
std::string cryptoLibraryPath();

// The status every export that needs the library's start-up returns while
// the attach was refused (230, 228 or 229), or 0 when the library is live.
int32_t attachStatus();

// The library's own steps: the reference that pins the crypto library
// (0, or 103 when it cannot be taken) and the presence semaphore (0, 101
// or 103).
int32_t loadCryptoLibrary();
void releaseCryptoLibrary();
int32_t createPresence();
void closePresence();

// The steps of the two sequences, so that the order and the refusals can be
// exercised with steps of one's own; the library's own table is
// defaultLifecycleSteps() in krb5/startup/startup.h.
struct LifecycleSteps {
    int32_t (*loadCrypto)();      // load the crypto library by name; 0 or a code
    void (*releaseCrypto)();
    int32_t (*netStartup)();
    void (*netCleanup)();
    int32_t (*configLoad)();
    void (*configUnload)();
    int32_t (*notifyAttach)();
    void (*notifyDetach)();
    void (*shmCachesDetach)();
    int32_t (*createPresence)();  // the presence semaphore; 0 or a code
    void (*closePresence)();
    void (*showMessage)(int32_t code);
};
// Runs the attach sequence once per process (later calls return the first
// result). On a refusal the message is shown once, everything taken so far
// is released in reverse, and attachStatus() reports the code from then on.
int32_t processAttach(const LifecycleSteps &steps);
// Runs the detach sequence for whatever the attach still holds.
void processDetach(const LifecycleSteps &steps);

} // namespace kavtec::krb5

// The shared library's entry point: attach when it is loaded, detach when it
// is unloaded or the process ends. Thread attach and detach have no
// counterpart here because they do nothing.
//
// A program that can do useful work without the library's start-up (its
// --help, --version, or setting the machine up in the first place) defines
// the exported int kvkrb5AttachOnDemand; the load then attaches nothing and
// the program calls k5LibAttach when it needs the library, which refuses
// without showing anything and hands the reason back.
#include "krb5/config/config.h"
#include "krb5/core/export_guard.h"
#include "krb5/core/messages.h"
#include "krb5/startup/startup.h"

#include <kavtec/kvkrb5.h>

#include <cstring>
#include <dlfcn.h>
#include <string>

namespace {

// Looked up among the program's exported symbols (and those of the
// libraries loaded before this one).
bool attachOnDemand() { return dlsym(RTLD_DEFAULT, "kvkrb5AttachOnDemand") != nullptr; }

__attribute__((constructor)) void libraryAttach()
{
    if (!attachOnDemand())
        kavtec::krb5::processAttach(kavtec::krb5::defaultLifecycleSteps());
}

__attribute__((destructor)) void libraryDetach() { kavtec::krb5::processDetach(kavtec::krb5::defaultLifecycleSteps()); }

} // namespace

extern "C" KVKRB5_API int32_t k5LibAttach(char **reason) noexcept
{
    return kavtec::krb5::guardedExport([&]() -> int32_t {
        using namespace kavtec::krb5;
        if (reason)
            *reason = nullptr;
        connectParts();
        LifecycleSteps steps = defaultLifecycleSteps();
        steps.configLoad = [] { return config::load(false); };
        steps.showMessage = [](int32_t) {};
        const int32_t rc = processAttach(steps);
        if (rc != 0 && reason) {
            std::string why = rc == K5_E_NOT_CONFIGURED ? config::lastLoadError() : std::string();
            if (why.empty())
                why = messageFor(rc);
            if (auto *p = static_cast<char *>(k5Malloc(uint32_t(why.size() + 1))))
                *reason = static_cast<char *>(std::memcpy(p, why.c_str(), why.size() + 1));
        }
        return rc;
    });
}

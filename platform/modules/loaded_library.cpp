#include "platform/modules/loaded_library.h"

#include <link.h>

#include <cstring>

namespace kavtec::modules {

std::string loadedLibraryPath(std::string_view fileNamePrefix)
{
    struct Search {
        std::string_view prefix;
        std::string found;
    } search{fileNamePrefix, {}};
    // The loaded objects by name, rather than the object holding a symbol's
    // address: a program may hold that address itself.
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto &s = *static_cast<Search *>(data);
            const char *name = info->dlpi_name;
            const char *slash = name != nullptr ? std::strrchr(name, '/') : nullptr;
            if (name == nullptr || name[0] != '/' || slash == nullptr || !std::string_view(slash + 1).starts_with(s.prefix))
                return 0;
            s.found = name;
            return 1;
        },
        &search);
    return search.found;
}

} // namespace kavtec::modules

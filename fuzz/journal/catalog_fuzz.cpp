// Any text as a catalog: parsing never fails on bad lines, and every text
// it yields expands within its limit whatever inserts it holds.
#include "platform/journal32/catalog.h"

#include <cstdlib>

using namespace kavtec::journal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);
    const std::string word = "value";
    const Argument args[3] = {{QN_ARG_TEXT, 0, word}, {QN_ARG_INT32, -2147483647 - 1, {}}, {QN_ARG_TEXT, 0, {}}};
    for (size_t limit : {size_t(0), size_t(5), size_t(4000)}) {
        std::string out = expandInserts(text, args, limit);
        if (out.size() > limit)
            std::abort();
    }
    auto catalog = Catalog::parse(text);
    if (!catalog)
        return 0;
    for (uint32_t event : {0u, 1u, 1000u, 37000u, 4294967295u}) {
        if (const std::string *t = catalog->find(event)) {
            if (expandInserts(*t, args, 100).size() > 100)
                std::abort();
        }
    }
    return 0;
}

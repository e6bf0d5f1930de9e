// The key table reader over any bytes: it must refuse or read them without
// reading past their end, and what it reads must write and read back alike.
#include "krb5/keytab/keytab.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace kavtec::krb5::keytab;
    std::vector<Entry> entries;
    std::string detail;
    if (parseKeytab(std::span<const uint8_t>(data, size), entries, detail) != 0)
        return 0;
    // Fields wider than the format's counted strings cannot come from a
    // file, so a round trip keeps every entry as read.
    const std::vector<uint8_t> again = serializeKeytab(entries);
    std::vector<Entry> reread;
    if (parseKeytab(again, reread, detail) != 0 || reread.size() != entries.size())
        std::abort();
    for (size_t i = 0; i < entries.size(); ++i)
        if (reread[i].realm != entries[i].realm || reread[i].components != entries[i].components ||
            reread[i].key != entries[i].key || reread[i].keyType != entries[i].keyType)
            std::abort();
    return 0;
}

// The standard credentials-cache reader over any bytes: it must refuse or
// read them without reading past their end, and release everything.
#include "krb5/ccache/standard_cache.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    kavtec::krb5::ccache::StandardContent content;
    std::string detail;
    kavtec::krb5::ccache::parseStandard(bytes, content, detail);
    return 0;
}

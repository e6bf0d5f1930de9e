// DER written by hand, for the messages the test peers and the tests build
// in forms the library's encoders never produce.
#pragma once

#include <cstdint>
#include <vector>

namespace kavtec::test {

// One DER element: tag, definite length, contents.
inline std::vector<uint8_t> derElement(uint8_t tag, const std::vector<uint8_t> &contents)
{
    std::vector<uint8_t> out{tag};
    if (contents.size() < 0x80) {
        out.push_back(uint8_t(contents.size()));
    } else {
        out.push_back(0x82);
        out.push_back(uint8_t(contents.size() >> 8));
        out.push_back(uint8_t(contents.size()));
    }
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

// SEQUENCE OF the elements, in order.
inline std::vector<uint8_t> derSequenceOf(const std::vector<std::vector<uint8_t>> &elements)
{
    std::vector<uint8_t> contents;
    for (const auto &e : elements)
        contents.insert(contents.end(), e.begin(), e.end());
    return derElement(0x30, contents);
}

} // namespace kavtec::test

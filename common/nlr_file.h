// Language modules (".nlr"): a string table with a file version, as UTF-8
// text:
//     NLR 1
//     FileVersion 6.20.0.0
//     # a comment
//     1234=Text with \n, \t and \\ escapes
// Ids are the resource numbers of the program's strings and controls.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

struct ResourceModule {
    std::string path;
    std::uint64_t fileVersion = 0;
    std::unordered_map<unsigned, std::string> strings;
};

// Parses a whole file's bytes. On failure returns false and says why in
// `error` (with the line number); `out` is then left empty.
bool parseLanguageModule(std::span<const std::uint8_t> bytes, ResourceModule &out, std::string &error);
// Reads and parses a file (at most 4 MiB).
bool readLanguageModule(const std::string &path, ResourceModule &out, std::string &error);

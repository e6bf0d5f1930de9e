// Which module (shared library or program) a piece of code belongs to, with
// the file version that language modules must match.
#pragma once

#include <cstdint>
#include <string>

struct Module {
    std::string path;             // full path of the library or program file
    std::uint64_t fileVersion = 0; // major<<48 | minor<<32 | build<<16 | revision

    // The folder holding the module, with a trailing "/"; empty without one.
    std::string directory() const;
    // The file name without its folder and without its last extension.
    std::string baseName() const;
};

std::uint64_t packVersion(unsigned major, unsigned minor, unsigned build, unsigned revision);
// "major.minor.build", as versions are shown in messages and events.
std::string versionText(std::uint64_t fileVersion);

// The module whose code or data holds `address` (dladdr); the running
// program (/proc/self/exe) when that is where the address lies.
Module moduleOf(const void *address, std::uint64_t fileVersion);

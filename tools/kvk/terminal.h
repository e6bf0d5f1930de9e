// Reading a password: from the controlling terminal with echo off, or the
// first line of a file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kvk {

// nullopt when there is no terminal or the read failed (the reason on stderr).
std::optional<std::string> readPasswordFromTerminal(const std::string &prompt);
std::optional<std::string> readPasswordFromFile(const std::string &path);
// The first count lines of a file (fewer when it ends first; a file ends
// in an empty line after its last newline). Every password of up to 1024
// characters is read into a fixed, wiped buffer; a longer line is refused.
std::optional<std::vector<std::string>> readPasswordLines(const std::string &path, size_t count);

// Overwrites the string's bytes before it is released.
void wipe(std::string &secret);

} // namespace kvk

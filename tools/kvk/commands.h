// The kvk commands, each over the library's public interface on the
// user's default context. Each returns the process exit status and prints
// failures with the library's message texts.
#pragma once

#include <optional>
#include <string>

namespace kvk {

struct Options {
    std::optional<std::string> passwordFile; // first line is the password
};

int kvno(const std::string &service);
int kdestroy();
// The old and new password from the terminal, or lines 1 and 2 of passwordFile.
int kpasswd(const std::string &principal, const Options &options);

} // namespace kvk

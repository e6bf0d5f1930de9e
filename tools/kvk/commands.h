// The kvk commands, each over the library's public interface on the
// user's default context. Each takes its arguments after the command's
// name, returns the process exit status and prints failures with the
// library's message texts.
#pragma once

#include <kavtec/kvkrb5.h>

#include <optional>
#include <string>
#include <vector>

namespace kvk {

struct Options {
    std::optional<std::string> passwordFile; // first line is the password
};

int kvnoCommand(const std::vector<std::string> &args);
int kdestroyCommand(const std::vector<std::string> &args);
int kpasswdCommand(const std::vector<std::string> &args);
// The old and new password from the terminal, or lines 1 and 2 of passwordFile.
int kpasswd(const std::string &principal, const Options &options);

// Starts the library for a command that needs it; false after saying once
// what is missing and the command that sets it up.
bool libraryReady(const std::string &command);

// Text that came from a server (a KDC's e-text, a password server's
// answer): line breaks kept, indented by indent on the lines after the
// first, every other control character escaped.
std::string serverText(const std::string &text, const std::string &indent);

} // namespace kvk

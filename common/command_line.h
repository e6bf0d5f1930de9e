// The command line of the desktop programs: --help, --version and options
// the program does not know are answered before any window or display is
// opened; Qt's own options (-platform, -style, ...) and everything else are
// left for the application object.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct ProgramOptions {
    const char *name;    // the program's name, as on its command line
    const char *version; // "6.20"
    const char *usage;   // the synopsis after "Usage: NAME", e.g. " [FILE]"
    const char *summary; // one line on what the program is
    // Lines of "  --option  meaning" for the program's own options (may be empty).
    const char *options;
};

// Handles --help and --version (text on stdout, exit status 0) and names an
// unknown option on stderr (exit status 2). Returns the exit status when the
// program should end at once, nothing when it should start.
// `operands` (may be null) receives the arguments that are not options.
std::optional<int> handleProgramOptions(int argc, char **argv, const ProgramOptions &program,
                                        std::vector<std::string> *operands = nullptr);

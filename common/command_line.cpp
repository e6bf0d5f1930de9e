/*
 * Goes through the arguments once, left to right, and treats each as an operand, a help or version
 * request, a Qt option or an error. A returned number is the exit status the caller should end
 * with: 0 after help or version, 2 after an unknown option. An empty result means the program
 * carries on. The program's own option text is only printed in the help, not parsed here.
 */
#include "common/command_line.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Options the Qt application object takes itself (QGuiApplication and the
// X11 platform), with whether each is followed by a value.
struct QtOption {
    const char *name;
    bool takesValue;
};
// Names are kept without dashes. A wrong takesValue would either swallow an operand or leave an
// option's value among the operands.
constexpr QtOption kQtOptions[] = {
    {"platform", true},     {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},     {"qwindowtitle", true},  {"session", true},
    {"style", true},        {"stylesheet", true},         {"display", true},       {"geometry", true},
    {"name", true},         {"title", true},              {"reverse", false},      {"widgetcount", false},
    {"nograb", false},      {"dograb", false},            {"sync", false},
};

// Needs an argument that begins with a dash. "--style=fusion" is cut to "style" and must then
// match a table name in full.
const QtOption *qtOption(std::string_view argument)
{
    // Qt accepts its options with one dash or two, and "-style=fusion".
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    const std::string_view name = argument.substr(0, argument.find('='));
    for (const QtOption &option : kQtOptions)
        if (name == option.name)
            return &option;
    return nullptr;
}

} // namespace

std::optional<int> handleProgramOptions(int argc, char **argv, const ProgramOptions &program,
                                        std::vector<std::string> *operands)
{
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i] ? argv[i] : "";
        // An empty argument and a lone "-" are operands too, and the size test comes before
        // argument[0] is read.
        if (endOfOptions || argument.size() < 2 || argument[0] != '-') {
            if (operands)
                operands->emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            endOfOptions = true;
            continue;
        }
        if (argument == "--help" || argument == "-h" || argument == "-?") {
            std::printf("Usage: %s [OPTION]...%s\n%s\n\n"
                        "Options:\n"
                        "  -h, --help     show this help and exit\n"
                        "      --version  show the version and exit\n"
                        "%s"
                        "\nThe standard Qt options (-platform, -style, -display, ...) are accepted too.\n",
                        program.name, program.usage, program.summary, program.options ? program.options : "");
            std::fflush(stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("%s %s\n", program.name, program.version);
            std::fflush(stdout);
            return 0;
        }
        if (const QtOption *qt = qtOption(argument)) {
            // "-style fusion" skips the next argument, while "-style=fusion" carries its value
            // itself. If the value is missing at the end, i just passes argc and the loop stops.
            if (qt->takesValue && argument.find('=') == std::string_view::npos)
                ++i;
            continue;
        }
        std::fprintf(stderr, "%s: unrecognized option '%s'\nTry '%s --help' for more information.\n",
                     program.name, argv[i], program.name);
        // The first deciding argument wins: an unknown option before --help still ends with 2.
        return 2;
    }
    return std::nullopt;
}

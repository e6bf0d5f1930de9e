#include "common/help_locator.h"

#include <cctype>
#include <fstream>
#include <strings.h>
#include <sys/stat.h>

namespace {

bool fileExists(const std::string &path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string trim(const std::string &text)
{
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return {};
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// The HELP value of [Locations] in folder/LOCATE.INI; "HELP" when absent.
std::string locateIniHelp(const std::string &folder)
{
    std::ifstream ini(folder + "LOCATE.INI");
    std::string line, section, value = "HELP";
    while (ini && std::getline(ini, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            section = trim(line.substr(1, line.size() - 2));
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string::npos || strcasecmp(section.c_str(), "Locations") != 0)
            continue;
        if (strcasecmp(trim(line.substr(0, eq)).c_str(), "HELP") == 0) {
            std::string given = trim(line.substr(eq + 1));
            if (!given.empty())
                value = given;
        }
    }
    return value;
}

std::string withSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

std::string htmlHelpName(const std::string &helpFile)
{
    if (helpFile.size() > 4 && strcasecmp(helpFile.c_str() + helpFile.size() - 4, ".HLP") == 0)
        return helpFile.substr(0, helpFile.size() - 4) + ".html";
    return helpFile;
}

std::string GetHelpDirectory(const Module &module, const char *directory)
{
    std::string folder = withSlash(directory ? std::string(directory) : module.directory());
    std::string help = locateIniHelp(folder);
    // An absolute location stands on its own; a relative one is below the folder.
    return withSlash(help.front() == '/' ? help : folder + help);
}

bool locateHelpFile(const Module &module, const char *helpFile, HelpTarget &out)
{
    out = HelpTarget{};
    std::string given = helpFile ? helpFile : "";
    // "NAME>window" asks for NAME in a secondary window; ">ref" alone names
    // no file.
    if (auto window = given.find('>'); window != std::string::npos) {
        out.secondary = true;
        given.erase(window);
    }
    std::string folder = module.directory();
    if (folder.empty()) {
        if (given.empty())
            return false;
        out.name = given;
        out.path = htmlHelpName(given);
        out.exists = fileExists(out.path);
        return true;
    }
    out.name = given.empty() ? module.baseName() + ".HLP" : given;
    std::string html = htmlHelpName(out.name);
    for (const std::string &candidate : {GetHelpDirectory(module, nullptr) + html, folder + html}) {
        if (fileExists(candidate)) {
            out.path = candidate;
            out.exists = true;
            return true;
        }
    }
    out.path = html;
    return true;
}

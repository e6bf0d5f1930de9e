/*
 * Runs getopt_long over a vector of strings and hands each option to a callback, which may end the
 * parse with its own status. The arguments are copied first, because getopt_long wants a writable,
 * null-terminated argv and reorders it. Its state is global to the process, so it is reset for
 * each call and two parses must not overlap.
 */
#include "tools/kvk/options.h"

#include <cstdio>
#include <cstring>

namespace kvk {

int parseOptions(const std::string &command, const std::vector<std::string> &args, const char *shortOptions,
                 const option *longOptions, const std::function<int(int code, const std::string &value)> &onOption,
                 std::vector<std::string> &operands)
{
    std::vector<std::string> store;
    store.reserve(args.size() + 1);
    // getopt_long starts at index 1, so the command fills the place of the program name.
    store.push_back(command);
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // These pointers lead into store, which must not change from here on.
    for (auto &s : store)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    // A leading ':' makes a missing value its own answer; the messages are ours.
    const std::string optionLetters = std::string(":") + shortOptions;
    opterr = 0;
    optind = 0; // glibc: start afresh, whatever an earlier parse left
    for (;;) {
        int index = -1;
        const int code = getopt_long(int(argv.size() - 1), argv.data(), optionLetters.c_str(), longOptions, &index);
        if (code == -1)
            break;
        // getopt_long permutes argv, not store: read what it points at.
        const std::string given = optind > 0 && optind <= int(store.size()) ? argv[size_t(optind - 1)] : "";
        if (code == '?') {
            if (optopt != 0 && given.rfind("--", 0) != 0)
                std::fprintf(stderr, "%s: unknown option -%c\n", command.c_str(), optopt);
            else
                std::fprintf(stderr, "%s: unknown option %s\n", command.c_str(), given.c_str());
            return 2;
        }
        if (code == ':') {
            std::string name;
            // A short option is named by its letter, since given may be a bundle such as "-fl"; a
            // long one is cut at '='.
            if (given.rfind("--", 0) != 0 && optopt != 0 && optopt < 256)
                name = std::string("-") + char(optopt);
            else
                name = given.substr(0, given.find('='));
            const bool file = name.find("file") != std::string::npos;
            std::fprintf(stderr, "%s: %s needs %s\n", command.c_str(), name.c_str(),
                         file ? "the name of a file" : "a value");
            return 2;
        }
        if (int rc = onOption(code, optarg ? optarg : ""); rc != 0)
            return rc;
    }
    // By now getopt_long has moved the operands behind the options, so in "alice -f" the rest from
    // optind is alice.
    for (int i = optind; i < int(store.size()); ++i)
        operands.push_back(argv[size_t(i)]);
    return 0;
}

} // namespace kvk

// Command-line options the way other Linux tools take them: getopt_long
// over one command's arguments, with bundled flags ("-fp"), attached values
// ("-l10h", "--password-file=FILE") and "--" ending the options.
#pragma once

#include <getopt.h>

#include <functional>
#include <string>
#include <vector>

namespace kvk {

// Parses args (without the program and command names) for command (as
// "kvk kinit", used in messages). onOption gets each option's code and
// value (empty without one) and returns 0 to go on or an exit status to stop
// with. Bad usage is said on stderr and gives 2; operands are the
// arguments that are no options, in their order.
int parseOptions(const std::string &command, const std::vector<std::string> &args, const char *shortOptions,
                 const option *longOptions, const std::function<int(int code, const std::string &value)> &onOption,
                 std::vector<std::string> &operands);

} // namespace kvk

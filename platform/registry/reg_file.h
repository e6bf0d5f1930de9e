/* The REGEDIT4 text format: reading a .reg file into a list of operations on
   the store, and writing keys of the store back out in the same form.

     REGEDIT4

     [HKEY_LOCAL_MACHINE\SOFTWARE\Lumetra\KAVTEC]
     "Name"="text with \\ and \" escaped"
     @="the key's default value"
     "Count"=dword:0000012c
     "Blob"=hex:02,05,\
       07
     "Path"=hex(2):25,48,4f,4d,45,25,00
     "List"=hex(7):61,00,62,00,00
     "Gone"=-
     [-HKEY_CURRENT_USER\Software\Old]

   A line that ends in a backslash (outside a quoted string) goes on in the
   next line; lines starting with ";" are comments. */
#pragma once

#include "platform/export.h"

#include "platform/registry/registry.h"

#include <string>
#include <string_view>
#include <vector>

namespace kavtec::reg {

struct RegOperation {
    enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
    Kind kind = Kind::CreateKey;
    Scope scope = Scope::Machine;
    std::string key; // below the root, "\"-separated
    std::string name;
    uint32_t type = REG_SZ;
    std::vector<uint8_t> data;
    int line = 0; // where the operation's line starts in the file (1-based)
};

struct RegParseError {
    int line = 0;
    std::string message;
};

// Reads a whole REGEDIT4 text. On failure returns false, leaves ops empty and
// names the first bad line; nothing partial is returned.
KVPLATFORM_API bool parseRegText(std::string_view text, std::vector<RegOperation> &ops, RegParseError &error);

// "HKEY_LOCAL_MACHINE\A\B" (or HKLM, HKEY_CURRENT_USER, HKCU; any letter
// case) into its scope and the path below the root.
KVPLATFORM_API bool splitRootedKey(std::string_view rooted, Scope &scope, std::string &key);
KVPLATFORM_API const char *rootName(Scope scope);

// The first line and the blank line after it.
inline constexpr std::string_view kRegHeader = "REGEDIT4\n\n";

// Appends the key (path below the root; empty for the whole scope) and
// everything below it, parents before children and subkeys in name order.
// The key's own letter case is taken from the store.
KVPLATFORM_API Status exportKeyText(Store &store, Scope scope, std::string_view key, std::string &out);

// One value line, "Name"=data, with its line break.
KVPLATFORM_API std::string formatValueLine(const Value &value);

} // namespace kavtec::reg

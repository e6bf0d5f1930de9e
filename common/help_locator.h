// Finding a module's help file. Help files are HTML, one per help-file
// name ("KVKAPPS.HLP" is KVKAPPS.html), each topic an element with
// id="topic-N". The help folder is the module's folder plus the HELP value
// of [Locations] in an optional LOCATE.INI beside the module ("HELP" when
// absent); a file not found there is looked for beside the module.
#pragma once

#include "common/module.h"

#include <string>

struct HelpTarget {
    std::string name;      // the help-file name asked for or derived (KVKAPPS.HLP)
    std::string path;      // the HTML file to show; the bare HTML name when none exists
    bool exists = false;   // path names an existing file
    bool secondary = false; // shown in the secondary window "ref"
};

// Resolves the help file for `module`. helpFile is a name, a name with its
// window ("KVKAPPS.HLP>ref"), ">ref" (no name, secondary window) or nullptr. Returns false when no file can be named
// (the module has no folder and no name was given).
bool locateHelpFile(const Module &module, const char *helpFile, HelpTarget &out);
// The help folder for `directory` ("/" appended when missing), or for the
// module's folder when directory is nullptr. Ends with "/".
std::string GetHelpDirectory(const Module &module, const char *directory);
// "NAME.HLP" -> "NAME.html"; other names are kept.
std::string htmlHelpName(const std::string &helpFile);

// Per-language resource modules. A program keeps its English texts built
// in (the base module); a language module (".nlr", see nlr_file.h) found
// for the user's language replaces them string by string. The loader runs
// once at start-up; the resource module then stays fixed for the process.
#pragma once

#include "common/module.h"
#include "common/nlr_file.h"

#include <optional>
#include <string>

// Picks and loads the language module for `module` with the file prefix
// ("lcs_", "qntrail_"). Returns 1 always: a failure leaves the base module.
int LoadLanguageResources(const Module &module, const char *prefix);
// Drops the language module (the base module is the resource module again).
void ReleaseLanguageResources();
// The language module in use, or nullptr for the base module.
const ResourceModule *GetResourceModule();
// "en" without a language module, else the language code (two or three
// upper-case letters), cut to maxLength - 1 characters and NUL-ended.
void GetLanguageCode(char *buffer, int maxLength);
// The language module's text for a resource number, nullopt otherwise.
std::optional<std::string> ResourceString(unsigned id);
// True when the user's language is Japanese (the font fitting applies).
bool IsJapaneseLanguage();

// The three-letter language code of a locale name ("de_DE.UTF-8" -> "DEU",
// "en_GB" -> "ENG", "C" -> "ENU"), as the language modules are named.
std::string languageCodeOfLocale(const std::string &locale);
// The locale of the process's messages: LC_ALL, else LC_MESSAGES, else LANG.
std::string messagesLocale();

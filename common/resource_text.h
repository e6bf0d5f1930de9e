// Texts of the Qt programs: the language module's text for a resource
// number, else the program's built-in English.
#pragma once

#include <QString>

QString resourceText(unsigned id, const char *english);

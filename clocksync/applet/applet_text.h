// Texts of the applet's pages: string-table entries (with the
// "FAILURE: LoadString" text for a missing one), control texts by control
// number, and the table's printf-style formats filled without handing a
// language module's text to printf.
#pragma once

#include <QString>
#include <initializer_list>
#include <variant>

namespace kavtec::lcs {

// A string of the string table (2000-2027), from the language module when
// it has it.
QString tableText(unsigned id);
// The text of a control or page (by its number), else the English one.
QString controlText(unsigned id, const char *english);

// Fills %d, %ld, %u, %x and %s of format with the arguments in order
// (%% is a percent sign). A conversion whose argument is missing or of the
// other kind stays as written, so a translated format cannot misread its
// arguments.
using FormatArgument = std::variant<long long, QString>;
QString formatText(const QString &format, std::initializer_list<FormatArgument> arguments);

} // namespace kavtec::lcs

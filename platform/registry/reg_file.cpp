#include "platform/registry/reg_file.h"
#include "platform/registry/key_path.h"

#include <cstdio>

namespace kavtec::reg {

namespace {

constexpr size_t kHexLineWidth = 77; // a wrapped hex line with its "\" stays within 80 columns

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// A piece of the input quoted in an error message, cut short so that one
// bad line of megabytes does not become a message of megabytes.
std::string excerpt(std::string_view s)
{
    constexpr size_t kLimit = 40;
    return s.size() <= kLimit ? std::string(s) : std::string(s.substr(0, kLimit)) + "...";
}

bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && equalNoCase(s.substr(0, prefix.size()), prefix);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a number of 1 to 8 hex digits, the whole of s.
bool parseHex32(std::string_view s, uint32_t &out)
{
    if (s.empty() || s.size() > 8)
        return false;
    out = 0;
    for (char c : s) {
        int d = hexDigit(c);
        if (d < 0)
            return false;
        out = out << 4 | uint32_t(d);
    }
    return true;
}

// Reads a quoted string starting at s[pos] == '"'; only \\ and \" are
// escapes. pos ends after the closing quote.
bool parseQuoted(std::string_view s, size_t &pos, std::string &out, std::string &why)
{
    out.clear();
    ++pos;
    while (pos < s.size()) {
        char c = s[pos++];
        if (c == '"')
            return true;
        if (c == '\\') {
            if (pos >= s.size())
                break;
            char e = s[pos++];
            if (e != '\\' && e != '"') {
                why = std::string("unknown escape \"\\") + e + "\" (write a backslash as \\\\)";
                return false;
            }
            c = e;
        }
        out += c;
    }
    why = "unterminated quoted string";
    return false;
}

// On a bad byte, *badAt points at it in s.
bool parseHexList(std::string_view s, std::vector<uint8_t> &out, std::string &why, const char **badAt)
{
    out.clear();
    s = trim(s);
    if (s.empty())
        return true;
    if (s.back() == ',') // left by a wrapped line
        s.remove_suffix(1);
    size_t start = 0;
    for (;;) {
        size_t comma = s.find(',', start);
        std::string_view item = trim(s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        uint32_t byte;
        if (item.size() > 2 || !parseHex32(item, byte)) {
            why = "bad byte \"" + excerpt(item) + "\" in hex data (expected two hex digits)";
            *badAt = item.data();
            return false;
        }
        out.push_back(uint8_t(byte));
        if (comma == std::string_view::npos)
            return true;
        start = comma + 1;
    }
}

// The data after "=" of a value line. *badAt is set when the fault is at a
// known place in data.
bool parseData(std::string_view data, RegOperation &op, std::string &why, const char **badAt)
{
    if (data == "-") {
        op.kind = RegOperation::Kind::DeleteValue;
        return true;
    }
    op.kind = RegOperation::Kind::SetValue;
    if (!data.empty() && data.front() == '"') {
        size_t pos = 0;
        std::string text;
        if (!parseQuoted(data, pos, text, why))
            return false;
        if (!trim(data.substr(pos)).empty()) {
            why = "unexpected text after the closing quote";
            return false;
        }
        op.type = REG_SZ;
        op.data.assign(text.begin(), text.end());
        op.data.push_back(0);
        return true;
    }
    if (startsWithNoCase(data, "dword:")) {
        uint32_t v;
        if (!parseHex32(trim(data.substr(6)), v)) {
            why = "bad dword \"" + excerpt(data.substr(6)) + "\" (expected up to 8 hex digits)";
            return false;
        }
        op.type = REG_DWORD;
        op.data = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return true;
    }
    if (startsWithNoCase(data, "hex:")) {
        op.type = REG_BINARY;
        return parseHexList(data.substr(4), op.data, why, badAt);
    }
    if (startsWithNoCase(data, "hex(")) {
        size_t close = data.find("):");
        uint32_t type;
        if (close == std::string_view::npos || !parseHex32(data.substr(4, close - 4), type)) {
            why = "bad value type in \"" + excerpt(data.substr(0, close == std::string_view::npos ? data.size() : close + 2)) + "\"";
            return false;
        }
        op.type = type;
        return parseHexList(data.substr(close + 2), op.data, why, badAt);
    }
    why = "unrecognized value data \"" + excerpt(data) + "\"";
    return false;
}

void appendHexData(std::string &out, std::string line, const std::vector<uint8_t> &data)
{
    static const char digits[] = "0123456789abcdef";
    bool bytesOnLine = false;
    for (size_t i = 0; i < data.size(); ++i) {
        std::string piece{digits[data[i] >> 4], digits[data[i] & 15]};
        if (i + 1 < data.size())
            piece += ',';
        if (bytesOnLine && line.size() + piece.size() > kHexLineWidth) {
            out += line;
            out += "\\\n";
            line = "  ";
        }
        line += piece;
        bytesOnLine = true;
    }
    out += line;
    out += '\n';
}

std::string quote(std::string_view s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// A REG_SZ whose bytes the quoted form gives back exactly.
bool quotable(const std::vector<uint8_t> &data)
{
    if (data.empty() || data.back() != 0)
        return false;
    for (size_t i = 0; i + 1 < data.size(); ++i)
        if (data[i] == 0 || data[i] == '\r' || data[i] == '\n')
            return false;
    return true;
}

// The stored spelling of each component of key, from the root down.
Status storedPath(Store &store, std::string_view key, std::string &out)
{
    std::vector<std::string> parts;
    if (!splitKeyPath(key, parts, nullptr))
        return Status::NotFound;
    out.clear();
    std::vector<std::string> children;
    for (const std::string &part : parts) {
        if (Status s = store.listSubkeys(out, children); s != Status::Ok)
            return s;
        const std::string *match = nullptr;
        for (const std::string &child : children)
            if (equalNoCase(child, part))
                match = &child;
        if (!match)
            return Status::NotFound;
        if (!out.empty())
            out += '\\';
        out += *match;
    }
    return Status::Ok;
}

Status exportTree(Store &store, Scope scope, const std::string &key, std::string &out)
{
    if (!key.empty()) {
        out += '[';
        out += rootName(scope);
        out += '\\';
        out += key;
        out += "]\n";
        std::vector<Value> values;
        if (Status s = store.listValues(key, values); s != Status::Ok)
            return s;
        for (const Value &v : values)
            out += formatValueLine(v);
        out += '\n';
    }
    std::vector<std::string> children;
    if (Status s = store.listSubkeys(key, children); s != Status::Ok)
        return s;
    for (const std::string &child : children)
        if (Status s = exportTree(store, scope, key.empty() ? child : key + "\\" + child, out); s != Status::Ok)
            return s;
    return Status::Ok;
}

} // namespace

const char *rootName(Scope scope) { return scope == Scope::Machine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER"; }

bool splitRootedKey(std::string_view rooted, Scope &scope, std::string &key)
{
    size_t sep = rooted.find('\\');
    std::string_view root = rooted.substr(0, sep);
    if (equalNoCase(root, "HKEY_LOCAL_MACHINE") || equalNoCase(root, "HKLM"))
        scope = Scope::Machine;
    else if (equalNoCase(root, "HKEY_CURRENT_USER") || equalNoCase(root, "HKCU"))
        scope = Scope::User;
    else
        return false;
    key = sep == std::string_view::npos ? std::string() : std::string(rooted.substr(sep + 1));
    return true;
}

bool parseRegText(std::string_view text, std::vector<RegOperation> &ops, RegParseError &error)
{
    ops.clear();
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::vector<std::string_view> lines;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (end == std::string_view::npos && line.empty() && !lines.empty())
            break; // the text ended with its last line's line break
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }

    auto fail = [&](size_t index, std::string message) {
        ops.clear();
        error.line = int(index + 1);
        error.message = std::move(message);
        return false;
    };

    size_t i = 0;
    while (i < lines.size() && trim(lines[i]).empty())
        ++i;
    if (i == lines.size())
        return fail(i == 0 ? 0 : i - 1, "empty file (a .reg file starts with the line REGEDIT4)");
    if (trim(lines[i]) != "REGEDIT4") {
        if (startsWithNoCase(trim(lines[i]), "Windows Registry Editor"))
            return fail(i, "only REGEDIT4 files are read; re-save this file in the REGEDIT4 format");
        return fail(i, "not a REGEDIT4 file (its first line must be REGEDIT4)");
    }

    bool haveKey = false, keyDeleted = false, atRoot = false;
    Scope scope = Scope::Machine;
    std::string key;
    std::string why;
    for (++i; i < lines.size(); ++i) {
        std::string_view line = trim(lines[i]);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            if (line.back() != ']')
                return fail(i, "key line without its closing \"]\"");
            std::string_view inner = line.substr(1, line.size() - 2);
            keyDeleted = !inner.empty() && inner.front() == '-';
            if (keyDeleted)
                inner.remove_prefix(1);
            std::vector<std::string> parts;
            if (!splitRootedKey(inner, scope, key))
                return fail(i, "unknown root key in \"" + excerpt(inner) +
                                   "\" (use HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER)");
            if (!splitKeyPath(key, parts, &why))
                return fail(i, why);
            if (keyDeleted && parts.empty())
                return fail(i, "a root key cannot be deleted");
            haveKey = true;
            // "[HKCU\]" and the like name the root too: what counts is that
            // the path has no component, not how it is spelled.
            atRoot = parts.empty();
            if (!parts.empty()) {
                RegOperation op;
                op.kind = keyDeleted ? RegOperation::Kind::DeleteKey : RegOperation::Kind::CreateKey;
                op.scope = scope;
                op.key = key;
                op.line = int(i + 1);
                ops.push_back(std::move(op));
            }
            continue;
        }
        if (line.front() != '"' && line.front() != '@')
            return fail(i, "unrecognized line (expected [KEY], \"Name\"=value or @=value)");
        if (!haveKey)
            return fail(i, "value line before any [KEY] line");
        if (keyDeleted)
            return fail(i, "value line under a key that this file deletes");

        RegOperation op;
        op.scope = scope;
        op.key = key;
        op.line = int(i + 1);
        size_t pos = 1;
        if (line.front() == '"') {
            pos = 0;
            if (!parseQuoted(line, pos, op.name, why))
                return fail(i, why + " in the value name");
            if (!validValueName(op.name, &why))
                return fail(i, why);
        }
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
            ++pos;
        if (pos >= line.size() || line[pos] != '=')
            return fail(i, "expected \"=\" after the value name");
        std::string data(trim(line.substr(pos + 1)));
        // A line ending in a backslash goes on in the next line (long hex
        // data); a quoted string ends with its quote, so it never does.
        size_t first = i;
        std::vector<size_t> lineStarts; // where each continuation line begins in data
        while (!data.empty() && data.back() == '\\' && data.front() != '"') {
            data.pop_back();
            if (++i >= lines.size())
                return fail(first, "the file ends inside a continued line");
            lineStarts.push_back(data.size());
            data += trim(lines[i]);
        }
        const char *badAt = nullptr;
        if (!parseData(data, op, why, &badAt)) {
            // A bad byte in a continuation line is reported on its own line.
            size_t at = first;
            if (badAt)
                for (size_t k = 0; k < lineStarts.size() && lineStarts[k] <= size_t(badAt - data.data()); ++k)
                    at = first + 1 + k;
            return fail(at, why);
        }
        // A root key holds no values: none is set there, and none deleted.
        if (atRoot)
            return fail(first, op.kind == RegOperation::Kind::SetValue ? "values cannot be set on a root key"
                                                                       : "values cannot be deleted from a root key");
        ops.push_back(std::move(op));
    }
    return true;
}

std::string formatValueLine(const Value &value)
{
    std::string line = value.name.empty() ? "@=" : quote(value.name) + "=";
    std::string out;
    if (value.type == REG_SZ && quotable(value.data)) {
        out = line + quote(std::string_view(reinterpret_cast<const char *>(value.data.data()), value.data.size() - 1)) + "\n";
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
        char buf[16];
        uint32_t v = uint32_t(value.data[0]) | uint32_t(value.data[1]) << 8 | uint32_t(value.data[2]) << 16 | uint32_t(value.data[3]) << 24;
        std::snprintf(buf, sizeof buf, "dword:%08x", v);
        out = line + buf + "\n";
    } else if (value.type == REG_BINARY) {
        appendHexData(out, line + "hex:", value.data);
    } else {
        char buf[24];
        std::snprintf(buf, sizeof buf, "hex(%x):", value.type);
        appendHexData(out, line + buf, value.data);
    }
    return out;
}

Status exportKeyText(Store &store, Scope scope, std::string_view key, std::string &out)
{
    std::string stored;
    if (Status s = storedPath(store, key, stored); s != Status::Ok)
        return s;
    return exportTree(store, scope, stored, out);
}

} // namespace kavtec::reg

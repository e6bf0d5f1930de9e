/*
 * Loads message texts keyed by event number and turns them into finished messages. A catalog file
 * first passes a cheap look at its leading bytes and a size limit, then is read whole and split
 * into the map that find answers from. expandInserts fills such a text with a record's arguments,
 * and fallbackMessage composes a plain line from the numbers and arguments when there is no text.
 * Both finish through cutTo, so the byte limit holds either way.
 */
#include "platform/journal32/catalog.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavtec::journal {

namespace {

constexpr std::string_view kHeader = "QNC 1";
constexpr size_t kMaxCatalogBytes = 16u << 20;

std::string_view trimRight(std::string_view s)
{
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::string_view trimLeft(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

// Works in one pass, so an escaped backslash cannot pair up with the letter after it: two
// backslashes and an n become one backslash and an n, not a line break. A single backslash at the
// very end is kept.
std::string unescape(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        switch (c) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        default: out += '\\'; out += c; break; // unknown escapes stay as written
        }
    }
    return out;
}

void appendArgument(std::string &out, const Argument &a)
{
    if (a.code == QN_ARG_INT32)
        out += std::to_string(a.number);
    else
        out.append(a.text);
}

// With limit 10, a string of 12 bytes is cut to a prefix of at most 7 and the dots bring it to 10.
// Below a limit of 3 the dots do not fit, and an overlong string becomes empty.
void cutTo(std::string &s, size_t limit)
{
    if (s.size() <= limit)
        return;
    size_t keep = limit >= 3 ? utf8Prefix(s, limit - 3) : 0;
    s.resize(keep);
    if (limit >= 3)
        s += "...";
}

} // namespace

std::optional<Catalog> Catalog::parse(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3); // a byte-order mark some editors write
    // Without any line break eol is npos: the whole text is taken as the header and the loop never
    // runs, so a bare header gives an empty catalog.
    size_t eol = text.find('\n');
    if (trimRight(text.substr(0, eol)) != kHeader)
        return std::nullopt;
    Catalog catalog;
    while (eol != std::string_view::npos) {
        text.remove_prefix(eol + 1);
        eol = text.find('\n');
        // Trimmed before unescaping, so trailing blanks and the \r of a CRLF ending go, while a
        // tab written as an escape survives.
        std::string_view line = trimRight(text.substr(0, eol));
        std::string_view body = trimLeft(line);
        if (body.empty() || body.front() == '#')
            continue;
        size_t eq = body.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view number = trimRight(body.substr(0, eq));
        uint32_t event = 0;
        // The whole of number has to be consumed: "12x", "-3" and anything above 4294967295 are
        // skipped.
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), event);
        if (ec != std::errc() || end != number.data() + number.size() || number.empty())
            continue;
        // Blanks after the = belong to the text. A later line with the same number replaces the
        // earlier one.
        catalog.texts_[event] = unescape(body.substr(eq + 1));
    }
    return catalog;
}

std::optional<Catalog> Catalog::load(const std::string &path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    std::optional<Catalog> result;
    // A registered message file may be a program's module: look at the
    // first bytes before reading a whole file.
    char head[8] = {};
    // pread leaves the file offset at 0, which the read loop below counts on.
    bool catalogLike = ::pread(fd, head, sizeof head, 0) >= ssize_t(kHeader.size()) &&
                       (std::string_view(head, kHeader.size()) == kHeader ||
                        std::string_view(head, 3) == "\xEF\xBB\xBF");
    if (catalogLike && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= kMaxCatalogBytes) {
        std::string text(size_t(st.st_size), '\0');
        size_t got = 0;
        // A read may deliver less than asked. If the file shrank after fstat, read returns 0 and
        // only the bytes received are parsed.
        while (got < text.size()) {
            ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        text.resize(got);
        result = parse(text);
    }
    ::close(fd);
    return result;
}

const std::string *Catalog::find(uint32_t event) const
{
    auto it = texts_.find(event);
    return it == texts_.end() ? nullptr : &it->second;
}

std::string expandInserts(std::string_view text, std::span<const Argument> args, size_t limit)
{
    std::string out;
    expandInserts(text, args, limit, out);
    return out;
}

// out is cleared first, so neither text nor args may point into it. Inserted arguments are not
// scanned again: a "%1" inside an argument stays literal.
void expandInserts(std::string_view text, std::span<const Argument> args, size_t limit, std::string &out)
{
    out.clear();
    size_t i = 0;
    // Stops only once out is longer than limit, so that cutTo still sees the excess and marks the
    // cut.
    while (i < text.size() && out.size() <= limit) {
        size_t percent = text.find('%', i);
        if (percent == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, percent - i));
        i = percent;
        if (i + 1 == text.size()) {
            out += '%'; // a lone % at the end stays
            break;
        }
        char next = text[i + 1];
        if (next == '%') {
            out += '%';
            i += 2;
            continue;
        }
        // Only the % is consumed here; the character after it, such as the 0 of "%0", is copied on
        // the next turn.
        if (next < '1' || next > '9') {
            out += '%';
            ++i;
            continue;
        }
        size_t digits = 1;
        size_t n = size_t(next - '0');
        // A second digit is always taken: with three arguments "%12" means the missing argument 12
        // and stays as written, not argument 1 followed by a 2.
        if (i + 2 < text.size() && text[i + 2] >= '0' && text[i + 2] <= '9') {
            digits = 2;
            n = n * 10 + size_t(text[i + 2] - '0');
        }
        if (n > args.size())
            out.append(text.substr(i, digits + 1)); // no such argument: left as written
        else
            appendArgument(out, args[n - 1]);
        i += digits + 1;
    }
    cutTo(out, limit);
}

std::string fallbackMessage(uint32_t source, uint32_t event, std::span<const Argument> args, size_t limit)
{
    std::string out = "Event " + std::to_string(event) + " of source " + std::to_string(source) +
                      " (no message text)";
    for (size_t i = 0; i < args.size() && out.size() <= limit; ++i) {
        out += i == 0 ? ": " : ", ";
        if (args[i].code == QN_ARG_TEXT) {
            out += '\'';
            out.append(args[i].text);
            out += '\'';
        } else {
            appendArgument(out, args[i]);
        }
    }
    cutTo(out, limit);
    return out;
}

} // namespace kavtec::journal

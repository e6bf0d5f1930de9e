#include "common/nlr_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kMaxFileSize = 4u << 20;
constexpr size_t kMaxStringBytes = 64u << 10;

bool parseUnsigned(std::string_view text, unsigned long max, unsigned long &out)
{
    if (text.empty() || text.size() > 10)
        return false;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + unsigned(c - '0');
    }
    if (value > max)
        return false;
    out = value;
    return true;
}

bool parseVersion(std::string_view text, std::uint64_t &out)
{
    std::uint64_t version = 0;
    int parts = 0;
    while (parts < 4) {
        auto dot = text.find('.');
        std::string_view part = text.substr(0, dot);
        unsigned long value;
        if (!parseUnsigned(part, 0xFFFF, value))
            return false;
        version = (version << 16) | value;
        ++parts;
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    if (parts != 4)
        return false;
    out = version;
    return true;
}

bool unescape(std::string_view text, std::string &out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        default: return false;
        }
    }
    return true;
}

} // namespace

bool parseLanguageModule(std::span<const std::uint8_t> bytes, ResourceModule &out, std::string &error)
{
    ResourceModule module;
    std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    unsigned lineNumber = 0;
    bool sawHeader = false, sawVersion = false;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.find('\0') != std::string_view::npos) {
            error = "line " + std::to_string(lineNumber) + ": a NUL byte";
            return false;
        }
        if (!sawHeader) {
            if (line != "NLR 1") {
                error = "line 1: not a language module (expected \"NLR 1\")";
                return false;
            }
            sawHeader = true;
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        if (line.rfind("FileVersion ", 0) == 0) {
            if (sawVersion || !parseVersion(line.substr(12), module.fileVersion)) {
                error = "line " + std::to_string(lineNumber) + ": bad or repeated FileVersion";
                return false;
            }
            sawVersion = true;
            continue;
        }
        auto eq = line.find('=');
        unsigned long id;
        std::string value;
        if (eq == std::string_view::npos || !parseUnsigned(line.substr(0, eq), 0xFFFFFFFFul, id)) {
            error = "line " + std::to_string(lineNumber) + ": expected NUMBER=TEXT";
            return false;
        }
        if (line.size() - eq - 1 > kMaxStringBytes || !unescape(line.substr(eq + 1), value)) {
            error = "line " + std::to_string(lineNumber) + ": bad escape or text too long";
            return false;
        }
        if (!module.strings.emplace(unsigned(id), std::move(value)).second) {
            error = "line " + std::to_string(lineNumber) + ": string " + std::to_string(id) + " given twice";
            return false;
        }
    }
    if (!sawHeader || !sawVersion) {
        error = !sawHeader ? "empty file" : "no FileVersion line";
        return false;
    }
    out = std::move(module);
    return true;
}

bool readLanguageModule(const std::string &path, ResourceModule &out, std::string &error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st{};
    std::vector<std::uint8_t> bytes;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= kMaxFileSize;
    if (!ok)
        error = "not a regular file of at most 4 MiB";
    if (ok) {
        bytes.resize(size_t(st.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = false;
                error = n < 0 ? std::strerror(errno) : "file shrank while read";
                break;
            }
            done += size_t(n);
        }
    }
    ::close(fd);
    if (!ok)
        return false;
    if (!parseLanguageModule(bytes, out, error))
        return false;
    out.path = path;
    return true;
}

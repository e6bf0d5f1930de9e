#include "platform/journal32/text_format.h"
#include "platform/journal32/coarse_clock.h"
#include "platform/journal32/paths.h"

#include <cstring>
#include <langinfo.h>

namespace kavtec::journal {

namespace {

// Catalogs are read again after this long, so an edited or newly installed
// catalog shows without restarting the viewer.
constexpr auto kCatalogLife = std::chrono::seconds(2);

std::string withExtension(const std::string &path, const char *extension)
{
    // A dot before the last slash belongs to a folder: with ".qnc", "/a.b/msg" becomes
    // "/a.b/msg.qnc", while "/a/msg.dll" becomes "/a/msg.qnc".
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + extension;
    return path.substr(0, dot) + extension;
}

// Copies s into the strings area at *at (cut to fit), returns its address.
const char *place(QNEventText &text, size_t &at, std::string_view s, size_t reserveAfter)
{
    size_t room = sizeof text.strings - at;
    size_t n = s.size();
    // One byte goes to the NUL: with room 3010 and 3000 kept back, at most 9 bytes of s are
    // copied. With nothing to spare the text is empty but still gets its NUL.
    if (n + 1 + reserveAfter > room)
        n = room > reserveAfter + 1 ? utf8Prefix(s, room - reserveAfter - 1) : 0;
    char *dst = text.strings + at;
    std::memcpy(dst, s.data(), n);
    dst[n] = '\0';
    at += n + 1;
    return dst;
}

// A date or time in a format of the user's locale (nl_langinfo), so never
// a literal. strftime takes no arguments beyond the time it is given and
// writes at most the buffer's size, so no format can make it read or write
// memory it was not handed: the non-literal format is safe here.
size_t formatTime(char (&buffer)[128], const std::string &format, const struct tm &local, locale_t locale)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    return locale ? strftime_l(buffer, sizeof buffer, format.c_str(), &local, locale)
                  : strftime(buffer, sizeof buffer, format.c_str(), &local);
#pragma GCC diagnostic pop
}

} // namespace

TextFormatter::TextFormatter()
{
    // The user's time conventions (LC_ALL, LC_TIME, LANG), without touching
    // the process's own locale.
    locale_ = newlocale(LC_TIME_MASK, "", nullptr);
    if (!locale_)
        locale_ = newlocale(LC_TIME_MASK, "C", nullptr);
    const char *d = locale_ ? nl_langinfo_l(D_FMT, locale_) : "%m/%d/%y";
    const char *t = locale_ ? nl_langinfo_l(T_FMT, locale_) : "%H:%M:%S";
    dateFormat_ = d && *d ? d : "%Y-%m-%d";
    timeFormat_ = t && *t ? t : "%H:%M:%S";
    // The C locale's two-digit year helps nobody; Linux tools show ISO 8601.
    if (dateFormat_ == "%m/%d/%y")
        dateFormat_ = "%Y-%m-%d";
}

TextFormatter::~TextFormatter()
{
    if (locale_)
        freelocale(locale_);
}

void TextFormatter::localTexts(uint32_t utc)
{
    if (int64_t(utc) == lastSecond_)
        return;
    time_t t = time_t(utc);
    struct tm local;
    if (!localtime_r(&t, &local)) {
        lastDate_ = lastTime_ = "?";
        lastSecond_ = -1;
        lastYear_ = -1;
        return;
    }
    char buffer[128];
    if (local.tm_year != lastYear_ || local.tm_yday != lastYday_) {
        const size_t n = formatTime(buffer, dateFormat_, local, locale_);
        lastDate_.assign(buffer, n);
        lastYear_ = local.tm_year;
        lastYday_ = local.tm_yday;
    }
    const size_t n = formatTime(buffer, timeFormat_, local, locale_);
    lastTime_.assign(buffer, n);
    lastSecond_ = int64_t(utc);
}

const Catalog *TextFormatter::catalogFor(uint32_t source, const std::vector<Registration> &sources)
{
    auto now = coarseNow();
    auto it = catalogs_.find(source);
    // A failed search is kept too, as a null catalog, so a source without one is not looked up on
    // disk for every record.
    if (it != catalogs_.end() && now - it->second.checked < kCatalogLife)
        return it->second.catalog.get();

    // In order of preference: the registered file, the same name with .qnc, then the shipped
    // catalog; the first that loads wins.
    std::vector<std::string> candidates;
    for (const Registration &r : sources) {
        if (r.fields.number != source || !r.fields.messageFile[0])
            continue;
        std::string file = r.fields.messageFile;
        candidates.push_back(file);
        candidates.push_back(withExtension(file, ".qnc"));
    }
    candidates.push_back(shippedCatalog(source));
    std::shared_ptr<const Catalog> found;
    for (const std::string &path : candidates) {
        if (auto c = Catalog::load(path)) {
            found = std::make_shared<const Catalog>(std::move(*c));
            break;
        }
    }
    // The slot owns the catalog. The pointer returned holds until a later call reloads this
    // source, so it must not be kept.
    Loaded &slot = catalogs_[source];
    slot.catalog = std::move(found);
    slot.checked = now;
    return slot.catalog.get();
}

void TextFormatter::format(const QNEventRecord &record, std::span<const Argument> args,
                           const std::vector<Registration> &sources, QNEventText &text)
{
    localTexts(record.timeWritten);
    std::string number;
    std::string_view sourceName;
    for (const Registration &r : sources) {
        if (r.fields.number == record.source) {
            sourceName = r.name;
            break;
        }
    }
    if (sourceName.empty()) {
        // sourceName is only a view, so number is declared outside this block to outlive it.
        number = std::to_string(record.source);
        sourceName = number;
    }

    // The pointers set below lead into text itself, so a plain copy of the structure would still
    // point at the original's strings.
    std::memset(&text, 0, offsetof(QNEventText, strings));
    text.id = record.id;
    text.type = record.type;
    text.event = record.event;
    size_t at = 0;
    // Keep room for the message: the short texts are cut first.
    constexpr size_t kMessageRoom = 3000;
    text.date = place(text, at, lastDate_, kMessageRoom);
    text.time = place(text, at, lastTime_, kMessageRoom);
    text.source = place(text, at, sourceName, kMessageRoom);
    // Less one for the NUL, so a message of exactly limit bytes is placed uncut.
    size_t limit = sizeof text.strings - at - 1;
    const Catalog *catalog = catalogFor(record.source, sources);
    const std::string *pattern = catalog ? catalog->find(record.event) : nullptr;
    if (pattern)
        expandInserts(*pattern, args, limit, message_);
    else
        message_ = fallbackMessage(record.source, record.event, args, limit);
    text.message = place(text, at, message_, 0);
    text.length = uint32_t(offsetof(QNEventText, strings) + at);
}

} // namespace kavtec::journal

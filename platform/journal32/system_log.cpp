#include "platform/journal32/system_log.h"

#include "platform/journal32/coarse_clock.h"
#include "platform/journal32/text_format.h"
#include "platform/registry/registry.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace kavtec::journal {

namespace {

// The setting is read again at most once a second.
constexpr auto kSettingLife = std::chrono::seconds(1);
constexpr const char *kJournalSocket = "/run/systemd/journal/socket";
// Windows' audit types, which callers of the interface may report.
constexpr uint32_t kAuditSuccess = 0x0008, kAuditFailure = 0x0010;

struct Forwarder {
    std::mutex mutex;
    bool on = false;
    std::string machinePath; // the setting was read from this database
    std::chrono::steady_clock::time_point readAt;
    bool read = false;
    TextFormatter formatter;
    std::vector<Argument> decoded;
    // The logged types of the log last asked, read again at most once a
    // second like the source registrations.
    const LogFile *typesOf = nullptr;
    uint32_t loggedTypes = 0;
    std::chrono::steady_clock::time_point typesReadAt;
    int journalSocket = -1;   // kept open: one datagram per report
    std::string identifier;   // what openlog holds (it keeps the pointer)
};

Forwarder &forwarder()
{
    static Forwarder *f = new Forwarder; // never destroyed: reports may come from exit handlers
    return *f;
}

bool settingOn(Forwarder &f)
{
    std::string path = reg::Store::pathOf(reg::Scope::Machine);
    auto now = coarseNow();
    if (f.read && path == f.machinePath && now - f.readAt < kSettingLife)
        return f.on;
    f.read = true;
    f.readAt = now;
    f.machinePath = path;
    f.on = false;
    // Only an existing database is read: forwarding never creates one.
    if (::access(path.c_str(), R_OK) != 0)
        return false;
    std::unique_ptr<reg::Store> store;
    uint32_t value = 0;
    if (reg::Store::openPath(path, store) == reg::Status::Ok
        && store->getDword(kEventLogSettingsKey, kForwardToSystemLog, value) == reg::Status::Ok)
        f.on = value != 0;
    return f.on;
}

// The log keeps a record of this type and source (as its writer decides).
bool recorded(Forwarder &f, LogFile &file, uint32_t source, uint32_t type)
{
    auto now = coarseNow();
    if (f.typesOf != &file || now - f.typesReadAt >= kSettingLife) {
        uint32_t types = 0;
        if (file.getSetting(QN_SETTING_LOGGED_TYPES, types) != QN_OK)
            return false;
        f.typesOf = &file;
        f.loggedTypes = types;
        f.typesReadAt = now;
    }
    if ((type & f.loggedTypes) == 0)
        return false;
    // Kept unless every registration of the number has logging off.
    bool registered = false;
    for (const Registration &r : file.cachedSources()) {
        if (r.fields.number != source)
            continue;
        if (r.fields.logged)
            return true;
        registered = true;
    }
    return !registered;
}

void appendField(std::string &out, std::string_view name, std::string_view value)
{
    if (value.find('\n') == std::string_view::npos) {
        out.append(name).append("=").append(value).append("\n");
        return;
    }
    // A value with line breaks: the name, a line break, its length as 64
    // bits little-endian, the bytes, a line break.
    out.append(name).append("\n");
    uint64_t n = value.size();
    for (int i = 0; i < 8; ++i)
        out.push_back(char((n >> (8 * i)) & 0xFF));
    out.append(value).append("\n");
}

// journald's native protocol: one datagram of fields. False when journald
// does not receive it (not running here), so that syslog takes it.
bool sendToJournal(Forwarder &f, const std::string &message, const char *identifier, uint32_t source,
                   uint32_t event, int priority)
{
    if (f.journalSocket < 0)
        f.journalSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (f.journalSocket < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, kJournalSocket, sizeof address.sun_path - 1);
    std::string datagram;
    appendField(datagram, "MESSAGE", message);
    appendField(datagram, "PRIORITY", std::to_string(priority));
    appendField(datagram, "SYSLOG_FACILITY", std::to_string(LOG_USER >> 3));
    appendField(datagram, "SYSLOG_IDENTIFIER", identifier);
    appendField(datagram, "SYSLOG_PID", std::to_string(::getpid()));
    appendField(datagram, "QN_EVENT", std::to_string(event));
    appendField(datagram, "QN_SOURCE", std::to_string(source));
    ssize_t sent;
    do
        sent = ::sendto(f.journalSocket, datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                        reinterpret_cast<const sockaddr *>(&address), sizeof address);
    while (sent < 0 && errno == EINTR);
    return sent == ssize_t(datagram.size());
}

} // namespace

int systemLogPriority(uint32_t type)
{
    if (type & QN_TYPE_ERROR)
        return LOG_ERR;
    if (type & QN_TYPE_WARNING)
        return LOG_WARNING;
    if (type & (kAuditSuccess | kAuditFailure))
        return LOG_NOTICE;
    if (type & QN_TYPE_INFORMATION)
        return LOG_INFO;
    return LOG_DEBUG;
}

void forwardToSystemLog(LogFile &file, uint32_t source, uint32_t event, uint32_t type,
                        const EncodedArguments &args) noexcept
{
    try {
        Forwarder &f = forwarder();
        std::lock_guard lock(f.mutex);
        if (!settingOn(f) || !recorded(f, file, source, type))
            return;
        if (!decodeArguments(args.bytes, args.count, f.decoded))
            return;
        QNEventRecord record{};
        record.timeWritten = uint32_t(::time(nullptr));
        record.event = event;
        record.source = source;
        record.type = type;
        record.processId = uint32_t(::getpid());
        auto text = std::make_unique<QNEventText>();
        f.formatter.format(record, f.decoded, file.cachedSources(), *text);
        // Catalog texts end in a line break, which a log line does not.
        std::string message = text->message;
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
            message.pop_back();
        int priority = systemLogPriority(type);
        if (::access(kJournalSocket, W_OK) == 0 && sendToJournal(f, message, text->source, source, event, priority))
            return;
        // The identifier is the source's name. openlog keeps the pointer, so
        // the name lives here, and the connection stays open between reports.
        if (f.identifier != text->source) {
            std::string previous = std::move(f.identifier);
            f.identifier = text->source;
            openlog(f.identifier.c_str(), LOG_PID | LOG_NDELAY, LOG_USER);
        }
        syslog(priority, "%s", message.c_str());
    } catch (...) {
        // A report never fails its caller.
    }
}

} // namespace kavtec::journal

// The viewer's hold on the event-log library: one open log (RAII over the
// library's handle), its record and text buffers as the library lays them
// out, the source registrations and the library-wide settings.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QString>

namespace qntrail {

// Event types.
enum : uint32_t { TypeError = 1, TypeWarning = 2, TypeInfo = 4, TypeDebug = 0x8000 };

// Settings numbers of the library.
enum : uint32_t { SettingBufferSize = 0x10000, SettingLoggedTypes = 0x10002 };

// QNSetSource field masks.
enum : uint32_t { SourceMaskAll = 15, SourceMaskMessageFile = 1, SourceMaskLogged = 2, SourceMaskViewed = 4 };

// The three values of QNGetLogState: value A (kept, never read), the oldest
// and the newest record identifier (both 0 when the log is empty).
struct LogState {
    uint32_t valueA = 0;
    uint32_t oldest = 0;
    uint32_t newest = 0;
    bool sameRange(const LogState &other) const { return oldest == other.oldest && newest == other.newest; }
};

// A record as read: identifier at offset 8, source number at 20, type at 28.
struct RecordBuffer {
    static constexpr std::size_t kSize = 552;
    alignas(8) std::array<unsigned char, kSize> bytes{};
    uint32_t at(std::size_t offset) const
    {
        uint32_t value;
        std::memcpy(&value, bytes.data() + offset, sizeof value);
        return value;
    }
    uint32_t id() const { return at(8); }
    uint32_t timeWritten() const { return at(12); } // UTC, seconds since 1970
    uint32_t event() const { return at(16); }
    uint32_t source() const { return at(20); }
    uint32_t type() const { return at(28); }
};

// The texts of a formatted record.
struct RecordText {
    uint32_t type = 0;
    uint32_t event = 0;       // the event number
    uint32_t timeWritten = 0; // UTC, seconds since 1970
    QString date;
    QString time;
    QString source;
    QString message;
};

// A registered source: its name and its registration.
struct SourceEntry {
    std::string name;
    uint32_t number = 0;
    uint32_t logged = 0;
    uint32_t viewed = 0;
    std::string messageFile;
};

class EventLog {
public:
    // Opens a log file, or the default log when path is empty; null on failure.
    static std::unique_ptr<EventLog> open(const std::string &path);
    ~EventLog();
    EventLog(const EventLog &) = delete;
    EventLog &operator=(const EventLog &) = delete;

    bool state(LogState &out) const;
    bool readNewest(RecordBuffer &record) const;
    bool readOldest(RecordBuffer &record) const;
    // Step from the record held in the buffer to the next one, in place.
    bool readOlder(RecordBuffer &record) const;
    bool readNewer(RecordBuffer &record) const;
    bool readRecord(uint32_t id, RecordBuffer &record) const;
    // Formats a record read before; the texts are copied out of the library's buffer.
    bool format(const RecordBuffer &record, RecordText &out) const;
    bool clear();
    bool canClear() const;

    // The sources and settings of this log.
    bool readSources(std::vector<SourceEntry> &out) const;
    bool writeSource(const SourceEntry &entry, uint32_t mask);
    bool getSetting(uint32_t number, uint32_t &value) const;
    bool setSetting(uint32_t number, uint32_t value);

private:
    explicit EventLog(void *handle) : handle_(handle) {}
    void *handle_;
    mutable std::array<unsigned char, 4096> text_{};
};

// The same for the default log, when no log is open.
namespace journal {
// Reads up to 100 registered sources (never "Parameters"); false when a
// registration cannot be read.
bool readSources(std::vector<SourceEntry> &out);
bool writeSource(const SourceEntry &entry, uint32_t mask);
} // namespace journal

} // namespace qntrail

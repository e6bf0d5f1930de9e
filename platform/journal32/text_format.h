// Turning a record into its texts: date and time in the user's locale,
// the source's name and the message from its catalog.
#pragma once

#include "platform/journal32/catalog.h"
#include "platform/journal32/log_file.h"

#include <chrono>
#include <ctime>
#include <locale.h>
#include <memory>
#include <string>
#include <unordered_map>

namespace kavtec::journal {

class TextFormatter {
public:
    TextFormatter();
    ~TextFormatter();
    TextFormatter(const TextFormatter &) = delete;
    TextFormatter &operator=(const TextFormatter &) = delete;

    // Fills text from a well-formed record.
    void format(const QNEventRecord &record, std::span<const Argument> args,
                const std::vector<Registration> &sources, QNEventText &text);

private:
    const Catalog *catalogFor(uint32_t source, const std::vector<Registration> &sources);
    // Makes lastDate_ and lastTime_ the texts of utc.
    void localTexts(uint32_t utc);

    locale_t locale_ = nullptr;
    std::string dateFormat_, timeFormat_;

    struct Loaded {
        std::shared_ptr<const Catalog> catalog; // null: none found
        std::chrono::steady_clock::time_point checked;
    };
    std::unordered_map<uint32_t, Loaded> catalogs_;

    // The day of the last date text, and the last second formatted.
    int lastYear_ = -1, lastYday_ = -1;
    std::string lastDate_;
    int64_t lastSecond_ = -1;
    std::string lastTime_;
    std::string message_; // reused between records
};

} // namespace kavtec::journal

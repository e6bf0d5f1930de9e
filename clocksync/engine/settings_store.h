// The applet's settings store: HKEY_LOCAL_MACHINE "Software\Lumetra\ChronoSet".
// Each operation opens its own handle (a store connection) and closes it,
// so a run and the page's refresh thread may use it at the same time.
// Encodings: boolean REG_BINARY of 1 byte (true only when exactly 1), number
// REG_DWORD, text REG_SZ of at most 127 characters, time REG_BINARY of 8
// bytes (file time, low 32 bits first).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace kavtec::lcs {

inline constexpr const char *kSettingsPath = "Software\\Lumetra\\ChronoSet";

// Value names.
inline constexpr const char *kAutomatic = "Automatic";
inline constexpr const char *kAccuracy = "Accuracy";
inline constexpr const char *kPrimaryAddress = "Primary Server Address";
inline constexpr const char *kPrimaryNtp = "Primary Server NTP";
inline constexpr const char *kPrimaryTime = "Primary Server Time";
inline constexpr const char *kSecondaryAddress = "Secondary Server Address";
inline constexpr const char *kSecondaryNtp = "Secondary Server NTP";
inline constexpr const char *kSecondaryTime = "Secondary Server Time";
inline constexpr const char *kTime = "Time";
inline constexpr const char *kCorrection = "Correction";
inline constexpr const char *kCorrectedToSeconds = "Corrected to seconds";
inline constexpr const char *kSetTimeMask = "Set Time Mask";
inline constexpr const char *kError = "Error";

class SettingsKey {
public:
    enum class Access { Read, Write };
    // Write access to a store that cannot be written leaves the key closed.
    explicit SettingsKey(Access access);
    bool isOpen() const { return store_ != nullptr; }

    std::optional<uint32_t> number(std::string_view name) const;
    std::optional<bool> boolean(std::string_view name) const;
    std::optional<std::string> text(std::string_view name) const;
    std::optional<int64_t> time(std::string_view name) const;

    bool setNumber(std::string_view name, uint32_t value);
    bool setBoolean(std::string_view name, bool value);
    bool setText(std::string_view name, std::string_view value);
    bool setTime(std::string_view name, int64_t fileTime);

private:
    std::unique_ptr<reg::Store> store_;
};

// What a run works from.
struct ServerSettings {
    std::string primaryAddress;
    bool primaryNtp = false;
    bool primaryTime = false;
    std::string secondaryAddress;
    bool secondaryNtp = false;
    bool secondaryTime = false;
};

// The six server values as stored (missing: empty address, flags false).
ServerSettings readServerSettings();

// At most 127 characters, as a 128-byte buffer holds.
std::string limitText(std::string_view text);

} // namespace kavtec::lcs

#include "clocksync/engine/settings_store.h"

#include <vector>

namespace kavtec::lcs {

SettingsKey::SettingsKey(Access access)
{
    std::unique_ptr<reg::Store> store;
    if (reg::Store::open(reg::Scope::Machine, store) != reg::Status::Ok)
        return;
    if (access == Access::Write && !store->writable())
        return;
    store_ = std::move(store);
}

std::optional<uint32_t> SettingsKey::number(std::string_view name) const
{
    uint32_t value = 0;
    if (!store_ || store_->getDword(kSettingsPath, name, value) != reg::Status::Ok)
        return std::nullopt;
    return value;
}

std::optional<bool> SettingsKey::boolean(std::string_view name) const
{
    reg::Value v;
    if (!store_ || store_->getValue(kSettingsPath, name, v) != reg::Status::Ok || v.data.empty())
        return std::nullopt;
    return v.data.size() == 1 && v.data[0] == 1;
}

std::optional<std::string> SettingsKey::text(std::string_view name) const
{
    std::string value;
    if (!store_ || store_->getString(kSettingsPath, name, value) != reg::Status::Ok)
        return std::nullopt;
    return limitText(value);
}

std::optional<int64_t> SettingsKey::time(std::string_view name) const
{
    reg::Value v;
    if (!store_ || store_->getValue(kSettingsPath, name, v) != reg::Status::Ok || v.data.size() != 8)
        return std::nullopt;
    uint64_t t = 0;
    for (int i = 7; i >= 0; --i)
        t = t << 8 | v.data[size_t(i)];
    return int64_t(t);
}

bool SettingsKey::setNumber(std::string_view name, uint32_t value)
{
    return store_ && store_->setDword(kSettingsPath, name, value) == reg::Status::Ok;
}

bool SettingsKey::setBoolean(std::string_view name, bool value)
{
    const uint8_t byte = value ? 1 : 0;
    return store_ && store_->setValue(kSettingsPath, name, reg::REG_BINARY, std::span(&byte, 1)) == reg::Status::Ok;
}

bool SettingsKey::setText(std::string_view name, std::string_view value)
{
    return store_ && store_->setString(kSettingsPath, name, limitText(value)) == reg::Status::Ok;
}

bool SettingsKey::setTime(std::string_view name, int64_t fileTime)
{
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(uint64_t(fileTime) >> (8 * i));
    return store_ && store_->setValue(kSettingsPath, name, reg::REG_BINARY, bytes) == reg::Status::Ok;
}

ServerSettings readServerSettings()
{
    SettingsKey key(SettingsKey::Access::Read);
    ServerSettings s;
    s.primaryAddress = key.text(kPrimaryAddress).value_or("");
    s.primaryNtp = key.boolean(kPrimaryNtp).value_or(false);
    s.primaryTime = key.boolean(kPrimaryTime).value_or(false);
    s.secondaryAddress = key.text(kSecondaryAddress).value_or("");
    s.secondaryNtp = key.boolean(kSecondaryNtp).value_or(false);
    s.secondaryTime = key.boolean(kSecondaryTime).value_or(false);
    return s;
}

std::string limitText(std::string_view text) { return std::string(text.substr(0, 127)); }

} // namespace kavtec::lcs

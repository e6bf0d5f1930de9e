#include "krb5/config/registry_values.h"

#include <cstring>
#include <strings.h>

namespace kavtec::krb5::config {

namespace {

bool hasType(const reg::Value *value, std::initializer_list<uint32_t> types)
{
    if (value == nullptr)
        return false;
    for (uint32_t t : types)
        if (value->type == t)
            return true;
    return false;
}

std::optional<reg::Value> fetch(reg::Store &store, std::string_view key, std::string_view name)
{
    reg::Value value;
    if (store.getValue(key, name, value) != reg::Status::Ok)
        return std::nullopt;
    return value;
}

const reg::Value *ptr(const std::optional<reg::Value> &v) { return v ? &*v : nullptr; }

} // namespace

ValueSet ValueSet::read(reg::Store &store, std::string_view key)
{
    ValueSet set;
    if (store.listValues(key, set.values_) != reg::Status::Ok)
        set.values_.clear();
    return set;
}

const reg::Value *ValueSet::find(std::string_view name) const
{
    for (const auto &v : values_)
        if (v.name.size() == name.size() && strncasecmp(v.name.data(), name.data(), name.size()) == 0)
            return &v;
    return nullptr;
}

std::optional<std::string> asString(const reg::Value *value, size_t minBytes)
{
    if (!hasType(value, {reg::REG_SZ, reg::REG_EXPAND_SZ}) || value->data.size() < minBytes)
        return std::nullopt;
    if (value->data.empty()) // an empty string stored with no data at all
        return std::string();
    const auto *p = reinterpret_cast<const char *>(value->data.data());
    return std::string(p, strnlen(p, value->data.size()));
}

std::optional<std::vector<std::string>> asMultiString(const reg::Value *value)
{
    if (!hasType(value, {reg::REG_MULTI_SZ}))
        return std::nullopt;
    return parseMultiString(value->data);
}

std::optional<uint32_t> asDword(const reg::Value *value)
{
    if (!hasType(value, {reg::REG_DWORD}) || value->data.size() != 4)
        return std::nullopt;
    const auto &d = value->data;
    return uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
}

std::optional<std::vector<uint8_t>> asBinary(const reg::Value *value, size_t minBytes, size_t maxBytes)
{
    if (!hasType(value, {reg::REG_BINARY}) || value->data.size() < minBytes || value->data.size() > maxBytes)
        return std::nullopt;
    return value->data;
}

std::optional<uint8_t> asByte(const reg::Value *value)
{
    auto bytes = asBinary(value, 1, 1);
    if (!bytes)
        return std::nullopt;
    return (*bytes)[0];
}

std::optional<std::string> readString(reg::Store &store, std::string_view key, std::string_view name,
                                      size_t minBytes)
{
    return asString(ptr(fetch(store, key, name)), minBytes);
}

std::optional<std::vector<std::string>> readMultiString(reg::Store &store, std::string_view key,
                                                        std::string_view name)
{
    return asMultiString(ptr(fetch(store, key, name)));
}

std::optional<uint32_t> readDword(reg::Store &store, std::string_view key, std::string_view name)
{
    return asDword(ptr(fetch(store, key, name)));
}

std::optional<std::vector<uint8_t>> readBinary(reg::Store &store, std::string_view key,
                                               std::string_view name, size_t minBytes, size_t maxBytes)
{
    return asBinary(ptr(fetch(store, key, name)), minBytes, maxBytes);
}

std::optional<uint8_t> readByte(reg::Store &store, std::string_view key, std::string_view name)
{
    return asByte(ptr(fetch(store, key, name)));
}

std::vector<std::string> parseMultiString(std::span<const uint8_t> data)
{
    size_t nuls = 0;
    for (uint8_t b : data)
        nuls += (b == 0);
    std::vector<std::string> out;
    if (nuls < 2)
        return out;
    const size_t entries = nuls - 1;
    size_t start = 0;
    for (size_t i = 0; i < data.size() && out.size() < entries; ++i) {
        if (data[i] == 0) {
            out.emplace_back(reinterpret_cast<const char *>(data.data()) + start, i - start);
            start = i + 1;
        }
    }
    return out;
}

std::vector<uint8_t> multiStringData(std::span<const std::string> names, bool skipEmpty)
{
    std::vector<uint8_t> data;
    for (const auto &n : names) {
        if (skipEmpty && n.empty())
            continue;
        data.insert(data.end(), n.begin(), n.end());
        data.push_back(0);
    }
    if (!names.empty())
        data.push_back(0);
    return data;
}

reg::Status writeString(reg::Store &store, std::string_view key, std::string_view name, std::string_view text,
                        bool withTerminator)
{
    std::vector<uint8_t> data(text.begin(), text.end());
    if (withTerminator)
        data.push_back(0);
    return store.setValue(key, name, reg::REG_SZ, data);
}

reg::Status writeBinary(reg::Store &store, std::string_view key, std::string_view name,
                        std::span<const uint8_t> bytes)
{
    return store.setValue(key, name, reg::REG_BINARY, bytes);
}

reg::Status writeDword(reg::Store &store, std::string_view key, std::string_view name, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return store.setValue(key, name, reg::REG_DWORD, bytes);
}

std::string joinKey(std::string_view parent, std::string_view child)
{
    std::string out(parent);
    out += '\\';
    out += child;
    return out;
}

std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

} // namespace kavtec::krb5::config

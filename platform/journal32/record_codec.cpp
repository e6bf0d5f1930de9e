/*
 * Turns arguments into the byte form a record carries and back. Encoding runs in passes: it
 * collects and cleans the arguments, works out one length limit shared by the texts, then writes
 * each argument as a code byte with a 4-byte number or a 2-byte length and its text. Decoding
 * walks the same layout and stops at the first thing that does not fit; the record check tests the
 * header before it decodes the data.
 */
#include "platform/journal32/record_codec.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace kavtec::journal {

static_assert(sizeof(QNEventRecord) == QN_RECORD_SIZE);
static_assert(offsetof(QNEventRecord, id) == 8);
static_assert(offsetof(QNEventRecord, source) == 20);
static_assert(offsetof(QNEventRecord, type) == 28);
static_assert(offsetof(QNEventRecord, data) == QN_RECORD_HEADER_SIZE);
static_assert(sizeof(QNEventText) == 4096);
static_assert(offsetof(QNEventText, type) == 8);
static_assert(offsetof(QNEventText, date) == 16);
static_assert(offsetof(QNEventText, time) == 24);
static_assert(offsetof(QNEventText, source) == 32);
static_assert(offsetof(QNEventText, message) == 40);
static_assert(sizeof(QNSourceRegistration) == 272);

namespace {

constexpr std::string_view kCut = "...";
constexpr size_t kTextHeader = 3;   // code byte + 16-bit length
constexpr size_t kNumberSize = 5;   // code byte + 32-bit value

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not one.
size_t utf8SequenceAt(std::string_view text, size_t i)
{
    auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    uint8_t b = byte(i);
    if (b < 0x80)
        return 1;
    size_t n;
    uint32_t min;
    if ((b & 0xE0) == 0xC0) { n = 2; min = 0x80; }
    else if ((b & 0xF0) == 0xE0) { n = 3; min = 0x800; }
    else if ((b & 0xF8) == 0xF0) { n = 4; min = 0x10000; }
    else return 0;
    if (i + n > text.size())
        return 0;
    // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2 82
    // AC gives 2, then 0x82, then 0x20AC.
    uint32_t cp = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // min refuses overlong forms, such as C0 80 for 0; the other tests refuse values past the
    // Unicode range and surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

std::string cleanUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t n = utf8SequenceAt(text, i);
        if (n == 0) {
            out += '?';
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

} // namespace

size_t utf8Prefix(std::string_view text, size_t limit)
{
    if (limit >= text.size())
        return text.size();
    size_t end = limit;
    // text[end] is the first byte left out; while it continues a character, the cut moves back
    // towards that character's start. For the bytes a E2 82 AC and limit 3, end goes 3, 2, 1 and
    // only the a stays.
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

EncodedArguments encodeArguments(std::span<const QNEventArg> args)
{
    struct Item {
        uint32_t code;
        int32_t number;
        std::string text;
    };
    std::vector<Item> items;
    for (const QNEventArg &a : args) {
        if (items.size() == QN_MAX_ARGS)
            break;
        if (a.code == QN_ARG_INT32)
            items.push_back({a.code, a.number, {}});
        else if (a.code == QN_ARG_TEXT)
            items.push_back({a.code, 0, cleanUtf8(a.text ? std::string_view(a.text) : std::string_view())});
        else
            break; // an unknown code ends the list: what follows cannot be trusted
    }

    // Texts share what the numbers and headers leave: each text keeps up to
    // the same limit, the largest one that lets everything fit.
    size_t fixed = 0;
    std::vector<size_t> lengths;
    for (const Item &it : items) {
        if (it.code == QN_ARG_INT32) {
            fixed += kNumberSize;
        } else {
            fixed += kTextHeader;
            lengths.push_back(std::min<size_t>(it.text.size(), 0xFFFF));
        }
    }
    // Drop trailing arguments when not even their headers fit.
    while (fixed > QN_RECORD_DATA_SIZE && !items.empty()) {
        if (items.back().code == QN_ARG_INT32) {
            fixed -= kNumberSize;
        } else {
            fixed -= kTextHeader;
            lengths.pop_back();
        }
        items.pop_back();
    }
    // Cannot wrap below zero: the loop above ends with fixed inside the area, or with no items and
    // fixed at 0.
    size_t budget = QN_RECORD_DATA_SIZE - fixed;
    size_t limit = 0xFFFF;
    size_t total = 0;
    for (size_t l : lengths)
        total += l;
    if (total > budget) {
        std::vector<size_t> sorted = lengths;
        std::sort(sorted.begin(), sorted.end());
        size_t used = 0;
        limit = 0;
        // Shortest first, each text may take an equal share of what is left, and what it leaves
        // unused goes to the longer ones. With budget 100 and lengths 10, 60, 80 the shares are
        // 33, then 45: 10 fits, 60 does not, so the limit is 45 and the total 10 + 45 + 45 = 100.
        // As the lengths exceed the budget, some text must miss its share, so the loop ends by the
        // break.
        for (size_t i = 0; i < sorted.size(); ++i) {
            size_t rest = sorted.size() - i;
            size_t share = (budget - used) / rest;
            if (sorted[i] <= share) {
                used += sorted[i];
                continue;
            }
            limit = share;
            break;
        }
    }

    EncodedArguments out;
    out.bytes.reserve(QN_RECORD_DATA_SIZE);
    for (Item &it : items) {
        out.bytes.push_back(static_cast<uint8_t>(it.code));
        if (it.code == QN_ARG_INT32) {
            uint32_t v = static_cast<uint32_t>(it.number);
            for (int k = 0; k < 4; ++k)
                out.bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
        } else {
            std::string_view text = it.text;
            std::string cut;
            if (text.size() > limit) {
                // The dots count toward the limit: 45 leaves 42 bytes of text, or a few less at a
                // character boundary. Below 3, only that many dots remain.
                if (limit >= kCut.size()) {
                    cut.assign(text.substr(0, utf8Prefix(text, limit - kCut.size())));
                    cut += kCut;
                } else {
                    cut.assign(kCut.substr(0, limit));
                }
                text = cut;
            }
            uint16_t n = static_cast<uint16_t>(text.size());
            out.bytes.push_back(static_cast<uint8_t>(n));
            out.bytes.push_back(static_cast<uint8_t>(n >> 8));
            out.bytes.insert(out.bytes.end(), text.begin(), text.end());
        }
        ++out.count;
    }
    return out;
}

bool decodeArguments(std::span<const uint8_t> data, uint32_t count, std::vector<Argument> &out)
{
    // out may hold the arguments read before a fault, so it counts only when the result is true.
    out.clear();
    if (count > QN_MAX_ARGS)
        return false;
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (at >= data.size())
            return false;
        uint8_t code = data[at++];
        Argument a;
        a.code = code;
        if (code == QN_ARG_INT32) {
            if (data.size() - at < 4)
                return false;
            uint32_t v = 0;
            for (int k = 0; k < 4; ++k)
                v |= uint32_t(data[at + k]) << (8 * k);
            a.number = static_cast<int32_t>(v);
            at += 4;
        } else if (code == QN_ARG_TEXT) {
            if (data.size() - at < 2)
                return false;
            size_t n = size_t(data[at]) | size_t(data[at + 1]) << 8;
            at += 2;
            if (data.size() - at < n)
                return false;
            a.text = std::string_view(reinterpret_cast<const char *>(data.data() + at), n);
            // The encoder reads its texts as C strings, so it does not put a NUL inside one.
            if (a.text.find('\0') != std::string_view::npos)
                return false;
            at += n;
        } else {
            return false;
        }
        out.push_back(a);
    }
    return at == data.size();
}

bool wellFormedRecord(const void *buffer, uint32_t size, std::vector<Argument> *args)
{
    if (!buffer || size < QN_RECORD_HEADER_SIZE)
        return false;
    QNEventRecord header;
    // Copied rather than cast, so the buffer may have any alignment; only the header part of the
    // local is filled.
    std::memcpy(&header, buffer, QN_RECORD_HEADER_SIZE);
    // dataSize is bounded before it is added, so the sum cannot wrap, and length must fit the size
    // the caller gave.
    if (header.magic != QN_RECORD_MAGIC || header.dataSize > QN_RECORD_DATA_SIZE ||
        header.length != QN_RECORD_HEADER_SIZE + header.dataSize || header.length > size || header.id == 0)
        return false;
    std::vector<Argument> scratch;
    // Without args the decoding still runs, into scratch, since it is itself the check of the
    // arguments.
    std::vector<Argument> &out = args ? *args : scratch;
    auto *bytes = static_cast<const uint8_t *>(buffer) + QN_RECORD_HEADER_SIZE;
    return decodeArguments(std::span(bytes, header.dataSize), header.argCount, out);
}

} // namespace kavtec::journal

// Arguments of a record: encoding into the record buffer's data area and
// decoding back, for the writer, the reader and the formatter. The layout is
// the one journal32.h documents for QNEventRecord::data.
#pragma once

#include <kavtec/journal32.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kavtec::journal {

struct EncodedArguments {
    std::vector<uint8_t> bytes; // at most QN_RECORD_DATA_SIZE
    uint32_t count = 0;
};

// Encodes the arguments; texts are cut (ending in "...") so that all of
// them fit the data area, invalid UTF-8 becomes '?', and arguments past
// QN_MAX_ARGS or with an unknown code are dropped.
EncodedArguments encodeArguments(std::span<const QNEventArg> args);

struct Argument {
    uint32_t code = 0;      // QN_ARG_TEXT or QN_ARG_INT32
    int32_t number = 0;
    std::string_view text;  // points into the decoded bytes
};

// Decodes count arguments from data; false when data is malformed (a code
// that is neither text nor number, a length past the end, bytes left over).
bool decodeArguments(std::span<const uint8_t> data, uint32_t count, std::vector<Argument> &out);

// The record buffer's header and arguments are consistent: magic, lengths,
// type of every argument. size is the buffer's size as the caller gave it.
bool wellFormedRecord(const void *buffer, uint32_t size, std::vector<Argument> *args = nullptr);

// Bytes a record takes from the log's bound.
inline uint32_t accountedSize(uint32_t dataSize)
{
    return (QN_RECORD_HEADER_SIZE + dataSize + 7u) & ~7u;
}

// Longest prefix of text, at most limit bytes, that ends on a UTF-8
// character boundary.
size_t utf8Prefix(std::string_view text, size_t limit);

} // namespace kavtec::journal

// Any bytes as a record buffer, and as the argument data of a record whose
// header is consistent: the check refuses what it cannot decode, and what
// it accepts formats within its limits.
#include "platform/journal32/catalog.h"
#include "platform/journal32/record_codec.h"

#include <cstdlib>
#include <cstring>

using namespace kavtec::journal;

namespace {

void checkFormats(const std::vector<Argument> &args)
{
    if (args.size() > QN_MAX_ARGS)
        std::abort();
    std::string all = expandInserts("%1 %2 %3 %10 %32 %33 %99 %", args, 3000);
    std::string fallback = fallbackMessage(1, 2, args, 3000);
    if (all.size() > 3000 || fallback.size() > 3000)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    alignas(8) uint8_t buffer[QN_RECORD_SIZE] = {};
    std::memcpy(buffer, data, std::min(size, sizeof buffer));
    std::vector<Argument> args;
    if (wellFormedRecord(buffer, sizeof buffer, &args))
        checkFormats(args);

    // The same bytes as arguments behind a header that fits them.
    if (size == 0)
        return 0;
    QNEventRecord record{};
    record.magic = QN_RECORD_MAGIC;
    record.id = 1;
    record.argCount = data[0] % (QN_MAX_ARGS + 2);
    record.dataSize = uint32_t(std::min<size_t>(size - 1, QN_RECORD_DATA_SIZE));
    record.length = QN_RECORD_HEADER_SIZE + record.dataSize;
    std::memcpy(record.data, data + 1, record.dataSize);
    if (wellFormedRecord(&record, sizeof record, &args)) {
        checkFormats(args);
        // What decodes encodes back to the same bytes.
        std::vector<QNEventArg> in;
        std::vector<std::string> texts;
        texts.reserve(args.size());
        for (const Argument &a : args) {
            texts.emplace_back(a.text);
            in.push_back({a.code, a.number, a.code == QN_ARG_TEXT ? texts.back().c_str() : nullptr});
        }
        EncodedArguments again = encodeArguments(in);
        bool validUtf8 = true;
        for (const std::string &t : texts)
            for (unsigned char c : t)
                validUtf8 &= c < 0x80;
        if (validUtf8 && (again.count != record.argCount || again.bytes.size() != record.dataSize ||
                          std::memcmp(again.bytes.data(), record.data, record.dataSize) != 0))
            std::abort();
    }
    return 0;
}

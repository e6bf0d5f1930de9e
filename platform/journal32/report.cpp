// Reporting events. A report never fails its caller and never waits long:
// a process that may not write the log, or that finds it held by other
// writers for longer than kReportPatience, drops the report.
#include "platform/journal32/handles.h"
#include "platform/journal32/system_log.h"

#include <cstdarg>

using namespace kavtec::journal;

namespace {

constexpr auto kReportPatience = std::chrono::seconds(1);
// Pairs read from a variable argument list before giving up on finding its
// closing 0 (more than a record can keep anyway).
constexpr int kMaxPairs = 64;

int32_t append(LogFile &file, uint32_t source, uint32_t event, uint32_t type, std::span<const QNEventArg> args)
{
    EncodedArguments encoded = encodeArguments(args);
    int32_t rc = file.append(source, event, type, encoded, std::chrono::steady_clock::now() + kReportPatience);
    if (rc == QN_OK)
        forwardToSystemLog(file, source, event, type, encoded);
    return rc;
}

} // namespace

extern "C" {

JOURNAL32_API int32_t QNReportEventArgs(QNHANDLE handle, uint32_t source, uint32_t event, uint32_t type,
                                        uint32_t argCount, const QNEventArg *args) noexcept
{
    if (argCount && !args)
        return QN_ERROR_INVALID_PARAMETER;
    std::span<const QNEventArg> list(args, argCount);
    return guarded([&]() -> int32_t {
        if (!handle)
            return withDefaultLog(true, [&](LogFile &f) { return append(f, source, event, type, list); });
        auto log = findHandle(handle);
        if (!log)
            return QN_ERROR_INVALID_HANDLE;
        std::lock_guard lock(log->mutex);
        return append(*log->file, source, event, type, list);
    });
}

JOURNAL32_API int32_t QNReportEvent(uint32_t source, uint32_t event, uint32_t type, ...) noexcept
{
    QNEventArg args[kMaxPairs];
    uint32_t count = 0;
    va_list ap;
    va_start(ap, type);
    while (count < kMaxPairs) {
        int code = va_arg(ap, int);
        if (code == QN_ARG_TEXT) {
            args[count] = {QN_ARG_TEXT, 0, va_arg(ap, const char *)};
        } else if (code == QN_ARG_INT32) {
            args[count] = {QN_ARG_INT32, va_arg(ap, int32_t), nullptr};
        } else {
            break; // 0 closes the list; an unknown code leaves the rest unreadable
        }
        ++count;
    }
    va_end(ap);
    (void)QNReportEventArgs(nullptr, source, event, type, count, args);
    return QN_OK;
}

} // extern "C"

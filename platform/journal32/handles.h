// Open logs behind the C interface: QNHANDLE values, the default log that
// the calls without a handle use, and the guard that turns exceptions into
// codes at the boundary.
#pragma once

#include "platform/journal32/log_file.h"
#include "platform/journal32/text_format.h"

#include <memory>
#include <mutex>

struct QNLog {
    std::mutex mutex;
    std::unique_ptr<kavtec::journal::LogFile> file;
    kavtec::journal::TextFormatter formatter;
    std::vector<kavtec::journal::Argument> arguments; // reused by QNFormatRecord
};

namespace kavtec::journal {

// A live handle, held so that a concurrent QNCloseLog cannot free it
// under the caller; null for a null, unknown or closed handle.
std::shared_ptr<QNLog> findHandle(QNHANDLE handle);

// Runs f(LogFile &) on the default log under its lock, opening it first
// when needed (again after fork or when $KAVTEC_MACHINE_DIR changed).
// forReport: a failed open is not retried for a second, so that reports
// from a process that cannot open the log cost nothing.
template <typename F>
int32_t withDefaultLog(bool forReport, F &&f);

struct DefaultLog {
    std::mutex mutex;
    std::unique_ptr<LogFile> file;
    std::string path;
    int pid = 0;
    int32_t lastOpenError = 0;
    std::chrono::steady_clock::time_point retryAfter;
};
DefaultLog &defaultLog();
int32_t openDefaultLocked(DefaultLog &d, bool forReport);

template <typename F>
int32_t withDefaultLog(bool forReport, F &&f)
{
    DefaultLog &d = defaultLog();
    std::lock_guard lock(d.mutex);
    int32_t rc = openDefaultLocked(d, forReport);
    if (rc != QN_OK)
        return rc;
    return f(*d.file);
}

// Runs f and turns any exception into a code; nothing throws across the
// C interface.
template <typename F>
int32_t guarded(F &&f) noexcept
{
    try {
        return f();
    } catch (const std::bad_alloc &) {
        return QN_ERROR_OUT_OF_MEMORY;
    } catch (...) {
        return QN_ERROR_INVALID_PARAMETER;
    }
}

} // namespace kavtec::journal

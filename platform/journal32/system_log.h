// Forwarding of recorded events to the system's log (syslog, or journald's
// own protocol where journald receives), when the machine value
// ForwardToSystemLog under HKLM\SOFTWARE\Lumetra\EventLog is not 0.
#pragma once

#include "platform/journal32/log_file.h"
#include "platform/journal32/record_codec.h"

#include <cstdint>

namespace kavtec::journal {

inline constexpr const char *kEventLogSettingsKey = "SOFTWARE\\Lumetra\\EventLog";
inline constexpr const char *kForwardToSystemLog = "ForwardToSystemLog";

// Called after file kept a report: sends it to the system log when the
// setting asks for it and the log's filters keep such a record.
void forwardToSystemLog(LogFile &file, uint32_t source, uint32_t event, uint32_t type,
                        const EncodedArguments &args) noexcept;

// The syslog priority of an event type (LOG_ERR, LOG_WARNING, LOG_INFO,
// LOG_NOTICE for the audit types, LOG_DEBUG).
int systemLogPriority(uint32_t type);

} // namespace kavtec::journal

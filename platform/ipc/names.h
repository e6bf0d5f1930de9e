// Helpers shared by the named objects: where they live and how a caller's
// name becomes a file or object name.
#pragma once

#include "platform/export.h"

#include <chrono>
#include <string>
#include <string_view>

namespace kavtec::ipc::detail {

// The runtime directory's path under the current environment, whether or
// not it exists yet.
KVPLATFORM_API std::string runDirPath();

// A caller's name as one path component: "/" and "\" become "~".
std::string componentName(std::string_view name);

// $RUNDIR/<name><suffix>, or empty when the runtime directory is unusable.
std::string runFile(std::string_view name, std::string_view suffix);

// The desktop's scope: 16 hex digits of a keyed hash (keyedName) of the
// runtime directory's path; a plain hash of the path when the runtime
// directory is unusable.
std::string scopeHash();

// Sleeps briefly between polls, doubling up to a ceiling.
void backoff(int &delayUs);

// Waits until fd is readable or a signal arrives; up to deadline unless
// timeoutMs < 0 (no limit). False when the time is up or polling fails.
bool waitReadable(int fd, int timeoutMs, std::chrono::steady_clock::time_point deadline);

} // namespace kavtec::ipc::detail

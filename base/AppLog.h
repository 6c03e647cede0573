// The application log "Orvandel.log" in the reports folder: start, stop,
// failed and refused requests, the set-up code, and every sign-in attempt
// with its user name and remote address. Never a password.
#pragma once

#include <cstddef>
#include <string_view>

namespace orv {

constexpr const char* kAppLogName = "Orvandel.log";
// A log grown to the setting "MaxLogBytes" is renamed with this suffix
// (replacing the one before) and a new one begins.
constexpr const char* kAppLogOldSuffix = ".1";
// The longest text of one entry; a longer one is cut and ends in " ...".
constexpr size_t kMaxLogLineBytes = 2000;

// Appends one line, prefixed with the date and time. Safe from any thread
// and from several processes sharing the folder; a log that cannot be
// written is skipped silently (logging never fails a request).
void LogLine(std::string_view text);

}  // namespace orv

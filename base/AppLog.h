// The application log "Orvandel.log" in the reports folder: start, stop,
// failed and refused requests, the set-up code, and every sign-in attempt
// with its user name and remote address. Never a password.
#pragma once

#include <string_view>

namespace orv {

constexpr const char* kAppLogName = "Orvandel.log";

// Appends one line, prefixed with the date and time. Safe from any thread;
// a log that cannot be written is skipped silently (logging never fails a request).
void LogLine(std::string_view text);

}  // namespace orv

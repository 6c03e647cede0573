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

// How much an entry matters, as syslog numbers it (the journal's priorities).
enum class TLogPriority { kError = 3, kWarning = 4, kNotice = 5, kInfo = 6 };

// Appends one line, prefixed with the date and time. Safe from any thread
// and from several processes sharing the folder; a log that cannot be
// written is skipped silently (logging never fails a request). With the
// standard error on (LogToStandardError), the entry goes there too.
void LogLine(std::string_view text, TLogPriority priority = TLogPriority::kInfo);

// The server's events also go to standard error, one line each: with the
// date and time, or, when standard error is the journal's stream (the
// JOURNAL_STREAM variable names its device and inode), without them and
// with the priority in front ("<3>"), since the journal stamps each line
// itself. `orvandel run` leaves it off: a scheduler mails what it prints.
void LogToStandardError(bool on);

// One entry as standard error gets it, ending in "\n": text made one line
// (at most kMaxLogLineBytes of it), after "<N>" for the journal or after
// the stamp otherwise.
[[nodiscard]] std::string StandardErrorLine(std::string_view text, TLogPriority priority,
                                            bool journal, std::string_view stamp);
// Whether the JOURNAL_STREAM value ("DEVICE:INODE") names the open file fd.
[[nodiscard]] bool IsJournalStream(const char* journalStream, int fd);

}  // namespace orv

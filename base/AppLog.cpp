/*
 * Adds one stamped line to the application log, opening and closing the file for each entry so no
 * descriptor is kept between calls.
 */
#include "base/AppLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <mutex>
#include <string>

#include "base/Settings.h"

namespace orv {

void LogLine(std::string_view text) {
  static std::mutex mutex;
  std::string folder = CurrentSettings().reportsFolder;
  // With no reports folder set there is nowhere to log, so the text is dropped.
  if (folder.empty()) return;

  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%d/%m/%Y %H:%M:%S ", &tm);
  std::string line = stamp;
  // One entry a line: line breaks inside the text would forge entries.
  for (char c : text) line += (c == '\r' || c == '\n') ? ' ' : c;
  line += "\r\n";

  // Opening and writing happen under one lock, so threads take turns.
  std::lock_guard<std::mutex> hold(mutex);
  int fd = ::open((folder + kAppLogName).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  if (fd < 0) return;
  ssize_t n = ::write(fd, line.data(), line.size());
  (void)n;
  ::close(fd);
}

}  // namespace orv

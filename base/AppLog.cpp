#include "base/AppLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "base/IniFile.h"
#include "base/Settings.h"

namespace orv {

void LogLine(std::string_view text) {
  static std::mutex mutex;
  const TProgramSettings settings = CurrentSettings();
  const std::string& folder = settings.reportsFolder;
  if (folder.empty()) return;

  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%d/%m/%Y %H:%M:%S ", &tm);
  std::string line = stamp;
  // One entry a line: line breaks inside the text would forge entries. An
  // entry has a bounded length, whatever the request put into it.
  if (text.size() > kMaxLogLineBytes) text = text.substr(0, kMaxLogLineBytes);
  for (char c : text) line += (c == '\r' || c == '\n') ? ' ' : c;
  if (text.size() == kMaxLogLineBytes) line += " ...";
  line += "\r\n";

  const std::string path = folder + kAppLogName;
  std::lock_guard<std::mutex> hold(mutex);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 &&
      static_cast<size_t>(st.st_size) + line.size() > settings.maxLogBytes) {
    ::close(fd);
    // The full log becomes the one before; another process sharing the
    // folder may have done so a moment ago, so the size is asked again
    // under the file's lock.
    {
      TFileLock lock(path, TFileLock::Mode::kExclusive);
      if (::stat(path.c_str(), &st) == 0 &&
          static_cast<size_t>(st.st_size) + line.size() > settings.maxLogBytes)
        (void)std::rename(path.c_str(), (path + kAppLogOldSuffix).c_str());
    }
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (fd < 0) return;
  }
  [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace orv

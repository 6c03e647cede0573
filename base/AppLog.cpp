#include "base/AppLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "base/IniFile.h"
#include "base/Settings.h"

namespace orv {

namespace {

std::atomic<bool> gToStandardError{false};

// One entry a line: line breaks inside the text would forge entries. An
// entry has a bounded length, whatever the request put into it.
void AppendEntry(std::string& line, std::string_view text) {
  if (text.size() > kMaxLogLineBytes) text = text.substr(0, kMaxLogLineBytes);
  for (char c : text) line += (c == '\r' || c == '\n') ? ' ' : c;
  if (text.size() == kMaxLogLineBytes) line += " ...";
}

}  // namespace

std::string StandardErrorLine(std::string_view text, TLogPriority priority, bool journal,
                              std::string_view stamp) {
  std::string line;
  if (journal)
    line = "<" + std::to_string(static_cast<int>(priority)) + ">";
  else
    line = stamp;
  AppendEntry(line, text);
  line += '\n';
  return line;
}

bool IsJournalStream(const char* journalStream, int fd) {
  if (journalStream == nullptr) return false;
  unsigned long long device = 0, inode = 0;
  char rest = 0;
  if (std::sscanf(journalStream, "%llu:%llu%c", &device, &inode, &rest) != 2) return false;
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

void LogToStandardError(bool on) { gToStandardError = on; }

void LogLine(std::string_view text, TLogPriority priority) {
  static std::mutex mutex;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%d/%m/%Y %H:%M:%S ", &tm);

  if (gToStandardError.load()) {
    // Asked once: the stream does not change while the process runs.
    static const bool journal = IsJournalStream(std::getenv("JOURNAL_STREAM"), STDERR_FILENO);
    const std::string line = StandardErrorLine(text, priority, journal, stamp);
    // One write a line, so lines of several threads never interleave.
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
  }

  const TProgramSettings settings = CurrentSettings();
  const std::string& folder = settings.reportsFolder;
  if (folder.empty()) return;

  std::string line = stamp;
  AppendEntry(line, text);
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
